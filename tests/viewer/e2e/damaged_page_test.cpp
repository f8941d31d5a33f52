// The whole window over the real libzot.so on 3-page files with one page it cannot show: the other
// pages render and their tiles fill, the bad page gets a frame marked with its message, a placeholder
// tile and a box naming its cause, and the document stays open while the user pages across it. On a
// 12-page document cut short, the view shows a page that cannot be read as its framed message, the
// box up or not, in English and Japanese. A file written over on disk since it was opened shows
// nothing more of its pages than what is already on screen, and names that change as the cause, in
// the page view, the tiles, printing and the print preview. Also: a rotation after a save asks for
// the tile again, and the image-size pane is filled after a save.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "failed_page.h"
#include "goto_dlg.h"
#include "image_viewer_app.h"
#include "image_viewer_view.h"
#include "main_frame.h"
#include "page_printer.h"
#include "platform/library_binding.h"
#include "print_preview_dlg.h"
#include "platform/string_table.h"
#include "status_reporter.h"
#include "support/end_to_end.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "thumbnail_view.h"
#include "view_commands.h"

namespace zot::test {
namespace {

// The fixture's pages: 240 x 320 at 100 dpi, white, an 80 x 80 square in the top-left corner of gray
// level 60 x (page - 1).
constexpr int kPageWidth = 240;
constexpr int kPageHeight = 320;
constexpr int kSquare = 80;

int square_shade(uint32_t page)
{
    return 60 * static_cast<int>(page - 1);
}

int gray(QRgb pixel)
{
    return qGray(pixel);
}

class DamagedPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(CIVBindLibrary(TestLibraryPath().constData(), &exports_, &problem)) << problem;
    }
    void TearDown() override { Stop(); }

    void Stop()
    {
        if (app_ && app_->main_frame())
            app_->main_frame()->close();
        app_.reset();
    }

