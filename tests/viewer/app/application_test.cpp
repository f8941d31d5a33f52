// Start-up of the application over the fake library: command line and print mode, completions that
// arrive before the window, the library binding, and the quillon binary's loading of the library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <chrono>

#include "image_viewer_app.h"
#include "main_frame.h"
#include "platform/bmp_image.h"
#include "platform/completion_dispatcher.h"
#include "platform/string_table.h"
#include "support/fake_library.h"
#include "support/pdf_tools.h"
#include "support/profile_paths.h"
#include "support/qt_helpers.h"
#include "support/standard_error.h"
#include "support/temp_dir.h"
#include "special_files.h"
#include "watchdog.h"

namespace zot::test {
namespace {

// The application under test is a local of each test body, so it is destroyed before these
// members; it is given pointers to the prompter and to the library's exports, and both must
// outlive it.
class ApplicationTest : public ::testing::Test {
protected:
    // The settings and the recent list live under the test's own temporary directory. Two calls in
    // one test name the same files, so a second reader finds what an application wrote there, and
    // no test meets another's list.
    CIVProfilePaths Paths() const { return ProfilePathsIn(dir.path()); }

    TempDir dir;
    FakeLibrary library;
    ScriptedPrompter prompter;
};

TEST(CommandLine, OnlyTheExactPrintTokensAreFlags)
{
    // A print flag is a whole argument equal to p after a slash or a dash, in either case and at
    // any position; the file is the first argument that is not one. So {"-print", "b.tif"} gives
    // print false and the file "-print", with b.tif left out, and a path that merely starts with
    // /p stays a path.
    const struct {
        QStringList arguments;
        bool print;
        const char* file;
    } cases[] = {
        {{}, false, ""},
        {{"a.tif"}, false, "a.tif"},
        {{"/p", "a.tif"}, true, "a.tif"},
        {{"a.tif", "-P"}, true, "a.tif"},
        {{"/P"}, true, ""},
        {{"/pictures/a.tif"}, false, "/pictures/a.tif"},
        {{"/p/a.tif"}, false, "/p/a.tif"},
        {{"-print", "b.tif"}, false, "-print"},
    };
    for (const auto& c : cases) {
        const CIVCommandLine line = CIVCommandLine::Parse(c.arguments);
        EXPECT_EQ(line.print, c.print) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(line.file.toStdString(), c.file) << c.arguments.join(u' ').toStdString();
    }
}

TEST_F(ApplicationTest, FileOnTheCommandLineOpensShowsItsFirstPageAndEntersTheRecentList)
{
    const std::string file = dir.file("a.tif");
    CImageViewerApp app(library.exports(), QString(), &prompter, Paths());
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(file)}));
    EXPECT_TRUE(app.main_frame()->isVisible());
    EXPECT_EQ(app.recent_files().entries(), QStringList{QString::fromStdString(file)});
    ASSERT_TRUE(spin_until([&] { return !app.document()->page_image().isNull(); }));
    EXPECT_TRUE(app.main_frame()->windowTitle().startsWith(QStringLiteral("a.tif - Quillon")));
    EXPECT_TRUE(prompter.shown.isEmpty());
    app.main_frame()->close();
}

TEST_F(ApplicationTest, SaveAsPutsTheNewNameFirstInTheRecentList)
{
    const std::string file = dir.file("a.tif");
    const std::string other = dir.file("b.tif");
    const std::string saved = (dir.path() / "saved.tif").string();
    {
        // The inner block ends the application's life before the list is read back below, so what
        // is found there can only come from the file it wrote.
        CImageViewerApp app(library.exports(), QString(), &prompter, Paths());
        ASSERT_TRUE(app.InitInstance({QString::fromStdString(other)}));
        ASSERT_TRUE(app.OpenDocumentFile(QString::fromStdString(file)));
        QSignalSpy changed(&app, &CImageViewerApp::recentFilesChanged);
        app.document()->save_as_dialog = [&](QString* name) {
            *name = QString::fromStdString(saved);
            return true;
        };
        ASSERT_TRUE(app.document()->OnFileSaveAs());
        EXPECT_EQ(app.recent_files().entries(),
                  (QStringList{QString::fromStdString(saved), QString::fromStdString(file),
                               QString::fromStdString(other)}));
        EXPECT_EQ(changed.count(), 1) << "the File menu is told";
        app.main_frame()->close();
    }
    // The list is kept: the next start reads it so.
    CIVRecentFileList kept(Paths().recent_files);
    kept.Load();
    ASSERT_FALSE(kept.entries().isEmpty());
    EXPECT_EQ(kept.entries().first().toStdString(), saved);
}

