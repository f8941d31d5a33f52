// The File Properties dialog: name, folder, format and page count of the open file, shown only.
#pragma once

#include <QDialog>
#include <QString>

namespace zot {

class CIVPropertyDlg : public QDialog {
    Q_OBJECT

public:
    // Read-only edits 1014 (name) and 1015 (path), statics 3022 (format) and 3023 (pages).
    explicit CIVPropertyDlg(QWidget* parent = nullptr);

    // Set by the command before the dialog runs.
    QString file_name;
    QString path;
    QString file_format;
    QString page_count;

    int DoModal();
    void OnInitDialog();
};

}  // namespace zot