    std::string MakeFile(const char* name, const QStringList& options)
    {
        const std::string path = (dir_.path() / name).string();
        QStringList arguments = {QStringLiteral(THREE_PAGE_MAKER), QString::fromStdString(path)};
        arguments << options;
        EXPECT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), arguments), 0);
        return path;
    }

    void Start(bool thumbnails_shown)
    {
        const CIVProfilePaths paths = ProfilePathsIn(dir_);
        {
            QFile settings(paths.user_settings);
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write(thumbnails_shown ? "[General]\nThumbnail=0\n" : "[General]\nThumbnail=1\n");
        }
        app_ = std::make_unique<CImageViewerApp>(&exports_, QString(), &prompter_, paths);
        ASSERT_TRUE(app_->InitInstance({}));
        frame()->resize(1000, 800);
        frame()->show();
        frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
        spin(20);
    }

    void Open(const std::string& path)
    {
        ASSERT_TRUE(app_->OpenDocumentFile(QString::fromStdString(path))) << Shown();
        ASSERT_TRUE(WaitForDisplay(1));
    }

    // Waits until the answer to the latest page request has come in, as an image or as a failure.
    bool WaitForDisplay(uint32_t page)
    {
        const bool done = spin_until([&] {
            CImageViewerDoc* d = document();
            return d->current_page() == page && d->image_file().page_request_id() != 0 &&
                   !d->image_file().queue().contains(d->image_file().page_request_id());
        });
        spin(30);
        return done;
    }

    // A page key pressed in the page view, as the user does.
    void Press(Qt::Key key, uint32_t expected_page)
    {
        QTest::keyClick(frame()->image_view(), key);
        ASSERT_TRUE(WaitForDisplay(expected_page)) << "page " << expected_page;
    }

    // The page view as it is on screen; with the scroll position at (50, 50) the page's top-left corner
    // is the viewport's.
    QImage Screen() { return frame()->image_view()->viewport()->grab().toImage(); }

    QImage Tile(uint32_t page)
    {
        QListWidgetItem* item = pane()->item(static_cast<int>(page) - 1);
        return item == nullptr ? QImage() : item->icon().pixmap(CThumbnailView::kTileSize).toImage();
    }

    // The page's own square in the shown page, or the white of the failed page's frame.
    void ExpectShown(uint32_t page, bool renders)
    {
        SCOPED_TRACE(testing::Message() << "page " << page);
        EXPECT_TRUE(document()->is_open());
        EXPECT_EQ(document()->title(), QFileInfo(document()->path()).fileName());
        const QImage screen = Screen();
        if (renders) {
            EXPECT_NEAR(gray(screen.pixel(10, 10)), square_shade(page), 2) << "the page's square";
            EXPECT_EQ(gray(screen.pixel(kSquare + 10, 10)), 255);
        } else {
            EXPECT_EQ(document()->page_bytes(), nullptr);
            EXPECT_EQ(gray(screen.pixel(10, 10)), 255) << "the failed page's frame, nothing of the page";
            EXPECT_EQ(gray(screen.pixel(kSquare + 10, kSquare + 10)), 255);
            EXPECT_LT(gray(screen.pixel(0, 0)), 0xC0) << "the frame's edge";
        }
        EXPECT_EQ(screen.pixel(kPageWidth + 20, 10), qRgb(0xC0, 0xC0, 0xC0)) << "the canvas beside the page";
    }

    // A filled tile shows the page's square: a 96 x 128 thumbnail centred across the 128 x 128 tile.
    void ExpectTile(uint32_t page, bool filled)
    {
        SCOPED_TRACE(testing::Message() << "tile " << page);
        const QImage tile = Tile(page);
        ASSERT_FALSE(tile.isNull());
        if (filled) {
            EXPECT_NEAR(gray(tile.pixel(16 + 5, 5)), square_shade(page), 3);
            EXPECT_EQ(gray(tile.pixel(16 + 60, 60)), 255);
        } else {
            // The placeholder holds nothing of the page: no square in its corner.
            for (QPoint p : {QPoint(16 + 5, 5), QPoint(16 + 15, 15), QPoint(64, 64)})
                EXPECT_NE(gray(tile.pixel(p)), square_shade(page)) << p.x() << ", " << p.y();
            EXPECT_EQ(tile.pixel(1, 1), qRgb(0xC0, 0xC0, 0xC0));
        }
    }

    bool TileFilled(uint32_t page)
    {
        const QImage tile = Tile(page);
        return !tile.isNull() && std::abs(gray(tile.pixel(16 + 5, 5)) - square_shade(page)) <= 3;
    }

    // A file of `pages` pages of one gray level each, none of them like the 3-page file's.
    std::string MakeGrayPages(const char* name, uint32_t pages)
    {
        const std::string path = (dir_.path() / name).string();
        EXPECT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                    {QStringLiteral(GRAY_PAGES_MAKER), QString::fromStdString(path),
                                     QString::number(pages), QStringLiteral("100")}),
                  0);
        return path;
    }

    // The first 1,000,000 bytes of a 12-page 1200 x 1600 bilevel document: page 5 has lost part of its
    // strip, pages 6 to 12 all of theirs.
    std::string MakeCutDocument()
    {
        return MakeFile("cut.tif",
                        QStringLiteral("--pages 12 --width 1200 --height 1600 --bilevel --cut-at 1000000").split(u' '));
    }

    std::string Shown() const { return prompter_.shown.join(u'\n').toStdString(); }

    // The modal dialog of type T that is up, once one is.
    template <typename T>
    static T* ModalUp()
    {
        T* dialog = nullptr;
        spin_until([&] { return (dialog = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr; }, 5000);
        return dialog;
    }

    // Rejects the modal dialog of type T as the scope is left, unless `*dialog` was seen and closed
    // already: a failed check inside the dialog's own run then fails the test at once, instead of
    // leaving the dialog's loop running until the program's timeout.
    template <typename T>
    class RejectOnExit {
    public:
        explicit RejectOnExit(T* const* dialog) : dialog_(dialog) {}
        ~RejectOnExit()
        {
            T* dialog = *dialog_ != nullptr ? *dialog_ : ModalUp<T>();
            if (dialog != nullptr && dialog->isVisible())
                dialog->reject();
        }
        RejectOnExit(const RejectOnExit&) = delete;
        RejectOnExit& operator=(const RejectOnExit&) = delete;

    private:
        T* const* dialog_;
    };

    CMainFrame* frame() { return app_->main_frame(); }
    CImageViewerDoc* document() { return app_->document(); }
    QListWidget* pane() { return frame()->thumbnail_view(); }

    TempDir dir_;
    CIVExports exports_;
    ScriptedPrompter prompter_;
    std::unique_ptr<CImageViewerApp> app_;
};

