// The command surface over the fake library: which commands are enabled in which state, the zoom
// steps and the combo, the eight rotations and their unsaved flag, page commands and the dialogs.
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QTest>

#include "platform/string_table.h"
#include "support/frame_fixture.h"
#include "zoom_combo.h"

namespace zot::test {
namespace {

// The tests drive the viewer by command id and read the outcome from the document, the widgets and
// the calls that the fake library recorded. Scripted dialogs give their answers from fields set
// beforehand, so such a field must be set before the command that opens the dialog. Start() has to
// come first, and OpenAndShow() before anything that needs a page. Run() executes a command and
// waits for the page; where no new page is expected, as after Cancel, the tests mostly call
// Execute() directly.
class ViewCommandsTest : public FrameTest {
protected:
    // Asked of the frame at each use and not kept, because a test may drop the application and
    // start another one.
    CIVViewCommands& commands() { return frame()->commands(); }
    bool Enabled(uint32_t id)
    {
        // An action keeps the state of its last update, so without this call the answer could
        // belong to an earlier page or document.
        commands().UpdateCommandUI();
        return commands().action(id)->isEnabled();
    }
    void Run(uint32_t id)
    {
        commands().Execute(id);
        WaitForPage();
    }
};

TEST_F(ViewCommandsTest, EnableRulesOnOneAndManyPagesWithAndWithoutUnsavedRotations)
{
    // The last name is not a state but their number: it sizes the rows and ends the loop. A new
    // state goes before it and needs a column in each row, since a value left out would read as
    // false.
    enum { none, one_page, first_of_three, last_of_three, unsaved_middle, states };
    const struct {
        uint32_t id;
        bool enabled[states];
    } table[] = {
        {ID_FILE_OPEN, {1, 1, 1, 1, 1}},
        {ID_FILE_SAVE, {0, 0, 0, 0, 1}},
        {ID_FILE_SAVE_AS, {0, 1, 1, 1, 1}},
        {ID_FILE_PROPERTIES, {0, 1, 1, 1, 1}},
        {ID_FILE_PRINT, {0, 1, 1, 1, 1}},
        {ID_FILE_PRINT_SETUP, {1, 1, 1, 1, 1}},
        {ID_FILE_PRINT_PREVIEW, {0, 1, 1, 1, 1}},
        {ID_APP_EXIT, {1, 1, 1, 1, 1}},
        {ID_VIEW_TOOLBAR, {1, 1, 1, 1, 1}},
        {ID_VIEW_STATUS_BAR, {1, 1, 1, 1, 1}},
        {ID_PAGE_FIRST, {0, 0, 0, 1, 1}},
        {ID_PAGE_PREV, {0, 0, 0, 1, 1}},
        {ID_PAGE_NEXT, {0, 0, 1, 0, 1}},
        {ID_PAGE_LAST, {0, 0, 1, 0, 1}},
        {ID_PAGE_GOTO, {0, 0, 1, 1, 1}},
        {ID_VIEW_ZOOM, {0, 1, 1, 1, 1}},
        {ID_ROTATE_RIGHT, {0, 1, 1, 1, 1}},
        {ID_ROTATE_RIGHT_ALL, {0, 1, 1, 1, 1}},
        {ID_ROTATE_LEFT, {0, 1, 1, 1, 1}},
        {ID_ROTATE_LEFT_ALL, {0, 1, 1, 1, 1}},
        {ID_ROTATE_180, {0, 1, 1, 1, 1}},
        {ID_ROTATE_180_ALL, {0, 1, 1, 1, 1}},
        {ID_ROTATE_IGNORE, {0, 1, 1, 1, 1}},
        {ID_ROTATE_IGNORE_ALL, {0, 1, 1, 1, 1}},
        {ID_VIEW_THUMBNAIL, {1, 1, 1, 1, 1}},
        {ID_VIEW_ATTRIBUTES, {0, 1, 1, 1, 1}},
        {ID_OPTIONS_STARTUP, {1, 1, 1, 1, 1}},
        {ID_HELP, {1, 1, 1, 1, 1}},
        {ID_APP_ABOUT, {1, 1, 1, 1, 1}},
        {ID_ZOOM_OUT, {0, 1, 1, 1, 1}},
        {ID_ZOOM_IN, {0, 1, 1, 1, 1}},
        {ID_FIT_PAGE, {0, 1, 1, 1, 1}},
        {ID_FIT_WIDTH, {0, 1, 1, 1, 1}},
        {ID_EDIT_CUT, {0, 0, 0, 0, 0}},
    };
    Start();
    // Each state is reached from the one before, so they cannot be reordered: the last page
    // belongs to the three-page file just opened, and the step back from page 3 gives the middle
    // page that is then rotated.
    for (int state = none; state < states; ++state) {
        if (state == one_page) {
            library.page_count = 1;
            OpenAndShow("one.tif");
        } else if (state == first_of_three) {
            library.page_count = 3;
            OpenAndShow("three.tif");
        } else if (state == last_of_three) {
            Run(ID_PAGE_LAST);
        } else if (state == unsaved_middle) {
            Run(ID_PAGE_PREV);
            Run(ID_ROTATE_RIGHT);
        }
        for (const auto& row : table)
            EXPECT_EQ(Enabled(row.id), row.enabled[state]) << "command " << row.id << " in state " << state;
        EXPECT_EQ(frame()->zoom_combo()->isEnabled(), state != none) << state;
    }
}

TEST_F(ViewCommandsTest, KeysAndMenuTextsInBothLanguages)
{
    const struct {
        uint32_t id;
        const char* key;
    } keys[] = {
        {ID_FILE_OPEN, "Ctrl+O"},     {ID_FILE_SAVE, "Ctrl+S"},   {ID_FILE_SAVE_AS, "Ctrl+Shift+S"},
        {ID_FILE_PRINT, "Ctrl+P"},    {ID_VIEW_TOOLBAR, "Ctrl+T"}, {ID_VIEW_STATUS_BAR, "Ctrl+A"},
        {ID_PAGE_FIRST, "Home"},      {ID_PAGE_PREV, "PgUp"},     {ID_PAGE_NEXT, "PgDown"},
        {ID_PAGE_LAST, "End"},        {ID_PAGE_GOTO, "Ctrl+J"},   {ID_VIEW_ZOOM, "Ctrl+M"},
        {ID_EDIT_CUT, "Shift+Del"},   {ID_NEXT_PANE, "F6"},       {ID_PREV_PANE, "Shift+F6"},
    };
    Start();
    // Compared as key sequences and not as text, so Qt's reading of a name such as "PgDown"
    // decides.
    for (const auto& k : keys)
        EXPECT_EQ(commands().action(k.id)->shortcut(), QKeySequence(QString::fromLatin1(k.key))) << k.id;
    // The blank at the end is part of the text in the table.
    EXPECT_EQ(commands().action(ID_PAGE_PREV)->statusTip(), QStringLiteral("Display the previous Page of the document "));
    EXPECT_EQ(commands().action(ID_ROTATE_180)->text(), QStringLiteral("Rotate &180°"));
    // The first application must be gone before the language changes, so that the second Start()
    // builds its menus and actions from the Japanese texts.
    app->main_frame()->close();
    app.reset();

    CIVStringTable::SetLanguage(CIVLanguage::japanese);
    Start();
    EXPECT_EQ(commands().action(ID_ROTATE_RIGHT_ALL)->text(), QStringLiteral("右90度（全ページ）(&A)"));
    EXPECT_EQ(commands().action(ID_ZOOM_IN)->toolTip(), QStringLiteral("拡大"));
    EXPECT_EQ(frame()->menuBar()->actions().first()->text(), QStringLiteral("ファイル(&F)"));
    // The language outlives the application, and the other tests expect English texts.
    CIVStringTable::SetLanguage(CIVLanguage::english);
}

TEST(ZoomSteps, OutAndInFromTheEffectivePercentage)
{
    // A step goes to the nearest preset strictly below or above: 150 gives 133 and 167, while 133,
    // itself a preset, gives 100 and 167. Beyond the ends the nearest end is the answer in both
    // directions, so 5 gives 17 even for zooming out and 300 gives 200 even for zooming in.
    const struct {
        int32_t from, out, in;
    } steps[] = {
        {5, 17, 17},    {10, 17, 17},   {17, 17, 33},   {18, 17, 33},   {33, 17, 67},  {34, 33, 67},
        {67, 33, 100},  {100, 67, 133}, {101, 100, 133}, {133, 100, 167}, {150, 133, 167}, {167, 133, 200},
        {199, 167, 200}, {200, 167, 200}, {300, 200, 200},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(IVZoomOutPercent(s.from), s.out) << s.from;
        EXPECT_EQ(IVZoomInPercent(s.from), s.in) << s.from;
    }
    EXPECT_EQ(IVZoomPresetPercent(0), 17);
    EXPECT_EQ(IVZoomPresetPercent(6), 200);
    // The seven presets have the indexes 0 to 6; -1 is the answer for an index outside them.
    EXPECT_EQ(IVZoomPresetPercent(7), -1);
    EXPECT_EQ(IVZoomPresetPercent(-1), -1);
}

TEST_F(ViewCommandsTest, ZoomCommandsSetThePercentModeAndRespectTheEnds)
{
    Start();
    OpenAndShow();
    // Zoom in from 150 in fit-page mode gives 167 percent; zoom out from 150 gives 133.
    document()->set_zoom(IVZOOM_FIT_PAGE, 100);
    // The fit percentage is written straight into the document so that the step does not depend on
    // the window's size. It must win over the 100 passed to set_zoom(), from which Zoom In would
    // give 133.
    document()->fit.fit_page_percent = 150;
    Run(ID_ZOOM_IN);
    EXPECT_EQ(document()->zoom_mode(), uint32_t(IVZOOM_PERCENT));
    EXPECT_EQ(document()->zoom_percent(), 167u);
    // The library gets the percentage as a factor: 167 / 100 = 1.67.
    EXPECT_DOUBLE_EQ(library.calls().back().scale, 1.67);
    // Zoom In has left the document in percent mode, so the fit mode and its 150 are set up again.
    document()->set_zoom(IVZOOM_FIT_PAGE, 100);
    document()->fit.fit_page_percent = 150;
    Run(ID_ZOOM_OUT);
    EXPECT_EQ(document()->zoom_percent(), 133u);

    // A custom 300 from Zoom To: Zoom In is off, Zoom Out goes to 200.
    dialogs->zoom_percent = 300;
    Run(ID_VIEW_ZOOM);
    EXPECT_EQ(document()->zoom_percent(), 300u);
    EXPECT_FALSE(Enabled(ID_ZOOM_IN));
    Run(ID_ZOOM_OUT);
    EXPECT_EQ(document()->zoom_percent(), 200u);
    EXPECT_FALSE(Enabled(ID_ZOOM_IN));
    // Six steps from 200 reach the lowest preset: 167, 133, 100, 67, 33, 17.
    for (int i = 0; i < 6; ++i)
        Run(ID_ZOOM_OUT);
    EXPECT_EQ(document()->zoom_percent(), 17u);
    EXPECT_FALSE(Enabled(ID_ZOOM_OUT));
    EXPECT_TRUE(Enabled(ID_ZOOM_IN));

    // A fit clamped at 10 zooms in to 17.
    document()->set_zoom(IVZOOM_FIT_WIDTH, 100);
    document()->fit.fit_width_percent = 10;
    // The rule looks at the effective 10 and not at the stored 100, at which both commands would
    // be enabled.
    EXPECT_TRUE(Enabled(ID_ZOOM_IN));
    EXPECT_FALSE(Enabled(ID_ZOOM_OUT));
    Run(ID_ZOOM_IN);
    EXPECT_EQ(document()->zoom_percent(), 17u);

    // Zoom To is shown the mode, the percentage and the four computed percentages.
    dialogs->zoom_percent = -1;
    document()->fit.actual_size_percent = 32;
    commands().Execute(ID_VIEW_ZOOM);
    EXPECT_EQ(dialogs->shown_zoom.percent, 17);
    EXPECT_EQ(dialogs->shown_zoom.fit.actual_size_percent, 32);
    EXPECT_EQ(document()->zoom_percent(), 17u) << "Cancel changes nothing";
}

TEST_F(ViewCommandsTest, FitButtonsAskOnlyWhenTheModeChanges)
{
    Start();
    OpenAndShow();
    Run(ID_FIT_PAGE);
    // Counted after the first request, so that the checks below depend only on what is added from
    // here on.
    const int requests = CallsOfKind(CIVREQ_PAGE_IMAGE);
    EXPECT_EQ(library.calls().back().size_mode, 0u);
    EXPECT_TRUE(commands().action(ID_FIT_PAGE)->isChecked());
    commands().Execute(ID_FIT_PAGE);
    // There is no page to wait for, so the event loop runs for a moment to let an unwanted request
    // show itself.
    spin(50);
    EXPECT_EQ(CallsOfKind(CIVREQ_PAGE_IMAGE), requests) << "already in fit-page mode";
    Run(ID_FIT_WIDTH);
    EXPECT_EQ(CallsOfKind(CIVREQ_PAGE_IMAGE), requests + 1);
    EXPECT_EQ(library.calls().back().box_height, 0u);
    EXPECT_FALSE(commands().action(ID_FIT_PAGE)->isChecked());
    EXPECT_TRUE(commands().action(ID_FIT_WIDTH)->isChecked());
}

TEST_F(ViewCommandsTest, ZoomComboShowsTheEffectivePercentageAndSetsPresets)
{
    Start();
    CIVZoomCombo* combo = frame()->zoom_combo();
    frame()->UpdateCommandUI();
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->currentText(), QString());
    OpenAndShow();
    frame()->UpdateCommandUI();
    EXPECT_EQ(combo->currentText(), QStringLiteral("100%"));
    ASSERT_EQ(combo->count(), 7);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("17%"));