TEST_F(ApplicationTest, MissingFileStartsAnEmptyViewerWith1001)
{
    CImageViewerApp app(library.exports(), QString(), &prompter, Paths());
    // A file that cannot be opened does not stop an interactive start: InitInstance still returns
    // true and the window comes up without a document. A print run given the same path returns
    // false instead, as a later test shows.
    ASSERT_TRUE(app.InitInstance({QStringLiteral("/nonexistent/quillon.tif")}));
    EXPECT_FALSE(app.document()->is_open());
    EXPECT_TRUE(app.main_frame()->isVisible());
    EXPECT_EQ(prompter.shown, QStringList{QStringLiteral("The selected file does not exist.")});
    app.main_frame()->close();
}

// The command line, drops, the recent list and File Open all come through OpenDocumentFile.
TEST_F(ApplicationTest, APipeSocketDeviceOrFolderIsRefusedAtOnceAndTheOpenDocumentKept)
{
    SpecialFiles special;
    ASSERT_TRUE(special.complete());
    const std::string file = dir.file("a.tif");
    CImageViewerApp app(library.exports(), QString(), &prompter, Paths());
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(file)}));
    ASSERT_TRUE(app.document()->is_open());
    // The first page's requests are answered before the count is taken: they are no refusal's doing.
    ASSERT_TRUE(spin_until([&] { return app.document()->image_file().queue().size() == 0; }));
    // Despite its name this counts every library call so far, not just opens, so a refused path
    // that caused a close or a page request would show up as well.
    const std::size_t opens = library.calls().size();
    for (const auto& entry : special.entries()) {
        SCOPED_TRACE(entry.what);
        // Opening a named pipe for reading blocks until a writer comes, so code that simply opened
        // the path would hang here. The watchdog is made anew in each round, which gives each
        // entry its own ten seconds.
        Watchdog watchdog(std::chrono::seconds(10), "opening " + entry.path);
        prompter.shown.clear();
        app.recent_files().Add(QString::fromStdString(entry.path));
        EXPECT_FALSE(app.OpenDocumentFile(QString::fromStdString(entry.path)));
        EXPECT_EQ(prompter.shown, QStringList{QStringLiteral("This application cannot open the selected file.")});
        EXPECT_EQ(app.recent_files().entries(), QStringList{QString::fromStdString(file)}) << "taken off the list";
        EXPECT_TRUE(app.document()->is_open());
        spin(10);  // idle: the next refusal is said again
    }
    EXPECT_EQ(library.calls().size(), opens) << "nothing reached the library";
    app.main_frame()->close();
}

TEST_F(ApplicationTest, APipeOnTheCommandLineStartsAnEmptyViewer)
{
    SpecialFiles special;
    ASSERT_TRUE(special.complete());
    Watchdog watchdog(std::chrono::seconds(10), "starting on a named pipe");
    CImageViewerApp app(library.exports(), QString(), &prompter, Paths());
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(special.entries().front().path)}));
    EXPECT_FALSE(app.document()->is_open());
    EXPECT_TRUE(app.main_frame()->isVisible());
    EXPECT_EQ(prompter.shown, QStringList{QStringLiteral("This application cannot open the selected file.")});
    EXPECT_TRUE(library.calls().empty());
    app.main_frame()->close();
}