struct DamagedFile {
    const char* name;
    QStringList options;
    std::set<uint32_t> bad_pages;
    // The message of the first bad page, by the code the library gives for it.
    ZOTIFResult cause;

    bool renders(uint32_t page) const { return bad_pages.count(page) == 0; }
};

const DamagedFile kDamagedFiles[] = {
    {"unsupported.tif", {QStringLiteral("--unsupported-page"), QStringLiteral("2")}, {2}, ZOTIF_UNKNOWN_FORMAT},
    // A first page the library cannot show keeps the file open and the pages after it reachable.
    {"twelve-bit-first.tif", {QStringLiteral("--twelve-bit-page"), QStringLiteral("1")}, {1}, ZOTIF_UNKNOWN_FORMAT},
    {"no-width.tif", {QStringLiteral("--no-width-page"), QStringLiteral("2")}, {2}, ZOTIF_UNKNOWN_FORMAT},
    {"truncated.tif", {QStringLiteral("--truncate-after-page"), QStringLiteral("1")}, {2, 3}, ZOTIF_DAMAGED_DATA},
};

class DamagedFileTest : public DamagedPageTest {
protected:
    // Page Down to the last page and Page Up back to the first, across the bad pages.
    void PageAcross(const DamagedFile& file)
    {
        for (uint32_t page : {2u, 3u}) {
            Press(Qt::Key_PageDown, page);
            ExpectShown(page, file.renders(page));
            EXPECT_TRUE(pane()->item(static_cast<int>(page) - 1) == nullptr ||
                        pane()->item(static_cast<int>(page) - 1)->isSelected());
        }
        for (uint32_t page : {2u, 1u}) {
            Press(Qt::Key_PageUp, page);
            ExpectShown(page, file.renders(page));
        }
        EXPECT_EQ(frame()->PagePaneText(), QStringLiteral("Page 1 of 3"));
        EXPECT_TRUE(prompter_.shown.contains(CIVStatusReporter::MessageFor(file.cause))) << Shown();
    }

    // The tiles in sight fill, the bad pages' with a placeholder.
    void ExpectTiles(const DamagedFile& file)
    {
        const uint32_t first_shown = file.renders(1) ? 1 : 2;
        ASSERT_TRUE(spin_until([&] { return pane()->count() == 3 && TileFilled(first_shown); }));
        if (file.renders(3)) {
            ASSERT_TRUE(spin_until([&] { return TileFilled(3); }));
        }
        spin(100);
        for (uint32_t page = 1; page <= 3; ++page)
            ExpectTile(page, file.renders(page));
        EXPECT_TRUE(document()->is_open());
    }
};

TEST_F(DamagedFileTest, OtherPagesRenderAndPagingGoesOnWithThePaneHidden)
{
    for (const DamagedFile& file : kDamagedFiles) {
        SCOPED_TRACE(file.name);
        prompter_.shown.clear();
        Start(false);
        Open(MakeFile(file.name, file.options));
        ExpectShown(1, file.renders(1));
        PageAcross(file);
        // Shown now, the pane asks for the tiles in sight.
        frame()->commands().Execute(ID_VIEW_THUMBNAIL);
        ExpectTiles(file);
        Stop();
    }
}

TEST_F(DamagedFileTest, OtherPagesRenderAndTheirTilesFillWithThePaneShown)
{
    for (const DamagedFile& file : kDamagedFiles) {
        SCOPED_TRACE(file.name);
        prompter_.shown.clear();
        Start(true);
        // Right after the open the pane asks for every tile in sight, the bad pages' among them.
        Open(MakeFile(file.name, file.options));
        ExpectTiles(file);
        ExpectShown(1, file.renders(1));
        PageAcross(file);
        Stop();
    }
}

