// The main window over the fake library: thumbnail tiles and which of them are asked for, the status
// panes, the busy state of a save, the thumbnail column, the bar state across runs, dropped files and
// the toolbar's pictures.
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <set>

#include "image_viewer_view.h"
#include "platform/string_table.h"
#include "support/frame_fixture.h"
#include "thumbnail_view.h"
#include "tool_bar.h"
#include "tool_icon.h"

namespace zot::test {
namespace {

// The main window is run over a fake library and checked from two sides: what its widgets show,
// and which calls the library recorded. A test first sets the library's values and any settings it
// needs, then Start() brings up the application and OpenAndShow() a file. Thumbnails, pages and
// idle work arrive later, so the tests wait with spin_until, WaitForPage or a short spin before
// they compare. The call record keeps growing through a test, so counts are compared with an
// earlier count or with every page expected so far. Tests that start the application more than
// once close the window and reset app in between.
const QRgb kGrey = qRgb(0xC0, 0xC0, 0xC0);
const QRgb kRed = qRgb(255, 0, 0);

class MainFrameTest : public FrameTest {
protected:
    CThumbnailView* pane() { return frame()->thumbnail_view(); }

    // The icon is drawn at a ratio of 1.0, so one image pixel is one tile pixel whatever the
    // screen's scaling; the pixel positions checked below depend on that.
    QImage Tile(int index) { return pane()->item(index)->icon().pixmap(QSize(128, 128), 1.0).toImage(); }

    // Pages whose thumbnails the library was asked for, each counted.
    std::multiset<uint32_t> ThumbnailPages()
    {
        // A multiset keeps repeats: a page asked for twice appears twice, and the comparison with
        // a list of distinct pages then fails.
        std::multiset<uint32_t> pages;
        for (const FakeCall& call : library.calls())
            if (call.kind == CIVREQ_THUMBNAIL)
                pages.insert(call.page);
        return pages;
    }

    std::set<uint32_t> VisibleTiles()
    {
        // A tile that is only partly in sight counts as visible. Tiles count from 0 and pages from
        // 1, so tile 0 gives page 1.
        std::set<uint32_t> pages;
        for (int i = 0; i < pane()->count(); ++i)
            if (pane()->visualItemRect(pane()->item(i)).intersects(pane()->viewport()->rect()))
                pages.insert(uint32_t(i + 1));
        return pages;
    }

