// The Startup Settings dialog: thumbnail pane, zoom and size unit the viewer starts with.
#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;

namespace zot {

class CIVStartupDlg : public QDialog {
    Q_OBJECT

public:
    // Lists 3017 (thumbnails), 1034 (zoom) and 3018 (unit).
    explicit CIVStartupDlg(QWidget* parent = nullptr);

    // The four start-up settings, in and out.
    uint32_t Thumbnail = 1;
    uint32_t DisplayKind = 0;
    uint32_t Magnification = 100;
    uint32_t Unit = 2;

    int DoModal();
    void OnInitDialog();
    // Takes each list's selection; a list without one leaves its setting as it was.
    bool OnOK();

    QComboBox* list(uint32_t id) const;

protected:
    void accept() override;
};

}  // namespace zot