// What happens on disk to the open file (the plain 3-page file) once the first page and its tile are
// shown, before the other pages are asked for.
enum class DiskChange {
    unchanged,
    touched,
    deleted,
    written_over_same_bytes,
    written_over_unsupported_page_2,
    cut_short,
    written_over_other_file
};

struct DiskChangeRow {
    const char* name;
    DiskChange change;
    // Pages that no longer render when asked for again; the cause named for them is then the change of
    // the file. A file written over holds another document now: none of its pages is the opened one's.
    std::set<uint32_t> bad_pages;
};

const DiskChangeRow kDiskChanges[] = {
    {"unchanged", DiskChange::unchanged, {}},
    {"touched", DiskChange::touched, {}},
    {"deleted", DiskChange::deleted, {}},
    {"written over with its own bytes", DiskChange::written_over_same_bytes, {}},
    // Page 2's Compression becomes an unknown scheme: the library alone would say "Unknown image format"
    // for page 2, and show pages 1 and 3.
    {"written over with page 2 unsupported", DiskChange::written_over_unsupported_page_2, {1, 2, 3}},
    // Pages 2 and 3 lose their data: the library alone would say "Invalid compressed data".
    {"cut short after page 1", DiskChange::cut_short, {1, 2, 3}},
    // A readable file of 4 pages: the library alone would show its pages as the opened ones.
    {"written over by another readable file", DiskChange::written_over_other_file, {1, 2, 3}},
};

class ChangedOnDiskTest : public DamagedPageTest {
protected:
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // The file opened, then changed on disk as `row` says. A write in place, and a touch, move the
    // file's time on by a few seconds, so that the change is seen whatever the clock's grain.
    void OpenThenChange(const DiskChangeRow& row)
    {
        const std::string path = MakeFile("open.tif", {});
        std::string bytes = Read(path);
        if (row.change == DiskChange::written_over_unsupported_page_2)
            bytes = Read(MakeFile("other.tif", {QStringLiteral("--unsupported-page"), QStringLiteral("2")}));
        if (row.change == DiskChange::cut_short)
            bytes = Read(MakeFile("other.tif", {QStringLiteral("--truncate-after-page"), QStringLiteral("1")}));
        if (row.change == DiskChange::written_over_other_file)
            bytes = Read(MakeGrayPages("other.tif", 4));
        Open(path);
        // Page 1's attributes and tile, asked for with its image, arrive before the change.
        ASSERT_TRUE(spin_until([&] { return document()->image_file().queue().size() == 0; }));
        const std::filesystem::file_time_type opened_time = std::filesystem::last_write_time(path);
        switch (row.change) {
        case DiskChange::unchanged: return;
        case DiskChange::deleted: std::filesystem::remove(path); return;
        case DiskChange::touched: break;
        case DiskChange::written_over_same_bytes:
        case DiskChange::written_over_unsupported_page_2:
        case DiskChange::cut_short:
        case DiskChange::written_over_other_file:
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
            break;
        }
        std::filesystem::last_write_time(path, opened_time + std::chrono::seconds(5));
    }

    // Runs `check` once per row of the change table, on a viewer (thumbnail pane hidden) whose file was
    // changed as the row says after it was opened; fails when no row was checked.
    void ForEachDiskChange(const std::function<void(const DiskChangeRow& row)>& check)
    {
        int checked = 0;
        for (const DiskChangeRow& row : kDiskChanges) {
            SCOPED_TRACE(row.name);
            prompter_.shown.clear();
            Start(false);
            OpenThenChange(row);
            check(row);
            ExpectCauseNamed(row);
            Stop();
            ++checked;
        }
        EXPECT_EQ(checked, static_cast<int>(std::size(kDiskChanges)));
    }

    // The page failure message with the change of the file as its cause.
    static QString ChangedFileMessage()
    {
        return CIVStringTable::Load(1100).arg(CIVStringTable::Load(1025), CIVStringTable::Load(1303));
    }

    // Every message shown names the change of the file, and there is one where a page went bad; none
    // where every page still renders.
    void ExpectCauseNamed(const DiskChangeRow& row)
    {
        if (row.bad_pages.empty()) {
            EXPECT_TRUE(prompter_.shown.isEmpty()) << Shown();
            return;
        }
        EXPECT_FALSE(prompter_.shown.isEmpty());
        for (const QString& message : prompter_.shown)
            EXPECT_EQ(message.toStdString(), ChangedFileMessage().toStdString());
    }
};

