// The Image Attributes dialog: the current page's size in millimetres, inches or pixels, its
// resolutions, format, compression, colour and software.
#pragma once

#include <QDialog>

#include <cstdint>

#include "zot_interface.h"

class QComboBox;

namespace zot {

class CIVAttributeDlg : public QDialog {
    Q_OBJECT

public:
    // List 3015 chooses the unit; statics 3026 width, 3025 height, 3030 and 3031 the resolutions,
    // 3022 format, 3027 compression, 3028 colour, 3029 software.
    explicit CIVAttributeDlg(QWidget* parent = nullptr);

    // Set before the dialog runs: the page's attributes at its current rotation, and the unit the
    // sizes are first shown in (0 millimetres, 1 inches, 2 pixels; the start-up setting `Unit`).
    CIVPageAttributes attributes{};
    uint32_t display_unit = 2;

    int DoModal();
    void OnInitDialog();
    // Width and height in the selected unit (also on every change of the unit list).
    void UpdateSizes();

    QComboBox* unit_combo() const { return unit_combo_; }
    // The text shown by static `id`.
    QString Text(uint32_t id) const;

private:
    QComboBox* unit_combo_ = nullptr;
};

}  // namespace zot
