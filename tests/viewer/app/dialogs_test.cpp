// The settings and information dialogs on their own: the validation tables of Zoom To and Go To, the
// Save As name check, the sizes and names Image Attributes shows, the Startup Settings lists, and the
// About box's web button, fonts and text measure.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QPushButton>

#include "about_dlg.h"
#include "attribute_dlg.h"
#include "dialog_parts.h"
#include "file_dialog.h"
#include "goto_dlg.h"
#include "image_viewer_doc.h"
#include "startup_dlg.h"
#include "support/qt_helpers.h"
#include "zoom_dlg.h"

namespace zot::test {
namespace {

const QString kZoomRefused = QStringLiteral("Cannot display in the specified zoom ratio.");
const QString kNoSuchPage = QStringLiteral("The specified page does not exist.");

TEST(ZoomToDialog, CustomPercentageFrom10To400InDigitsOnly)
{
    struct Case {
        const char* text;
        int32_t percent;  // 0: refused
    };
    // The edit must hold digits and nothing else, and their value must lie from 10 to 400; leading
    // zeros are fine and do not make it octal, so 040 is 40. 4294967396 is 2^32 + 100: cut down to
    // 32 bits it would pass as 100, so the value has to be judged by its real size.
    const Case cases[] = {{"400", 400}, {"10", 10},  {"040", 40}, {"401", 0},          {"9", 0},   {"4a0", 0},
                          {"", 0},      {"+40", 0},  {" 40", 0},  {"99999999999", 0}, {"-50", 0}, {"4294967396", 0}};
    for (const Case& c : cases) {
        ScriptedPrompter prompter;
        CIVZoomDlg dialog(&prompter);
        dialog.mode = IVZOOM_PERCENT;
        dialog.percent = 150;
        dialog.OnInitDialog();
        ASSERT_EQ(dialog.buttons()->checkedId(), 2010) << "150 is no preset: Custom";
        dialog.edit()->setText(QString::fromLatin1(c.text));
        const bool accepted = dialog.OnOK();
        EXPECT_EQ(accepted, c.percent != 0) << c.text;
        if (c.percent != 0) {
            EXPECT_EQ(dialog.mode, uint32_t(IVZOOM_PERCENT));
            EXPECT_EQ(dialog.percent, c.percent) << c.text;
            EXPECT_TRUE(prompter.shown.isEmpty());
        } else {
            EXPECT_EQ(prompter.shown, QStringList{kZoomRefused}) << c.text;
            EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
        }
    }
}

TEST(ZoomToDialog, OpensOnTheModeAndSwitchesToCustomWhenTheEditGetsTheFocus)
{
    ScriptedPrompter prompter;
    CIVZoomDlg dialog(&prompter);
    dialog.mode = IVZOOM_FIT_PAGE;
    dialog.percent = 100;
    dialog.fit_width_percent = 58;
    dialog.fit_page_percent = 41;
    dialog.actual_size_percent = 32;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.buttons()->checkedId(), 2009);
    EXPECT_EQ(dialog.edit()->text(), QStringLiteral("41"));

    dialog.buttons()->button(2007)->click();
    EXPECT_EQ(dialog.edit()->text(), QStringLiteral("58")) << "a fit button puts its percentage in the edit";
    dialog.buttons()->button(2001)->click();
    EXPECT_EQ(dialog.edit()->text(), QStringLiteral("33"));

