// Startup Settings: three lists mapped to the four settings.
#include "startup_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "dialog_parts.h"
#include "platform/string_table.h"

namespace zot {

namespace {

// Fills three drop-down lists from public fields and writes the selections back to them. The
// caller sets the fields and runs DoModal, which fills the lists before the dialog opens; the
// fields change when the dialog is accepted, and cancelling leaves them as they were. Each list
// item carries its value as item data, so the text shown plays no part in what is stored.
// DisplayKind and Magnification share the zoom list and are told apart by an item's position.
constexpr uint32_t kDialog = 107;

// Entries of the zoom list: the seven presets (data: the percentage), then the display kinds.
struct ZoomEntry {
    uint32_t text;
    uint32_t data;
};
constexpr ZoomEntry kZoomEntries[] = {{203, 17},  {204, 33}, {205, 67}, {206, 100}, {207, 133},
                                      {208, 167}, {209, 200}, {210, 1}, {211, 2},   {213, 4}};
// The percentages have to stay in front and number exactly this many, since OnOK tells a
// percentage from a display kind by index alone.
constexpr int kPresetEntries = 7;

// Searches from `first` up to but not including `last`; -1, for no match, is what setCurrentIndex
// takes as no selection.
int index_of_data(const QComboBox* list, uint32_t data, int first, int last)
{
    for (int i = first; i < last && i < list->count(); ++i)
        if (list->itemData(i).toUInt() == data)
            return i;
    return -1;
}

}  // namespace

CIVStartupDlg::CIVStartupDlg(QWidget* parent) : QDialog(parent)
{
    IVSetDialogTitle(this, kDialog);
    auto* grid = new QGridLayout;
    int row = 0;
    for (uint32_t id : {3017u, 1034u, 3018u}) {
        auto* list = IVNewItem<QComboBox>(id);
        list->setMinimumWidth(170);
        grid->addWidget(IVNewLabel(kDialog, 65001 + static_cast<uint32_t>(row), list), row * 2, 0);
        grid->addWidget(list, row * 2 + 1, 0);
        ++row;
    }
    // `row` is 3 here, so the empty row 6 takes the spare height and the lists stay together at
    // the top.
    grid->setRowStretch(row * 2, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(IVNewButtons(this, kDialog, {1, 2}), 0, Qt::AlignTop);
}

QComboBox* CIVStartupDlg::list(uint32_t id) const
{
    return IVDlgItem<QComboBox>(this, id);
}

int CIVStartupDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CIVStartupDlg::OnInitDialog()
{
    QComboBox* thumbnails = list(3017);
    thumbnails->clear();
    thumbnails->addItem(CIVStringTable::Load(200), 0u);
    thumbnails->addItem(CIVStringTable::Load(201), 1u);
    thumbnails->setCurrentIndex(Thumbnail != 0 ? 1 : 0);

    QComboBox* zoom = list(1034);
    zoom->clear();
    for (const ZoomEntry& entry : kZoomEntries)
        zoom->addItem(CIVStringTable::Load(entry.text), entry.data);
    // Fit height (3) has no entry and shows as its magnification, like any percentage.
    int selected = -1;
    if (DisplayKind == 1 || DisplayKind == 2 || DisplayKind == 4)
        selected = index_of_data(zoom, DisplayKind, kPresetEntries, zoom->count());
    else
        selected = index_of_data(zoom, Magnification, 0, kPresetEntries);
    // Qt makes the first item added to an empty list current, so -1 has to be set as well:
    // magnification 50 matches no entry, and OnOK then keeps both zoom fields.
    zoom->setCurrentIndex(selected);

    QComboBox* unit = list(3018);
    unit->clear();
    for (uint32_t i = 0; i < 3; ++i)
        unit->addItem(CIVStringTable::Load(220 + i), i);
    unit->setCurrentIndex(Unit < 3 ? static_cast<int>(Unit) : -1);
}

bool CIVStartupDlg::OnOK()
{
    if (QComboBox* thumbnails = list(3017); thumbnails->currentIndex() >= 0)
        Thumbnail = thumbnails->currentData().toUInt();
    if (QComboBox* zoom = list(1034); zoom->currentIndex() >= 0) {
        const uint32_t data = zoom->currentData().toUInt();
        if (zoom->currentIndex() < kPresetEntries) {
            DisplayKind = 0;
            Magnification = data;
        } else {
            DisplayKind = data;
        }
    }
    if (QComboBox* unit = list(3018); unit->currentIndex() >= 0)
        Unit = unit->currentData().toUInt();
    // The base class is called directly, since this class's accept() leads back here.
    QDialog::accept();
    return true;
}

void CIVStartupDlg::accept()
{
    OnOK();
}

}  // namespace zot