// Paging to page 2, then showing the pane, whose tiles and attributes are asked for then.
TEST_F(ChangedOnDiskTest, PagesAndTilesNameTheChangeOfTheFile)
{
    ForEachDiskChange([&](const DiskChangeRow& row) {
        Press(Qt::Key_PageDown, 2);
        ExpectShown(2, row.bad_pages.count(2) == 0);
        Press(Qt::Key_PageUp, 1);
        ExpectShown(1, row.bad_pages.count(1) == 0);
        frame()->commands().Execute(ID_VIEW_THUMBNAIL);
        ASSERT_TRUE(spin_until([&] { return pane()->count() == 3 && TileFilled(1); }));
        // Until its tile or placeholder arrives, an item is all grey; both hold white at the centre.
        ASSERT_TRUE(spin_until([&] {
            for (uint32_t page = 2; page <= 3; ++page) {
                const QImage tile = Tile(page);
                if (tile.isNull() || tile.pixel(64, 64) == qRgb(0xC0, 0xC0, 0xC0))
                    return false;
            }
            return true;
        }));
        spin(100);
        // Tile 1 came before the change and is shown from memory.
        for (uint32_t page = 1; page <= 3; ++page)
            ExpectTile(page, page == 1 || row.bad_pages.count(page) == 0);
    });
}

// Printing the three pages to a PDF file, and page 2 drawn in the print preview.
TEST_F(ChangedOnDiskTest, PrintAndPrintPreviewNameTheChangeOfTheFile)
{
    ForEachDiskChange([&](const DiskChangeRow& row) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString((dir_.path() / "printed.pdf").string()));
        printer.setResolution(150);
        {
            CIVPagePrinter job(*document(), app_->reporter());
            EXPECT_EQ(job.PrintPages(printer, 1, 3), row.bad_pages.empty());
            EXPECT_EQ(std::set<uint32_t>(job.failed_pages().begin(), job.failed_pages().end()), row.bad_pages);
        }
        {
            CIVPagePrinter job(*document(), app_->reporter());
            QImage sheet(400, 500, QImage::Format_RGB32);
            QPainter painter(&sheet);
            job.OnBeginPrinting();
            job.OnPrint(painter, printer, 2, true);
            EXPECT_EQ(job.print_page(), row.bad_pages.count(2) ? 0u : 2u);
            job.OnEndPrinting();
        }
    });
}

// A message box that runs its own event loop, as the real one does, and is closed at once; with
// `while_up`, once it is shown and the windows behind it have painted, that runs before the OK.
class ClosingBoxPrompter : public ScriptedPrompter {
public:
    std::function<void()> while_up;

    void Inform(const QString& text) override
    {
        ScriptedPrompter::Inform(text);
        QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, QApplication::activeWindow());
        QMetaObject::invokeMethod(
            &box,
            [&] {
                if (while_up) {
                    spin_until([&] { return box.isVisible(); });
                    spin(50);
                    while_up();
                }
                box.accept();
            },
            Qt::QueuedConnection);
        box.exec();
    }
};

// Qt's warnings about painting while the event loop runs on: a painter left active, a repaint inside
// a repaint, a painter used wrongly.
struct PainterWarnings {
    static inline QStringList seen;
    static inline QtMessageHandler previous = nullptr;

    PainterWarnings()
    {
        seen.clear();
        previous = qInstallMessageHandler(&Note);
    }
    ~PainterWarnings() { qInstallMessageHandler(previous); }

    static void Note(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.contains(QStringLiteral("endPaint() called with active painter")) ||
            text.contains(QStringLiteral("Recursive repaint")) || text.startsWith(QStringLiteral("QPainter")))
            seen << text;
        if (previous != nullptr)
            previous(type, context, text);
    }
};