    // The signal carries an index and not a percentage: entry 5 of 17, 33, 67, 100, 133, 167, 200
    // is 167.
    emit combo->presetChosen(5);
    WaitForPage();
    EXPECT_EQ(document()->zoom_percent(), 167u);
    EXPECT_EQ(combo->currentText(), QStringLiteral("167%"));

    // Typing changes nothing: Return is swallowed and the refresh puts the percentage back.
    combo->lineEdit()->setText(QStringLiteral("50%"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    spin(30);
    EXPECT_EQ(document()->zoom_percent(), 167u);
    EXPECT_EQ(combo->currentText(), QStringLiteral("167%"));

    // Fit-page mode is set first so that the change back to percent mode can be seen. Index 9 has
    // no preset, so the 167 stored here has to stay.
    document()->set_zoom(IVZOOM_FIT_PAGE, 167);
    emit combo->presetChosen(9);
    WaitForPage();
    EXPECT_EQ(document()->zoom_mode(), uint32_t(IVZOOM_PERCENT)) << "an entry outside the list still sets the mode";
    EXPECT_EQ(document()->zoom_percent(), 167u);
}

TEST_F(ViewCommandsTest, EightRotationsTurnTheirPagesAndSetTheFlagAsTheirRulesSay)
{
    // Each row gives the rotations of pages 1 to 3 afterwards, starting from 0, 90 and 270 with
    // page 2 current. Sums wrap at 360: Right All turns 270 into 0, Left All turns 0 into 270, and
    // 180 All turns 270 into 450 - 360 = 90. The plain commands change page 2 alone, and the two
    // Ignore commands set 0 without raising the flag.
    const struct {
        uint32_t id;
        uint32_t after[3];
        bool unsaved;
    } table[] = {
        {ID_ROTATE_RIGHT, {0, 180, 270}, true},     {ID_ROTATE_RIGHT_ALL, {90, 180, 0}, true},
        {ID_ROTATE_LEFT, {0, 0, 270}, true},        {ID_ROTATE_LEFT_ALL, {270, 0, 180}, true},
        {ID_ROTATE_180, {0, 270, 270}, true},       {ID_ROTATE_180_ALL, {180, 270, 90}, true},
        {ID_ROTATE_IGNORE, {0, 0, 270}, false},     {ID_ROTATE_IGNORE_ALL, {0, 0, 0}, false},
    };
    Start();
    int file = 0;
    for (const auto& row : table) {
        // A fresh file on page 2 with rotations 0, 90, 270 that are not unsaved.
        OpenAndShow(("r" + std::to_string(++file) + ".tif").c_str());
        const uint32_t before[3] = {0, 90, 270};
        for (uint32_t page = 1; page <= 3; ++page)
            document()->set_rotation(page, before[page - 1]);
        document()->set_current_page(2);
        Run(row.id);
        for (uint32_t page = 1; page <= 3; ++page)
            EXPECT_EQ(document()->rotation(page), row.after[page - 1]) << row.id << " page " << page;
        EXPECT_EQ(document()->rotations_unsaved(), row.unsaved) << row.id;
        // Even when all pages turn, the last request is for the current page.
        const FakeCall last = library.calls().back();
        EXPECT_EQ(last.page, 2u) << row.id;
        EXPECT_EQ(last.rotation, row.after[1]) << row.id << ": the page is asked for at its new rotation";
    }
    // Ignore after a rotation leaves Save enabled although every rotation is 0 again.
    Run(ID_ROTATE_LEFT);
    // Ignore does not raise the flag, but it does not clear it either, so the one set by the left
    // turn remains.
    Run(ID_ROTATE_IGNORE_ALL);
    EXPECT_TRUE(Enabled(ID_FILE_SAVE));
}

TEST_F(ViewCommandsTest, PageCommandsGoToAndTheOtherDialogs)
{
    // Set before opening, since the document takes its number of pages from the library.
    library.page_count = 5;
    Start();
    OpenAndShow();
    Run(ID_PAGE_NEXT);
    EXPECT_EQ(document()->current_page(), 2u);
    Run(ID_PAGE_LAST);
    EXPECT_EQ(document()->current_page(), 5u);
    Run(ID_PAGE_PREV);
    EXPECT_EQ(document()->current_page(), 4u);
    Run(ID_PAGE_FIRST);
    EXPECT_EQ(document()->current_page(), 1u);
    dialogs->go_to_page = 3;
    Run(ID_PAGE_GOTO);
    EXPECT_EQ(document()->current_page(), 3u);
    EXPECT_EQ(library.calls().back().page, 3u);
    // Zero stands for Cancel in the scripted dialog, as -1 does for the zoom dialog.
    dialogs->go_to_page = 0;
    commands().Execute(ID_PAGE_GOTO);
    EXPECT_EQ(document()->current_page(), 3u) << "Cancel";

    commands().Execute(ID_FILE_PRINT);
    EXPECT_TRUE(dialogs->opened.contains(QStringLiteral("Print")));
    commands().Execute(ID_OPTIONS_STARTUP);
    EXPECT_EQ(app->settings().Unit, 1u);
    // Reading the INI file through a separate QSettings shows that the option was stored and not
    // only changed in memory. The value is compared as text, the form in which an INI file holds
    // it.
    QSettings saved(Paths().user_settings, QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("Unit")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(frame()->AttributePaneText().endsWith(QStringLiteral("inch"))) << "the unit applies at once";
}

}  // namespace
}  // namespace zot::test