// A print run started on a file that cannot be opened (from a file manager, say, where nobody reads
// standard error) shows why in a message box of the viewer's language, as well as on standard error, and
// ends failed without showing the main window.
TEST_F(ApplicationTest, PrintRunWhoseFileCannotBeOpenedShowsWhyInABoxAndEndsFailed)
{
    SpecialFiles special;
    ASSERT_TRUE(special.complete());
    // open_result is what the fake library answers, code is what the run must report. Where the
    // two differ, for the missing file and the pipe, the library would have accepted the file, so
    // the refusal has to come from the viewer's own look at the path. The text file is the row in
    // which the library itself says no.
    const struct {
        const char* name;
        std::string file;
        ZOTIFResult open_result;
        ZOTIFResult code;
    } rows[] = {
        {"missing", "/nonexistent/quillon.tif", ZOTIF_OK, ZOTIF_FILE_MISSING},
        {"not a file the library reads", dir.file("text.tif", "hello"), ZOTIF_UNKNOWN_FORMAT, ZOTIF_UNKNOWN_FORMAT},
        {"a named pipe", special.entries().front().path, ZOTIF_OK, ZOTIF_CANNOT_OPEN},
    };
    // Counts the rows that ran to their end, 2 languages x 3 rows = 6; without it, loops that ran
    // no row would pass.
    int checked = 0;
    for (const CIVLanguage language : {CIVLanguage::english, CIVLanguage::japanese}) {
        CIVStringTable::SetLanguage(language);
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (language == CIVLanguage::japanese ? ", ja" : ", en"));
            prompter.shown.clear();
            library.open_result = row.open_result;
            CImageViewerApp app(library.exports(), QString(), &prompter, Paths());
            app.end_run = [] {};
            StandardErrorCapture error;
            EXPECT_FALSE(app.InitInstance({QStringLiteral("/p"), QString::fromStdString(row.file)}));
            for (QWidget* window : QApplication::topLevelWidgets())
                EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
            const QString message = CIVStatusReporter::MessageFor(row.code);
            EXPECT_EQ(prompter.shown.join(u'|').toStdString(), message.toStdString()) << "one box";
            EXPECT_EQ(error.text().toStdString(),
                      (CIVStringTable::Load(10001) + QStringLiteral(": ") + message + u'\n').toStdString());
            ++checked;
        }
    }
    CIVStringTable::SetLanguage(CIVLanguage::english);
    library.open_result = ZOTIF_OK;
    EXPECT_EQ(checked, 6);
}

TEST_F(ApplicationTest, PrintRunPrintsAPageThatFailsAsItsMessageAndTheOthersAndEndsFailed)
{
    // Each page that fails, the first included (before printing began), keeps its sheet (its
    // message); the others print, nothing waits for a person and the run ends with status 1.
    for (uint32_t unreadable : {2u, 1u}) {
        SCOPED_TRACE(unreadable);
        // Page 2 fails only in the print loop; page 1 already on the screen, before printing began.
        const bool only_in_print_loop = unreadable == 2;
        library.unreadable_page = unreadable;
        const QString pdf = QString::fromStdString((dir.path() / "printed.pdf").string());
        // The second round would otherwise find the first round's file and count its three sheets,
        // even if it printed nothing itself.
        QFile::remove(pdf);
        const ScopedEnvironment print_to_pdf("QUILLON_PRINT_TO_PDF", pdf);
        CImageViewerApp app(library.exports(), QString(), &prompter, Paths());
        int ended = 0;
        app.end_run = [&] { ++ended; };
        StandardErrorCapture error;
        WindowWatch windows;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("/p"), QString::fromStdString(dir.file("a.tif"))}));
        ASSERT_TRUE(spin_until([&] { return ended > 0; }));
        // The wait above ends at the first call of the hook; this extra time lets a second call
        // arrive, which the count of exactly 1 would then reveal.
        spin(50);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(app.exit_code(), 1);
        EXPECT_TRUE(windows.seen.isEmpty()) << windows.seen.join(u' ').toStdString();
        EXPECT_TRUE(prompter.shown.isEmpty()) << prompter.shown.join(u'\n').toStdString();
        const QString text = error.text();
        EXPECT_TRUE(text.contains(QStringLiteral(
            "Quillon: This application cannot open the selected file. Cause: Unknown image format.\n")))
            << text.toStdString();
        // Reads as: if the failure comes only in the print loop, the document must be open. For
        // page 1 both outcomes are accepted here, and the checks below run only for an open
        // document.
        EXPECT_TRUE(!only_in_print_loop || app.document()->is_open());
        if (app.document()->is_open()) {
            // With the document open after its page failed, the run prints the others.
            EXPECT_TRUE(text.contains(QStringLiteral("Printing a.tif: Page 3 of 3\n"))) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QStringLiteral("Pages not printed: %1\n").arg(unreadable))) << text.toStdString();
            EXPECT_EQ(PdfPageCount(pdf), 3) << "a sheet per page";
        }
    }
}