// The first 1,000,000 bytes of a 12-page 1200 x 1600 bilevel document: page 5's strip is cut. Paged
// to in the print preview, page 5 shows its framed message the first time it is painted, and the box
// that names the cause opens after that painting, not inside it.
TEST_F(DamagedPageTest, PrintPreviewMarksAPageThatCannotRenderOnItsFirstPaint)
{
    const std::string path = MakeCutDocument();
    Start(false);
    Open(path);
    ClosingBoxPrompter boxes;
    app_->reporter().set_prompter(&boxes);
    QPrinter& printer = app_->printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((dir_.path() / "preview.pdf").string()));
    printer.setResolution(150);
    PainterWarnings warnings;
    QImage shown;
    QRect printable;
    QTimer::singleShot(0, [&] {
        CIVPrintPreviewDlg* preview = nullptr;
        const RejectOnExit<CIVPrintPreviewDlg> close(&preview);
        preview = ModalUp<CIVPrintPreviewDlg>();
        ASSERT_NE(preview, nullptr);
        for (uint32_t page = 2; page <= 5; ++page) {
            preview->OnNextPage();
            spin_until([&] { return preview->page() == page && preview->canvas()->isVisible(); });
        }
        ASSERT_TRUE(spin_until([&] { return !boxes.shown.isEmpty() && QApplication::activeModalWidget() == preview; }));
        spin(50);
        // What the window's painting left on the screen, not a fresh paint of the canvas.
        shown = preview->screen()->grabWindow(preview->winId()).toImage();
        const QWidget* canvas = preview->canvas();
        const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
        const QRectF area = printer.pageRect(QPrinter::DevicePixel);
        const double scale =
            std::min((canvas->width() - 20) / paper.width(), (canvas->height() - 20) / paper.height());
        const QPointF corner = QPointF(canvas->mapTo(preview, QPoint(0, 0))) +
                               QPointF((canvas->width() - paper.width() * scale) / 2,
                                       (canvas->height() - paper.height() * scale) / 2);
        printable = QRectF(corner + (area.topLeft() - paper.topLeft()) * scale, area.size() * scale)
                        .toRect()
                        .adjusted(2, 2, -2, -2);
    });
    frame()->commands().Execute(ID_FILE_PRINT_PREVIEW);
    app_->reporter().set_prompter(&prompter_);
    ASSERT_FALSE(shown.isNull());
    int ink = 0;
    for (int y = printable.top(); y <= printable.bottom(); ++y)
        for (int x = printable.left(); x <= printable.right(); ++x)
            ink += qGray(shown.pixel(x, y)) < 128;
    EXPECT_GT(ink, 100) << "the page's framed message, not a blank sheet";
    EXPECT_EQ(boxes.shown, QStringList{CIVStatusReporter::MessageFor(ZOTIF_DAMAGED_DATA)});
    EXPECT_TRUE(warnings.seen.isEmpty()) << warnings.seen.join(u'\n').toStdString();
}

// How the user reaches a page that cannot be read: End to the last page, whose strip lies wholly past
// the end of the cut file; Page Down from page 4, and Go To from page 1, to page 5, whose strip is cut.
enum class Route { end_key, page_down, go_to };

struct CutPageRow {
    const char* name;
    CIVLanguage language;
    Route route;
};

const CutPageRow kCutPageRows[] = {
    {"End, English", CIVLanguage::english, Route::end_key},
    {"Page Down, English", CIVLanguage::english, Route::page_down},
    {"Go To, English", CIVLanguage::english, Route::go_to},
    {"End, Japanese", CIVLanguage::japanese, Route::end_key},
    {"Page Down, Japanese", CIVLanguage::japanese, Route::page_down},
    {"Go To, Japanese", CIVLanguage::japanese, Route::go_to},
};

// The cut document's first page that cannot be read: its strip runs from 962,240 to 1,202,240.
constexpr uint32_t kFirstCutPage = 5;

class CutPageTest : public DamagedPageTest {
protected:
    void TearDown() override
    {
        DamagedPageTest::TearDown();
        CIVStringTable::SetLanguage(CIVLanguage::english);
    }

    // Where `route` leads to from page 1.
    uint32_t Target(Route route)
    {
        return route == Route::end_key ? document()->page_count() : kFirstCutPage;
    }