    // The dialog is never shown, so its edit cannot take the real focus; the event is sent by hand
    // to run the same handler.
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(dialog.edit(), &focus);
    EXPECT_EQ(dialog.buttons()->checkedId(), 2010);
    dialog.edit()->setText(QStringLiteral("250"));
    ASSERT_TRUE(dialog.OnOK());
    EXPECT_EQ(dialog.mode, uint32_t(IVZOOM_PERCENT));
    EXPECT_EQ(dialog.percent, 250);
}

TEST(ZoomToDialog, FitAndPresetChoicesGiveTheirModeAndPercentage)
{
    // The fit buttons and actual size return the percentage that was passed in for them, for
    // example 77 with fit height, while the presets 2000 and 2006 carry their own 17 and 200 and
    // give the percent mode.
    const struct {
        int button;
        uint32_t mode;
        int32_t percent;
    } cases[] = {{2000, IVZOOM_PERCENT, 17},  {2006, IVZOOM_PERCENT, 200},     {2007, IVZOOM_FIT_WIDTH, 58},
                 {2008, IVZOOM_FIT_HEIGHT, 77}, {2009, IVZOOM_FIT_PAGE, 41}, {2011, IVZOOM_ACTUAL_SIZE, 32}};
    for (const auto& c : cases) {
        CIVZoomDlg dialog(nullptr);
        dialog.fit_width_percent = 58;
        dialog.fit_height_percent = 77;
        dialog.fit_page_percent = 41;
        dialog.actual_size_percent = 32;
        dialog.OnInitDialog();
        // setChecked emits no clicked signal, so OnOK has to work from the button that is checked
        // and not from an earlier click.
        dialog.buttons()->button(c.button)->setChecked(true);
        // A preset's value counts, whatever the edit holds.
        dialog.edit()->setText(QStringLiteral("x"));
        ASSERT_TRUE(dialog.OnOK()) << c.button;
        EXPECT_EQ(dialog.mode, c.mode) << c.button;
        EXPECT_EQ(dialog.percent, c.percent) << c.button;
    }
}

TEST(GoToDialog, PageFrom1ToThePageCountInDigitsOnly)
{
    struct Case {
        const char* text;
        uint32_t page;  // 0: refused
    };
    // The range ends at page_count, 12 here, so 12 passes and 13 does not. 4294967297 is 2^32 + 1
    // and would turn into page 1 if it were cut to 32 bits. The blank in "7 " is refused and not
    // trimmed.
    const Case cases[] = {{"007", 7}, {"1", 1},  {"12", 12}, {"0", 0},   {"", 0},
                          {"13", 0},  {"-1", 0}, {"7 ", 0},  {"4294967297", 0}};
    for (const Case& c : cases) {
        ScriptedPrompter prompter;
        CIVGotoDlg dialog(&prompter);
        dialog.page_count = 12;
        dialog.page = 5;
        dialog.OnInitDialog();
        ASSERT_EQ(dialog.edit()->text(), QStringLiteral("5"));
        ASSERT_EQ(IVDlgItem<QLabel>(&dialog, 3024)->text(), QStringLiteral("12"));
        dialog.edit()->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(dialog.OnOK(), c.page != 0) << c.text;
        EXPECT_EQ(dialog.page, c.page != 0 ? c.page : 5u) << c.text;
        EXPECT_EQ(prompter.shown, c.page != 0 ? QStringList{} : QStringList{kNoSuchPage}) << c.text;
    }
}

TEST(SaveAsName, ElevenCharactersInTheNameAndPathsOf255BytesAreRefused)
{
    const QString folder = QStringLiteral("/tmp/scans;2024,old/");
    struct Case {
        QString path;
        uint32_t message;
    };
    // The limit counts the UTF-8 bytes of the whole path, not characters: 84 of the three-byte
    // letters make a path of just 89 characters, and it is still too long. A message of 0 means
    // the name may be used; otherwise it is the number of the text to show.
    std::vector<Case> cases = {
        {folder + QStringLiteral("a b.tif"), 0},  // a space is fine; the folder's own ';' and ',' are not checked
        {folder + QStringLiteral("a;b.tif"), 1205},
        {folder + QStringLiteral("a,b.tif"), 1205},
        {QStringLiteral("/tmp/") + QString(249, u'x'), 0},     // 254 bytes
        {QStringLiteral("/tmp/") + QString(250, u'x'), 1206},  // 255 bytes
        {QStringLiteral("/tmp/") + QString(83, QChar(0x3042)), 0},     // 5 + 83 x 3 = 254 bytes
        {QStringLiteral("/tmp/") + QString(84, QChar(0x3042)) , 1206}, // 257 bytes
        {QStringLiteral("/tmp/") + QString(250, u';'), 1205},          // the characters are found first
    };
    // Ten of the characters are tried one at a time. A slash cannot be tried this way: it would
    // end the folder part and leave b.tif as the name.
    for (QChar c : QStringView(u"\\:,;*?\"<>|"))
        cases.push_back({QStringLiteral("/tmp/a") + c + QStringLiteral("b.tif"), 1205});
    for (const Case& c : cases)
        EXPECT_EQ(IVCheckSaveName(c.path), c.message) << c.path.toStdString();
}

// An A4 page scanned at 300 dots per inch: 2480 / 300 x 25.4 is about 210 mm. As in TIFF, unit 1
// is none, 2 is the inch and 3 the centimetre. The codes for compression and colour are the ones
// the tests below expect to see as G4MMR and Black & White.
CIVPageAttributes a4_page(uint32_t resolution, uint32_t unit)
{
    CIVPageAttributes a{};
    std::strcpy(a.format_name, "tiff");
    std::strcpy(a.software, "scanner 2.1");
    a.width = 2480;
    a.height = 3508;
    a.x_resolution = a.y_resolution = resolution;
    a.resolution_unit = unit;
    a.compression = 4;
    a.color = 1;
    return a;
}

TEST(ImageAttributesDialog, SizesInEachUnitAndResolutionsWithTheirUnit)
{
    struct Case {
        const char* name;
        CIVPageAttributes attributes;
        const char* millimetres[2];
        const char* inches[2];
        const char* resolution;
    };
    CIVPageAttributes unitless = a4_page(300, 1);
    unitless.width = 720;
    unitless.height = 144;
    // Millimetres are cut off and inches rounded to one decimal. 2480 / 300 inches is 8.27, shown
    // as 8.3, and 209.97 mm, shown as 209; at 118 per centimetre the same width is 210.17 mm,
    // shown as 210. Without a unit the stored 300 plays no part in the size: 144 / 72 = 2 inches =
    // 50.8 mm, shown as 50.
    const Case cases[] = {
        {"300 per inch", a4_page(300, 2), {"209", "297"}, {"8.3", "11.7"}, "300 dpi"},
        {"118 per centimetre", a4_page(118, 3), {"210", "297"}, {"8.3", "11.7"}, "118 dpc"},
        {"no unit: 72 per inch", unitless, {"254", "50"}, {"10.0", "2.0"}, "300 dpc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIVAttributeDlg dialog;
        dialog.attributes = c.attributes;
        dialog.display_unit = 0;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.unit_combo()->currentText(), QStringLiteral("mm"));
        EXPECT_EQ(dialog.Text(3026), QLatin1String(c.millimetres[0]));
        EXPECT_EQ(dialog.Text(3025), QLatin1String(c.millimetres[1]));
        dialog.unit_combo()->setCurrentIndex(1);
        EXPECT_EQ(dialog.Text(3026), QLatin1String(c.inches[0]));
        EXPECT_EQ(dialog.Text(3025), QLatin1String(c.inches[1]));
        dialog.unit_combo()->setCurrentIndex(2);
        EXPECT_EQ(dialog.Text(3026), QString::number(c.attributes.width));
        EXPECT_EQ(dialog.Text(3025), QString::number(c.attributes.height));
        EXPECT_EQ(dialog.display_unit, 2u);
        EXPECT_EQ(dialog.Text(3030), QLatin1String(c.resolution));
        EXPECT_EQ(dialog.Text(3031), QLatin1String(c.resolution));
    }
}

TEST(ImageAttributesDialog, CodesBecomeNamesAndUnknownOnesStayEmpty)
{
    CIVAttributeDlg dialog;
    dialog.attributes = a4_page(300, 2);
    dialog.display_unit = 7;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.unit_combo()->currentIndex(), -1) << "an unknown unit selects nothing";
    EXPECT_EQ(dialog.Text(3026), QStringLiteral("2480")) << "and shows pixels";
    EXPECT_EQ(dialog.Text(3022), QStringLiteral("tiff"));
    EXPECT_EQ(dialog.Text(3027), QStringLiteral("G4MMR"));
    EXPECT_EQ(dialog.Text(3028), QStringLiteral("Black & White"));
    EXPECT_EQ(dialog.Text(3029), QStringLiteral("scanner 2.1"));