TEST_F(ApplicationTest, PrintRunPrintsOnTheFirstPageImageOnlyAndEnds)
{
    CImageViewerApp app(library.exports(), QString(), &prompter, Paths());
    int printed = 0;
    int ended = 0;
    uint32_t mode_while_printing = 0;
    app.end_run = [&] { ++ended; };
    // Takes the place of real printing and notes the run mode from inside the call, while the
    // print is still under way.
    app.print_document = [&](CImageViewerDoc&) {
        ++printed;
        mode_while_printing = app.run_mode();
        return true;
    };
    ASSERT_TRUE(app.InitInstance({QStringLiteral("-p"), QString::fromStdString(dir.file("a.tif"))}));
    // InitInstance only arranges the print: the mode stays pending until the event loop delivers
    // the first page's image.
    EXPECT_EQ(app.run_mode(), uint32_t(IVRUN_PRINT_PENDING));
    EXPECT_FALSE(app.main_frame()->isVisible());
    ASSERT_TRUE(spin_until([&] { return printed == 1; }));
    EXPECT_EQ(mode_while_printing, uint32_t(IVRUN_PRINTING));
    // Brings a second page image while the application still lives. If any arriving image started
    // a print, the count would reach 2 within the 100 ms.
    app.document()->GoToPage(2);
    spin(100);
    EXPECT_EQ(printed, 1) << "a later page image does not print again";
    EXPECT_EQ(ended, 1);
}

TEST_F(ApplicationTest, CompletionsBeforeTheWindowAreDeliveredOnceAfterIt)
{
    CImageViewerApp app(library.exports(), QString(), &prompter, Paths());
    QSignalSpy routed(&app, &CImageViewerApp::completionRouted);
    QCoreApplication::postEvent(&app, new CIVReqFinishedEvent(42, IVNOTIFY_IMAGE));
    // The upper 16 bits of the kind tell whose completion it is: zero for the document's engine,
    // as in the event before, and 1 here for another. The low part is the same, so a receiver that
    // looked at it alone would route both.
    QCoreApplication::postEvent(&app, new CIVReqFinishedEvent(43, (1u << 16) | IVNOTIFY_IMAGE));
    spin(20);
    // The loop has run and the events have been posted to the application, yet they are held back
    // because there is no main window.
    EXPECT_EQ(routed.count(), 0);
    ASSERT_TRUE(app.InitInstance({}));
    spin(20);
    ASSERT_EQ(routed.count(), 1) << "once, and only the document engine's completion";
    EXPECT_EQ(routed.at(0).at(0).toUInt(), 42u);
    app.main_frame()->close();
}

TEST_F(ApplicationTest, BurstOfEqualFailuresShowsOneBoxUntilIdle)
{
    CImageViewerApp app(library.exports(), QString(), &prompter, Paths());
    ASSERT_TRUE(app.InitInstance({}));
    // There is no return to the event loop between the two calls, so the second equal report
    // counts as the same burst and shows no box.
    app.reporter().Report(9);
    app.reporter().Report(9);
    EXPECT_EQ(prompter.shown.size(), 1);
    spin(20);
    app.reporter().Report(9);
    EXPECT_EQ(prompter.shown.size(), 2) << "the application was idle in between";
    app.main_frame()->close();
}

TEST_F(ApplicationTest, MissingLibraryIsSaidOnceAndRequestsFail)
{
    // No exports, and the loader's reason as text. The start goes on regardless: the first box
    // gives that reason, the second is the answer to the open request for a.tif, which fails with
    // no library behind it.
    CImageViewerApp app(nullptr, QStringLiteral("libzot.so: cannot open shared object file"), &prompter, Paths());
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(dir.file("a.tif"))}));
    ASSERT_EQ(prompter.shown.size(), 2);
    EXPECT_TRUE(prompter.shown[0].contains(QStringLiteral("libzot.so: cannot open")));
    EXPECT_EQ(prompter.shown[1], QStringLiteral("Unknown error."));
    EXPECT_FALSE(app.document()->is_open());
    app.main_frame()->close();
}