    // The readable page the route starts from, as the user gets there.
    void GoToStart(Route route)
    {
        if (route == Route::page_down)
            for (uint32_t page = 2; page < kFirstCutPage; ++page)
                Press(Qt::Key_PageDown, page);
    }

    // Takes `route`; the target page's box opens on the way.
    void Reach(Route route)
    {
        const uint32_t target = Target(route);
        switch (route) {
        case Route::end_key: QTest::keyClick(frame()->image_view(), Qt::Key_End); break;
        case Route::page_down: QTest::keyClick(frame()->image_view(), Qt::Key_PageDown); break;
        case Route::go_to:
            QTimer::singleShot(0, [&] {
                CIVGotoDlg* dialog = nullptr;
                const RejectOnExit<CIVGotoDlg> close(&dialog);
                dialog = ModalUp<CIVGotoDlg>();
                ASSERT_NE(dialog, nullptr);
                dialog->edit()->setText(QString::number(target));
                static_cast<QDialog*>(dialog)->accept();
            });
            frame()->commands().Execute(ID_PAGE_GOTO);
            break;
        }
        ASSERT_TRUE(WaitForDisplay(target));
    }

    // The page view as the window last painted it (not a fresh paint of it).
    QImage PaintedView()
    {
        const QImage window = frame()->screen()->grabWindow(frame()->winId()).toImage();
        const QWidget* viewport = frame()->image_view()->viewport();
        return window.copy(QRect(viewport->mapTo(frame(), QPoint(0, 0)), viewport->size()));
    }

    // The view shows the page's frame from its corner on, marked across the part in sight as the print
    // preview marks a page it cannot render (the frame's 1-pixel edge aside), and nothing of the
    // rendered page before it: no pixel of that page's black square in the corner, where the frame's
    // own lines may pass.
    void ExpectMarked(const QImage& shown, const char* when)
    {
        SCOPED_TRACE(when);
        ASSERT_FALSE(shown.isNull());
        const CImageViewerView* view = frame()->image_view();
        ASSERT_EQ(QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()),
                  QPoint(CImageViewerView::kPageOrigin, CImageViewerView::kPageOrigin));
        const QRect page = QRect(QPoint(0, 0), QSize(static_cast<int>(document()->page_width()),
                                                     static_cast<int>(document()->page_height())))
                               .intersected(shown.rect());
        QImage expected(shown.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.setFont(view->viewport()->font());
            IVDrawFailedPage(painter, page, expected.rect(), ZOTIF_DAMAGED_DATA);
        }
        int square = 0;
        for (int y = 1; y < kSquare; ++y)
            for (int x = 1; x < kSquare; ++x)
                square += gray(shown.pixel(x, y)) < 128 && gray(expected.pixel(x, y)) >= 128;
        EXPECT_EQ(square, 0) << "the page shown before";
        int ink = 0;
        int differing = 0;
        for (int y = page.top() + 1; y < page.bottom(); ++y)
            for (int x = page.left() + 1; x < page.right(); ++x) {
                ink += gray(expected.pixel(x, y)) < 128;
                differing += std::abs(gray(shown.pixel(x, y)) - gray(expected.pixel(x, y))) > 64;
            }
        EXPECT_GT(ink, 200) << "the message holds text";
        EXPECT_EQ(differing, 0) << "the framed message, as the print preview draws it";
    }
};