    void WaitForThumbnails(const std::set<uint32_t>& pages)
    {
        // A failure here leaves only this helper, as fatal assertions do in GoogleTest; the
        // calling test goes on to its own comparison.
        ASSERT_TRUE(spin_until([&] {
            const std::multiset<uint32_t> asked = ThumbnailPages();
            for (uint32_t page : pages)
                if (asked.count(page) == 0)
                    return false;
            return true;
        }));
        // The wait above ends as soon as the expected pages are there. This extra time lets
        // surplus requests arrive too, so that the caller's comparison for equality can catch
        // them.
        spin(30);
    }
};

TEST_F(MainFrameTest, ThumbnailIsCentredOnItsGreyTile)
{
    // Zero starts the window with the thumbnail column shown; without the setting it starts
    // hidden.
    WriteSettings("[General]\nThumbnail=0\n");
    // A picture 90 high on a tile of 128 leaves 38 rows, 19 above and 19 below. It covers rows 19
    // to 108, so rows 18 and 109 are still grey, while its width of 128 fills columns 0 to 127.
    // The second case is the same with the axes exchanged.
    const struct {
        uint32_t width, height;
        QPoint first, before, last, after;
    } cases[] = {
        {128, 90, {0, 19}, {0, 18}, {127, 108}, {127, 109}},
        {90, 128, {19, 0}, {18, 0}, {108, 127}, {109, 127}},
    };
    for (const auto& c : cases) {
        library.thumbnail_width = c.width;
        library.thumbnail_height = c.height;
        Start();
        OpenAndShow();
        // The fake file has three pages unless a test says otherwise. The count shows only that
        // the tiles exist, so the spin after it gives their pictures time to arrive.
        ASSERT_TRUE(spin_until([&] { return pane()->count() == 3; }));
        spin(30);
        const QImage tile = Tile(0);
        ASSERT_EQ(tile.size(), QSize(128, 128));
        EXPECT_EQ(tile.pixel(c.first), kRed) << c.width << "x" << c.height;
        EXPECT_EQ(tile.pixel(c.before), kGrey) << c.width << "x" << c.height;
        EXPECT_EQ(tile.pixel(c.last), kRed) << c.width << "x" << c.height;
        EXPECT_EQ(tile.pixel(c.after), kGrey) << c.width << "x" << c.height;
        // The next size needs a new run, so that no tile drawn for this one is left in the pane.
        app->main_frame()->close();
        app.reset();
    }
}

TEST_F(MainFrameTest, OnePageFileShowsOneSelectedTileAndClosingEmptiesThePane)
{
    WriteSettings("[General]\nThumbnail=0\n");
    library.page_count = 1;
    Start();
    OpenAndShow();
    ASSERT_TRUE(spin_until([&] { return pane()->count() == 1; }));
    EXPECT_EQ(pane()->item(0)->text(), QStringLiteral("1/1"));
    EXPECT_TRUE(pane()->item(0)->isSelected());
    document()->CloseImage();
    // Checked without a spin: the pane must be empty by the time CloseImage returns.
    EXPECT_EQ(pane()->count(), 0);
    EXPECT_EQ(frame()->image_view()->extent(), QSize(100, 100));
}

TEST_F(MainFrameTest, ScrollingFiveHundredPagesAsksOnlyForTheNewlyVisibleTiles)
{
    WriteSettings("[General]\nThumbnail=0\n");
    library.page_count = 500;
    Start();
    OpenAndShow();
    ASSERT_TRUE(spin_until([&] { return pane()->count() == 500; }));
    std::set<uint32_t> seen = VisibleTiles();
    // The bounds give the test its meaning: several tiles must be in sight, but far fewer than the
    // 500 there are, or asking for all of them could not be told from asking for the visible ones.
    ASSERT_GE(seen.size(), 3u);
    ASSERT_LE(seen.size(), 12u);
    WaitForThumbnails(seen);
    EXPECT_EQ(ThumbnailPages(), std::multiset<uint32_t>(seen.begin(), seen.end())) << "only the tiles in sight";

    QScrollBar* bar = pane()->verticalScrollBar();
    // Dragging the thumb asks nothing until it is let go.
    bar->setSliderDown(true);
    // With the slider held down, the value changes as in a drag, and the number of requests must
    // stay as it was.
    bar->setValue(bar->maximum() / 2);
    spin(30);
    EXPECT_EQ(ThumbnailPages().size(), seen.size());
    bar->setSliderDown(false);
    const std::set<uint32_t> middle = VisibleTiles();
    // Half way down lies near page 250. Being between 200 and 300, these tiles cannot overlap the
    // first dozen at most, so all of them are new.
    ASSERT_TRUE(*middle.begin() > 200 && *middle.rbegin() < 300);
    // The library's record reaches back to the start of the test, so the expected pages are the
    // union of all tiles seen, not just those in sight now.
    seen.insert(middle.begin(), middle.end());
    WaitForThumbnails(seen);
    EXPECT_EQ(ThumbnailPages(), std::multiset<uint32_t>(seen.begin(), seen.end()));

    // The wheel asks after every step; tiles already asked for are not asked again.
    const int before = bar->value();
    // An angle of -120 is one notch of an ordinary wheel, towards the user, which scrolls down.
    QWheelEvent wheel(QPointF(20, 20), pane()->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pane()->viewport(), &wheel);
    ASSERT_GT(bar->value(), before);
    const std::set<uint32_t> wheeled = VisibleTiles();
    seen.insert(wheeled.begin(), wheeled.end());
    WaitForThumbnails(seen);
    EXPECT_EQ(ThumbnailPages(), std::multiset<uint32_t>(seen.begin(), seen.end()));
    bar->setValue(before);
    spin(30);
    EXPECT_EQ(ThumbnailPages(), std::multiset<uint32_t>(seen.begin(), seen.end())) << "back: nothing new";
}

TEST_F(MainFrameTest, TilesFollowThePageAndAClickShowsAnotherPage)
{
    WriteSettings("[General]\nThumbnail=0\n");
    library.page_count = 40;
    Start();
    OpenAndShow();
    ASSERT_TRUE(spin_until([&] { return pane()->count() == 40; }));
    // Opening the file has already asked for a page image, so later counts are measured from here.
    const int requests = CallsOfKind(CIVREQ_PAGE_IMAGE);

    // Clicking the current page's tile changes nothing.
    const QRect first = pane()->visualItemRect(pane()->item(0));
    // Item rectangles are in the viewport's coordinates, so the click has to go to the viewport
    // and not to the pane.
    QTest::mouseClick(pane()->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    spin(30);
    EXPECT_EQ(CallsOfKind(CIVREQ_PAGE_IMAGE), requests);

    const QRect second = pane()->visualItemRect(pane()->item(1));
    QTest::mouseClick(pane()->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    WaitForPage();
    EXPECT_EQ(document()->current_page(), 2u);
    EXPECT_EQ(CallsOfKind(CIVREQ_PAGE_IMAGE), requests + 1);
    // The page image must also be the latest call of any kind, and for the page that was clicked.
    EXPECT_EQ(library.calls().back().page, 2u);

    // A page command moves the selection and brings the tile fully into sight, with one request.
    frame()->commands().Execute(ID_PAGE_LAST);
    WaitForPage();
    EXPECT_TRUE(pane()->item(39)->isSelected());
    EXPECT_FALSE(pane()->item(1)->isSelected());
    // The whole tile has to be inside the viewport; merely overlapping it, as VisibleTiles
    // accepts, is not enough here.
    EXPECT_TRUE(pane()->viewport()->rect().contains(pane()->visualItemRect(pane()->item(39))));
    EXPECT_EQ(CallsOfKind(CIVREQ_PAGE_IMAGE), requests + 2);
}

TEST_F(MainFrameTest, StatusPanesShowThePageAndTheSizeInTheStartUpUnit)
{
    library.page_width = 2000;
    library.page_height = 1000;
    library.x_resolution = library.y_resolution = 100;
    library.resolution_unit = 3;  // per centimetre
    Start();
    EXPECT_EQ(frame()->AttributePaneText(), QString()) << "no file";
    EXPECT_EQ(frame()->PagePaneText(), QString());
    OpenAndShow();
    frame()->commands().Execute(ID_PAGE_NEXT);
    WaitForPage();
    // At 100 pixels per centimetre, 2000 x 1000 pixels are 20 x 10 cm, which is 200 x 100 mm.
    // Divided by 25.4 that is 7.87 x 3.94 inches, shown with one decimal as 7.9 x 3.9. The value 7
    // names no unit: the size stays in pixels and the text ends in a space with no unit after it.
    const struct {
        uint32_t unit;
        const char* english;
        const char* japanese;
    } cases[] = {
        {0, "Image Size 200 x 100 mm", "画像サイズ200 x 100 ミリ"},
        {1, "Image Size 7.9 x 3.9 inch", "画像サイズ7.9 x 3.9 インチ"},
        {2, "Image Size 2000 x 1000 pixel", "画像サイズ2000 x 1000 ピクセル"},
        {7, "Image Size 2000 x 1000 ", "画像サイズ2000 x 1000 "},
    };
    for (const auto& c : cases) {
        // The unit is changed while the window is open, so the pane's text has to be built from
        // the settings at each call.
        app->settings().Unit = c.unit;
        CIVStringTable::SetLanguage(CIVLanguage::english);
        EXPECT_EQ(frame()->AttributePaneText().toStdString(), c.english);
        EXPECT_EQ(frame()->PagePaneText().toStdString(), "Page 2 of 3");
        CIVStringTable::SetLanguage(CIVLanguage::japanese);
        EXPECT_EQ(frame()->AttributePaneText().toStdString(), c.japanese);
        EXPECT_EQ(frame()->PagePaneText().toStdString(), "ページ　2/3");
    }
    // The last row leaves the language at Japanese, and it is set for the string table as a whole,
    // not for this window. The check below expects English.
    CIVStringTable::SetLanguage(CIVLanguage::english);
    // A page turned by a quarter shows its sizes swapped.
    app->settings().Unit = 2;
    frame()->commands().Execute(ID_ROTATE_RIGHT);
    WaitForPage();
    EXPECT_EQ(frame()->AttributePaneText().toStdString(), "Image Size 1000 x 2000 pixel");
    spin(30);
    // AttributePaneText() builds its text when called, but the label only follows once the event
    // loop has been idle, hence the spin.
    EXPECT_EQ(frame()->attribute_pane()->text(), frame()->AttributePaneText()) << "refreshed when idle";
}

// Records the texts a label was painted with.
class PaintedTexts : public QObject {
public:
    // The filter sees each event before the label does, so a text is noted just as the label is
    // about to draw it.
    explicit PaintedTexts(QLabel* label) : label_(label) { label->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == label_ && event->type() == QEvent::Paint)
            texts << label_->text();
        // Returning false passes the event on; otherwise the label would never be painted.
        return false;
    }

private:
    QLabel* label_;
};

// A save holds the user-interface thread until the library is done, however long it takes: before the
// library begins, the wait cursor is up and the status bar, painted on the window already, says which
// file is being saved; once it is done the status bar says Ready again. For Save, Save As and the
// close prompt's Yes.
TEST_F(MainFrameTest, ASaveShowsItIsBusyOnTheWindowBeforeTheLibraryBegins)
{
    // Each action looks up the window when it is called, not when the table is built, so it acts
    // on the window its own round has started.
    const struct {
        const char* name;
        std::function<void()> save;
        const char* saved_file;
    } saves[] = {
        {"Save", [this] { frame()->commands().Execute(ID_FILE_SAVE); }, "a.tif"},
        {"Save As", [this] { frame()->commands().Execute(ID_FILE_SAVE_AS); }, "saved.tif"},
        {"Yes at the close prompt",
         [this] {
             prompter.answer = CIVAnswer::yes;
             frame()->close();
         },
         "saved.tif"},
    };
    int checked = 0;
    for (const auto& row : saves) {
        SCOPED_TRACE(row.name);
        Start();
        OpenAndShow();
        // The turn leaves an unsaved rotation, without which the close prompt would have nothing
        // to ask about.
        frame()->commands().Execute(ID_ROTATE_RIGHT);
        WaitForPage();
        // Both Save As and the save from the close prompt end up at this name; plain Save writes
        // back to the opened file.
        dialogs->save_as_name = QString::fromStdString((dir.path() / "saved.tif").string());
        QLabel* message = nullptr;
        // The message label is found by elimination: it is the one in the status bar that is
        // neither of the two panes.
        for (QLabel* label : frame()->statusBar()->findChildren<QLabel*>())
            if (label != frame()->attribute_pane() && label != frame()->page_pane())
                message = label;
        ASSERT_NE(message, nullptr);
        ASSERT_EQ(message->text(), QStringLiteral("Ready"));
        PaintedTexts painted(message);
        // The worker runs the save while the user-interface thread waits: nothing it does meanwhile.
        QStringList painted_before_save;
        // A value of -1 means that no override cursor was set, so it cannot be mistaken for a
        // cursor shape.
        int cursor_during_save = -1;
        // The library calls this in the middle of the save. The painted texts are copied at that
        // moment, so anything painted after the save cannot make the check pass.
        library.during_save = [&] {
            painted_before_save = painted.texts;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            cursor_during_save = cursor != nullptr ? cursor->shape() : -1;
        };
        row.save();
        // The callback holds references to this round's variables, so it is removed before they go
        // out of scope.
        library.during_save = nullptr;
        // The destination is cleared at the end of every round, so a name found here comes from
        // this round's save.
        ASSERT_FALSE(library.saved_destination.empty()) << "the library saved";
        const QString saving = QStringLiteral("Saving %1...").arg(QString::fromUtf8(row.saved_file));
        EXPECT_TRUE(painted_before_save.contains(saving)) << painted_before_save.join(u'|').toStdString();
        EXPECT_EQ(cursor_during_save, Qt::WaitCursor);
        // A null cursor means that every override set for the save has been taken back.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(message->text(), QStringLiteral("Ready"));
        library.saved_destination.clear();
        // The answer goes back to no, so that closing here starts no further save and the next
        // round does not inherit the yes.
        prompter.answer = CIVAnswer::no;
        frame()->close();
        app.reset();
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST_F(MainFrameTest, ThumbnailColumnStartsHiddenAndComesBackAtItsLastWidth)
{
    Start();
    EXPECT_EQ(frame()->thumbnail_column(), 0) << "Thumbnail=1 by default";
    frame()->commands().Execute(ID_VIEW_THUMBNAIL);
    // This is the column's width when it has not yet been given another one.
    EXPECT_EQ(frame()->thumbnail_column(), 180);
    frame()->commands().UpdateCommandUI();
    EXPECT_TRUE(frame()->commands().action(ID_VIEW_THUMBNAIL)->isChecked());
    // This does what dragging the divider would. After hiding and showing again, 250 must come
    // back and not the first width of 180.
    frame()->splitter()->setSizes({250, 750});
    frame()->commands().Execute(ID_VIEW_THUMBNAIL);
    EXPECT_EQ(frame()->thumbnail_column(), 0);
    EXPECT_FALSE(frame()->commands().action(ID_VIEW_THUMBNAIL)->isChecked());
    frame()->commands().Execute(ID_VIEW_THUMBNAIL);
    EXPECT_EQ(frame()->thumbnail_column(), 250);
}

TEST_F(MainFrameTest, ThumbnailSettingZeroStartsWithTheColumnShown)
{
    WriteSettings("[General]\nThumbnail=0\n");
    Start();
    EXPECT_EQ(frame()->thumbnail_column(), 180);
}

TEST_F(MainFrameTest, BarStateIsKeptAcrossRunsEvenWhenTheCloseIsCancelled)
{
    Start();
    OpenAndShow();
    frame()->commands().Execute(ID_VIEW_TOOLBAR);
    frame()->commands().Execute(ID_VIEW_STATUS_BAR);
    EXPECT_FALSE(frame()->tool_bar_shown());
    // With a rotation unsaved, closing has to ask, which makes it possible to cancel.
    document()->SetPageRotation(1, 90);
    prompter.answer = CIVAnswer::cancel;
    EXPECT_FALSE(frame()->close());
    EXPECT_TRUE(frame()->isVisible());
    // The second close goes through and drops the rotation; the bars are still hidden at this
    // point.
    prompter.answer = CIVAnswer::no;
    frame()->close();
    app.reset();

    // The file is read directly, after the application is gone, to show that the state was really
    // written out and not just kept in memory.
    QSettings profile(Paths().recent_files, QSettings::IniFormat);
    EXPECT_TRUE(profile.contains(QStringLiteral("SOFTWARE/NORVALIS/Quillon/Barstate/State")));
    Start();
    EXPECT_FALSE(frame()->tool_bar_shown());
    EXPECT_FALSE(frame()->status_bar_shown());
    frame()->commands().UpdateCommandUI();
    EXPECT_FALSE(frame()->commands().action(ID_VIEW_TOOLBAR)->isChecked());
    // The third run proves the other direction: bars switched on again are remembered as well, so
    // the state is not merely saved once and kept.
    frame()->commands().Execute(ID_VIEW_TOOLBAR);
    frame()->commands().Execute(ID_VIEW_STATUS_BAR);
    frame()->close();
    app.reset();
    Start();
    EXPECT_TRUE(frame()->tool_bar_shown());
    EXPECT_TRUE(frame()->status_bar_shown());
}

TEST_F(MainFrameTest, DroppedFileOpensButCancelKeepsUnsavedRotationsAndPreviewRefusesDrops)
{
    Start();
    OpenAndShow("first.tif");
    const QString second = QString::fromStdString(dir.file("second.tif"));
    // The drop event is sent only if the window accepted the drag entering it, as a real drag
    // would go. The result tells whether it was accepted, not whether a file was opened.
    auto drop = [&] {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(second)});
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame(), &dropped);
        return true;
    };
    document()->SetPageRotation(1, 180);
    prompter.answer = CIVAnswer::cancel;
    // The drop itself is accepted; it is the answer to the prompt about unsaved rotations that
    // keeps the first file open.
    ASSERT_TRUE(drop());
    EXPECT_EQ(prompter.shown.last(), CIVStringTable::Load(1020));
    EXPECT_EQ(document()->title(), QStringLiteral("first.tif"));
    EXPECT_EQ(document()->rotation(1), 180u);
    EXPECT_TRUE(document()->rotations_unsaved());

    frame()->commands().Execute(ID_FILE_PRINT_PREVIEW);
    EXPECT_FALSE(dialogs->accepted_drops_in_preview);
    EXPECT_TRUE(frame()->acceptDrops()) << "accepted again after the preview";

    // Answering no gives up the rotations, so this time the second file replaces the first and
    // starts with nothing unsaved.
    prompter.answer = CIVAnswer::no;
    ASSERT_TRUE(drop());
    ASSERT_TRUE(spin_until([&] { return document()->title() == QStringLiteral("second.tif"); }));
    EXPECT_FALSE(document()->rotations_unsaved());
}

TEST(ToolIcon, PicturesAreDrawnAtTheDevicePixelRatio)
{
    for (int picture = 0; picture < CIVToolIcon::count; ++picture) {
        const QIcon icon = CIVToolIcon::Make(static_cast<CIVToolIcon::Picture>(picture));
        // A 24 x 24 picture at a ratio of 2 must have 48 x 48 real pixels; one scaled up later
        // would look blurred.
        const QPixmap sharp = icon.pixmap(QSize(24, 24), 2.0);
        EXPECT_EQ(sharp.size(), QSize(48, 48)) << picture;
        EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), 2.0) << picture;
        // Something is drawn, and the disabled picture has no colour.
        const QImage normal = icon.pixmap(QSize(24, 24), 1.0).toImage();
        const QImage disabled = icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage();
        int inked = 0;
        bool coloured = false;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                // Any pixel that is not fully transparent counts as ink. More than 24 of the 576
                // are required, so a blank picture or a few stray dots fail.
                inked += qAlpha(normal.pixel(x, y)) > 0 ? 1 : 0;
                const QColor c = QColor::fromRgba(disabled.pixel(x, y));
                // Transparent pixels are left out, since their colour is not seen. Saturation runs
                // from 0 to 255, and up to 20 still passes as grey.
                coloured |= c.alpha() > 0 && c.hslSaturation() > 20;
            }
        EXPECT_GT(inked, 24) << picture;
        EXPECT_FALSE(coloured) << picture;
    }
}

