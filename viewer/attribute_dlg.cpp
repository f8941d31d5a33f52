// Image Attributes: names of the attribute codes and sizes in the chosen unit.
#include "attribute_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "convert_length.h"
#include "dialog_parts.h"
#include "platform/string_table.h"

namespace zot {

namespace {

constexpr uint32_t kDialog = 106;

// Value statics in the order of their labels 65002 .. 65009.
constexpr uint32_t kValues[] = {3026, 3025, 3022, 3027, 3028, 3029, 3030, 3031};

// Maps `code` to a string by its place in `ids`, so the list needs one id for each code from
// `first_code` to `last_code`. With first_code 1, compression 3 takes index 2 of the list and so
// string 313.
QString code_name(uint32_t code, uint32_t first_code, uint32_t last_code, std::initializer_list<uint32_t> ids)
{
    // Keeps the index inside the list: a code outside the range gives an empty text, and its value
    // static stays blank.
    if (code < first_code || code > last_code)
        return QString();
    return CIVStringTable::StaticText(CIVStringTable::Load(*(ids.begin() + (code - first_code))));
}

}  // namespace

// Builds the controls only. The values stay empty until OnInitDialog, because `attributes` and
// `display_unit` are set after construction.
CIVAttributeDlg::CIVAttributeDlg(QWidget* parent) : QDialog(parent)
{
    IVSetDialogTitle(this, kDialog);
    auto* group = new QGroupBox(CIVStringTable::StaticText(CIVStringTable::LoadDialog(kDialog, 65001)));
    auto* grid = new QGridLayout(group);
    // Row 0 pairs label 65002 with static 3026, row 7 label 65009 with 3031; a new row needs an
    // entry in kValues and a higher bound here.
    for (int row = 0; row < 8; ++row) {
        grid->addWidget(IVNewLabel(kDialog, 65002 + static_cast<uint32_t>(row)), row, 0);
        auto* value = IVNewItem<QLabel>(kValues[row]);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setMinimumWidth(160);
        grid->addWidget(value, row, 1);
    }
    unit_combo_ = IVNewItem<QComboBox>(3015);
    grid->addWidget(IVNewLabel(kDialog, 65010, unit_combo_), 8, 0);
    grid->addWidget(unit_combo_, 8, 1, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(IVNewCloseButton(this, kDialog));
    connect(unit_combo_, &QComboBox::currentIndexChanged, this, [this] { UpdateSizes(); });
}

// Fills the controls before the event loop starts, so `attributes` and `display_unit` must be set
// before this call.
int CIVAttributeDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

// Empty also when no label carries `id`.
QString CIVAttributeDlg::Text(uint32_t id) const
{
    const QLabel* label = IVDlgItem<QLabel>(this, id);
    return label ? label->text() : QString();
}

void CIVAttributeDlg::OnInitDialog()
{
    {
        // Without the blocker the first addItem would select entry 0, UpdateSizes would run, and a
        // `display_unit` of 2 would be overwritten with 0 before it could be selected.
        const QSignalBlocker quiet(unit_combo_);
        unit_combo_->clear();
        for (uint32_t unit = 0; unit < 3; ++unit)
            unit_combo_->addItem(CIVStringTable::Load(220 + unit), unit);
        // A value of 3 or more selects nothing; UpdateSizes then keeps `display_unit` and shows
        // plain pixels.
        unit_combo_->setCurrentIndex(display_unit < 3 ? static_cast<int>(display_unit) : -1);
    }
    // Called by hand, since the blocked signals did not do it.
    UpdateSizes();
    const QString per = CIVStringTable::Load(attributes.resolution_unit == 2 ? 240 : 241);
    IVDlgItem<QLabel>(this, 3030)->setText(QString::asprintf("%u ", attributes.x_resolution) + per);
    IVDlgItem<QLabel>(this, 3031)->setText(QString::asprintf("%u ", attributes.y_resolution) + per);
    IVDlgItem<QLabel>(this, 3022)->setText(QString::fromLocal8Bit(attributes.format_name));
    // The string ids are written out because they skip 312, and those of the colours below skip
    // 302.
    IVDlgItem<QLabel>(this, 3027)->setText(code_name(attributes.compression, 1, 7, {310, 311, 313, 314, 315, 316, 317}));
    IVDlgItem<QLabel>(this, 3028)->setText(code_name(attributes.color, 1, 6, {300, 301, 303, 304, 305, 306}));
    IVDlgItem<QLabel>(this, 3029)->setText(QString::fromLocal8Bit(attributes.software));
}

void CIVAttributeDlg::UpdateSizes()
{
    if (unit_combo_->currentIndex() >= 0)
        display_unit = unit_combo_->currentData().toUInt();
    // Starts from the pixel counts each time, so switching units back and forth adds no rounding
    // error.
    double width = attributes.width;
    double height = attributes.height;
    QString shown[2];
    // The setting counts 0 millimetres, 1 inches; the conversion its own way round.
    if (display_unit == 0 || display_unit == 1) {
        const uint32_t to = display_unit == 0 ? IVUNIT_MILLIMETRE : IVUNIT_INCH;
        // Width goes with the horizontal and height with the vertical resolution, which may
        // differ. 1728 pixels at 204 per inch give 215.15 mm, shown as "215", or 8.47 inches,
        // shown as "8.5".
        IVConvertLength(&width, IVUNIT_PIXEL, to, attributes.x_resolution, attributes.resolution_unit);
        IVConvertLength(&height, IVUNIT_PIXEL, to, attributes.y_resolution, attributes.resolution_unit);
    }
    for (int i = 0; i < 2; ++i) {
        const double value = i == 0 ? width : height;
        // Inches keep one decimal; millimetres and pixels lose their fraction by truncation.
        shown[i] = display_unit == 1 ? QString::asprintf("%.1f", value)
                                     : QString::number(static_cast<qint64>(value));
    }
    IVDlgItem<QLabel>(this, 3026)->setText(shown[0]);
    IVDlgItem<QLabel>(this, 3025)->setText(shown[1]);
}

}  // namespace zot