// A 12-page bilevel document cut at 1,000,000 bytes, shown at 100 %: while the box that names the
// cause of a page that cannot be read is up, the view already shows that page's framed message and
// nothing of the page shown before it, under "Page N of 12"; after OK the message stays in its place.
TEST_F(CutPageTest, APageThatCannotBeReadShowsItsFramedMessageInThePagesPlace)
{
    for (const CutPageRow& row : kCutPageRows) {
        SCOPED_TRACE(row.name);
        CIVStringTable::SetLanguage(row.language);
        prompter_.shown.clear();
        Start(false);
        Open(MakeCutDocument());
        GoToStart(row.route);
        ASSERT_TRUE(prompter_.shown.isEmpty()) << Shown();
        const QString status = CIVStringTable::Load(231).arg(QString::number(Target(row.route)),
                                                             QString::number(document()->page_count()));
        ClosingBoxPrompter boxes;
        QImage while_up;
        QString status_while_up;
        boxes.while_up = [&] {
            while_up = PaintedView();
            status_while_up = frame()->page_pane()->text();
        };
        app_->reporter().set_prompter(&boxes);
        Reach(row.route);
        app_->reporter().set_prompter(&prompter_);
        ASSERT_EQ(boxes.shown, QStringList{CIVStatusReporter::MessageFor(ZOTIF_DAMAGED_DATA)});
        EXPECT_TRUE(document()->shows_failed_page());
        ExpectMarked(while_up, "while the box is up");
        EXPECT_EQ(status_while_up.toStdString(), status.toStdString());
        spin(50);
        ExpectMarked(PaintedView(), "after OK");
        EXPECT_EQ(frame()->page_pane()->text().toStdString(), status.toStdString());
        EXPECT_TRUE(prompter_.shown.isEmpty()) << Shown();
        Stop();
    }
}

// Only a failure while the open file itself is gone closes the document.
TEST_F(DamagedPageTest, FailureAfterTheFileIsGoneClosesTheDocument)
{
    Start(false);
    const std::string path = MakeFile("gone.tif", {QStringLiteral("--unsupported-page"), QStringLiteral("2")});
    Open(path);
    std::filesystem::remove(path);
    QTest::keyClick(frame()->image_view(), Qt::Key_PageDown);
    ASSERT_TRUE(spin_until([&] { return !document()->is_open(); })) << Shown();
    EXPECT_EQ(document()->title(), QStringLiteral("Untitled"));
    EXPECT_EQ(prompter_.shown.size(), 1) << Shown();
}

TEST_F(DamagedPageTest, RotationAfterASaveAsksForTheTileAgainAndTheSizePaneIsFilled)
{
    Start(true);
    const std::string path = MakeFile("turn.tif", {});
    Open(path);
    Press(Qt::Key_PageDown, 2);
    Press(Qt::Key_PageDown, 3);
    ASSERT_TRUE(spin_until([&] { return TileFilled(3); }));
    app_->settings().Unit = 2;

    // Turned right: the square goes to the top-right corner of a 128 x 96 thumbnail at (0, 16).
    const auto square_top_right = [&] {
        const QImage tile = Tile(3);
        return !tile.isNull() && std::abs(gray(tile.pixel(128 - 5, 16 + 5)) - square_shade(3)) <= 3 &&
               gray(tile.pixel(5, 16 + 5)) == 255;
    };
    frame()->commands().Execute(ID_ROTATE_RIGHT);
    ASSERT_TRUE(WaitForDisplay(3));
    ASSERT_TRUE(spin_until(square_top_right));

    frame()->commands().Execute(ID_FILE_SAVE);
    ASSERT_FALSE(document()->rotations_unsaved()) << Shown();
    EXPECT_EQ(document()->rotation(3), 0u);
    // The save dropped the cached attributes; the pane is filled again once the page's arrive.
    EXPECT_TRUE(spin_until([&] { return !frame()->AttributePaneText().isEmpty(); }))
        << "the current page's size after the save";
    spin(30);
    EXPECT_EQ(frame()->attribute_pane()->text().toStdString(), "Image Size 320 x 240 pixel");

    // Turned right once more, now from the saved turn: upside down, the square at the bottom right of
    // a 96 x 128 thumbnail at (16, 0).
    frame()->commands().Execute(ID_ROTATE_RIGHT);
    ASSERT_TRUE(WaitForDisplay(3));
    EXPECT_TRUE(spin_until([&] {
        const QImage tile = Tile(3);
        return !tile.isNull() && std::abs(gray(tile.pixel(16 + 96 - 5, 128 - 5)) - square_shade(3)) <= 3 &&
               gray(tile.pixel(16 + 5, 5)) == 255;
    })) << "the tile was asked for again with the new rotation";
    const QImage screen = Screen();
    EXPECT_NEAR(gray(screen.pixel(kPageWidth - 10, kPageHeight - 10)), square_shade(3), 2) << "the view turned";
    EXPECT_TRUE(prompter_.shown.isEmpty()) << Shown();
}

}  // namespace
}  // namespace zot::test