TEST(LibraryBinding, BindsAllSixExportsOrSaysWhichIsMissing)
{
    // The same two variables go through the three calls, so the check after the second call also
    // shows that a failed binding leaves no complete set behind from the successful one.
    CIVExports exports;
    std::string problem;
    EXPECT_TRUE(CIVBindLibrary(FAKE_ZOT_PATH, &exports, &problem)) << problem;
    EXPECT_TRUE(exports.complete());

    EXPECT_FALSE(CIVBindLibrary(FAKE_ZOT_INCOMPLETE_PATH, &exports, &problem));
    EXPECT_FALSE(exports.complete());
    EXPECT_NE(problem.find("ZOTIFThreadFileSave"), std::string::npos) << problem;

    EXPECT_FALSE(CIVBindLibrary("/nonexistent/libzot.so", &exports, &problem));
    EXPECT_FALSE(problem.empty());
}

TEST(QuillonBinary, FindsTheLibraryByNameThroughItsRunpathAndDoesNotLinkIt)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(QUILLON_PATH)});
    ASSERT_TRUE(readelf.waitForFinished(10000));
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    EXPECT_TRUE(dynamic.contains(QStringLiteral("RUNPATH")));
    // The loader replaces $ORIGIN with the directory of the binary. The bracket in the pattern
    // pins it as the first entry, so a library beside the binary is found before one in ../lib.
    EXPECT_TRUE(dynamic.contains(QStringLiteral("[$ORIGIN:$ORIGIN/../lib")));
    // readelf prints a NEEDED line for each library linked in. With none for this one, the binary
    // also starts where the library is absent.
    EXPECT_FALSE(dynamic.contains(QStringLiteral("libzot")));
}

TEST(QuillonBinary, PrintRunPrintsEveryPageAndEnds)
{
    TempDir dir;
    const QString pdf = QString::fromStdString((dir.path() / "printed.pdf").string());
    QProcess quillon;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLON_LIBRARY"), QStringLiteral(FAKE_ZOT_PATH));
    environment.insert(QStringLiteral("FAKE_ZOT_PAGES"), QStringLiteral("3"));
    environment.insert(QStringLiteral("QUILLON_PRINT_TO_PDF"), pdf);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Keeps the child away from the settings and the recent list of the user who runs the tests.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.path().string()));
    quillon.setProcessEnvironment(environment);
    quillon.start(QStringLiteral(QUILLON_PATH), {QStringLiteral("/p"), QString::fromStdString(dir.file("a.tif"))});
    ASSERT_TRUE(quillon.waitForFinished(20000));
    EXPECT_EQ(quillon.exitCode(), 0);
    const QString progress = QString::fromLocal8Bit(quillon.readAllStandardError());
    for (int page = 1; page <= 3; ++page)
        EXPECT_TRUE(progress.contains(QStringLiteral("Printing a.tif: Page %1 of 3\n").arg(page))) << progress.toStdString();
    EXPECT_EQ(PdfPageCount(pdf), 3);
    const std::vector<PdfImage> images = PdfImages(pdf);
    // Asserted because the loop below indexes the vector. It expects one image on each sheet, in
    // page order: images[0] on sheet 1 and so on.
    ASSERT_EQ(images.size(), 3u);
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(images[page - 1].page, page);
}

TEST(BmpImage, HeadersThatPromiseMoreThanTheBytesAreRefused)
{
    std::vector<uint8_t> bmp = MakeBmp(4, 2, 10, 20, 30);
    const uint32_t size = uint32_t(bmp.size());
    EXPECT_EQ(CIVImageFromBmp(bmp.data(), size).pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_TRUE(CIVImageFromBmp(bmp.data(), size - 1).isNull()) << "file size beyond the buffer";
    // A BMP starts with a 14-byte file header, so 20 bytes leave just six of the information
    // header.
    EXPECT_TRUE(CIVImageFromBmp(bmp.data(), 20).isNull()) << "no information header";
    EXPECT_TRUE(CIVImageFromBmp(nullptr, size).isNull());
    std::vector<uint8_t> tall = bmp;
    tall[22] = 200;  // height 200 rows in a file of two
    EXPECT_TRUE(CIVImageFromBmp(tall.data(), size).isNull());
    std::vector<uint8_t> offset = bmp;
    // The offset of the pixel bits is stored from byte 10 on, lowest byte first, so 0xFF in byte
    // 11 makes it at least 255 x 256 = 65280.
    offset[11] = 0xFF;  // pixel bits past the end
    EXPECT_TRUE(CIVImageFromBmp(offset.data(), size).isNull());
}

}  // namespace
}  // namespace zot::test