    // The same dialog is filled again, so the two fields still hold the names from before; an
    // unknown code must clear them, not just leave them alone.
    dialog.attributes.compression = 0;
    dialog.attributes.color = 9;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Text(3027), QString());
    EXPECT_EQ(dialog.Text(3028), QString());
    dialog.attributes.compression = 7;
    dialog.attributes.color = 6;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Text(3027), QStringLiteral("PackBits"));
    EXPECT_EQ(dialog.Text(3028), QStringLiteral("Color (YCbCr)"));
}

TEST(StartupSettingsDialog, ListsShowTheSettingsAndGiveThemBack)
{
    struct Case {
        const char* name;
        uint32_t in[4];      // Thumbnail, DisplayKind, Magnification, Unit
        int shown[3];        // selected rows of 3017, 1034, 3018 (-1 none)
        int choose[3];       // rows chosen before OK (-2 keep)
        uint32_t out[4];
    };
    // In list 1034 a magnification that equals a preset selects that preset's row even when the
    // kind is 3, fit height, which has no row of its own; OK then stores what the row says. So {0,
    // 3, 200, 0} shows row 6 and comes back as {0, 0, 200, 0}, while 150 matches nothing, shows no
    // row and comes back untouched. A fit row keeps the stored magnification: row 8 gives kind 2
    // and leaves 33.
    const Case cases[] = {
        {"fit height 150 shows no zoom and keeps it", {1, 3, 150, 2}, {1, -1, 2}, {-2, -2, -2}, {1, 3, 150, 2}},
        {"a preset", {0, 0, 67, 0}, {0, 2, 0}, {-2, -2, -2}, {0, 0, 67, 0}},
        {"fit page over a preset", {0, 1, 133, 1}, {0, 7, 1}, {-2, -2, -2}, {0, 1, 133, 1}},
        {"fit height at a preset shows the preset", {0, 3, 200, 0}, {0, 6, 0}, {-2, -2, -2}, {0, 0, 200, 0}},
        {"fit width keeps the magnification", {5, 0, 33, 9}, {1, 1, -1}, {0, 8, -2}, {0, 2, 33, 9}},
        {"actual size, then a preset", {1, 4, 100, 2}, {1, 9, 2}, {-2, 3, 0}, {1, 0, 100, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIVStartupDlg dialog;
        // Values outside the lists meet two rules: a Thumbnail of 5 shows row 1, just as 1 does,
        // while a Unit of 9 selects nothing and survives OK when no row is chosen.
        dialog.Thumbnail = c.in[0];
        dialog.DisplayKind = c.in[1];
        dialog.Magnification = c.in[2];
        dialog.Unit = c.in[3];
        dialog.OnInitDialog();
        const uint32_t lists[] = {3017, 1034, 3018};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dialog.list(lists[i])->currentIndex(), c.shown[i]) << lists[i];
            // -2 and not -1 means keep, because -1 is itself an index, the one for no selection.
            if (c.choose[i] != -2)
                dialog.list(lists[i])->setCurrentIndex(c.choose[i]);
        }
        ASSERT_TRUE(dialog.OnOK());
        EXPECT_EQ(dialog.Thumbnail, c.out[0]);
        EXPECT_EQ(dialog.DisplayKind, c.out[1]);
        EXPECT_EQ(dialog.Magnification, c.out[2]);
        EXPECT_EQ(dialog.Unit, c.out[3]);
    }
}