TEST_F(MainFrameTest, ToolbarHoldsTheButtonsInOrderWithTheComboAndTheRotateMenu)
{
    Start();
    const QList<QAction*> actions = frame()->tool_bar()->actions();
    // The count includes the separators and the combo. It is a fatal check because the loop below
    // reads entries 0 to 19.
    ASSERT_EQ(actions.size(), 20);
    // A zero marks a separator. The place of the zoom combo is listed to keep the positions right,
    // but its action is not compared.
    const uint32_t expected[] = {ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_PRINT, 0, ID_VIEW_THUMBNAIL, 0, ID_ZOOM_COMBO, 0,
                                 ID_ZOOM_OUT, ID_FIT_PAGE, ID_FIT_WIDTH, ID_ZOOM_IN, 0, ID_ROTATE_RIGHT, 0,
                                 ID_PAGE_FIRST, ID_PAGE_PREV, ID_PAGE_NEXT, ID_PAGE_LAST, ID_PAGE_GOTO};
    for (int i = 0; i < 20; ++i) {
        if (expected[i] == 0) {
            EXPECT_TRUE(actions[i]->isSeparator()) << i;
        } else if (expected[i] != ID_ZOOM_COMBO) {
            EXPECT_EQ(actions[i], frame()->commands().action(expected[i])) << i;
        }
    }
    EXPECT_EQ(frame()->commands().action(ID_PAGE_GOTO)->toolTip(), QStringLiteral("GoTo..."));
    QToolButton* rotate = frame()->tool_bar()->rotate_button();
    ASSERT_NE(rotate, nullptr);
    // In this mode the button itself performs its action, and only the arrow beside it opens the
    // menu.
    EXPECT_EQ(rotate->popupMode(), QToolButton::MenuButtonPopup);
    const QList<QAction*> menu = rotate->menu()->actions();
    ASSERT_EQ(menu.size(), 3);
    // The menu must hold the very same action objects as the command table, so that their enabled
    // and checked states agree everywhere.
    EXPECT_EQ(menu[0], frame()->commands().action(ID_ROTATE_RIGHT));
    EXPECT_EQ(menu[1], frame()->commands().action(ID_ROTATE_LEFT));
    EXPECT_EQ(menu[2], frame()->commands().action(ID_ROTATE_180));
}

}  // namespace
}  // namespace zot::test