TEST(AboutDialog, NoWebAddressNoWebButtonAndTextsInTheirFontsSizedToThemselves)
{
    CIVAboutDlg dialog;
    dialog.OnInitDialog();
    auto* web = IVDlgItem<QPushButton>(&dialog, 10016);
    // isHidden and not isVisible, since nothing in a dialog that was never shown is visible; it
    // takes the explicit hiding of the button to make this true.
    EXPECT_TRUE(web->isHidden());
    EXPECT_FALSE(web->isEnabled());
    EXPECT_TRUE(dialog.web_address().isEmpty());
    dialog.OnWebSite();

    QLabel* version = IVDlgItem<QLabel>(&dialog, 10018);
    EXPECT_EQ(version->text(), QStringLiteral("Version 2.0.0.0"));
    // Pixels from points, rounded to the nearest by the added 36, half of 72: at 96 dpi 13 points
    // give (1248 + 36) / 72 = 17.
    EXPECT_EQ(version->font().pixelSize(), (13 * dialog.logicalDpiY() + 36) / 72) << "\"13.5\" counts as 13 points";
    EXPECT_EQ(version->pos(), QPoint(50, 194));
    EXPECT_EQ(IVDlgItem<QLabel>(&dialog, 20103)->pos(), QPoint(19, 298));
    int width = 0;
    int height = 0;
    ASSERT_TRUE(CIVAboutDlg::MeasureText(version, version->text(), &width, &height));
    EXPECT_EQ(version->size(), QSize(width, height));
    auto* ok = IVDlgItem<QPushButton>(&dialog, 1);
    // QRect's right() is the last pixel inside, left + width - 1, so 20 pixels stay free beside
    // the button, and 7 below it by the next check.
    EXPECT_EQ(ok->geometry().right(), dialog.width() - 21);
    EXPECT_EQ(ok->geometry().bottom(), dialog.height() - 8);

    QFont font;
    EXPECT_FALSE(dialog.CreateFontFromStrings(10009, 10003, 10011, &font)) << "no face: the dialog's font stays";
    QLabel two_lines(QStringLiteral("ab\nabcdefgh"));
    ASSERT_TRUE(CIVAboutDlg::MeasureText(&two_lines, two_lines.text(), &width, &height));
    const QFontMetrics metrics(two_lines.font());
    // The widest line sets the width, and the height is the font height once per line, without the
    // leading that line spacing would add.
    EXPECT_EQ(width, metrics.horizontalAdvance(QStringLiteral("abcdefgh")));
    EXPECT_EQ(height, 2 * metrics.height());
}

}  // namespace
}  // namespace zot::test
