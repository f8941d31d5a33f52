// quillon's document over the real libzot.so on the generated sample: open, page image installed,
// attributes, rotate, save, reopen.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>

#include <chrono>

#include "image_viewer_doc.h"
#include "platform/completion_dispatcher.h"
#include "platform/library_binding.h"
#include "preview_renderer.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "special_files.h"
#include "watchdog.h"

namespace zot::test {
namespace {

// The real libzot.so's exports.
class RealLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT_TRUE here is fatal: if binding fails, googletest skips the test body, so no test
        // runs on an unbound table.
        std::string problem;
        ASSERT_TRUE(CIVBindLibrary(ZOT_LIBRARY_PATH, &exports, &problem)) << problem;
    }

    // The documents and the renderer are given this table's address; as a fixture member it
    // outlives every local of a test body.
    CIVExports exports;
};

TEST_F(RealLibrary, OpenShowRotateSaveReopen)
{
    TempDir dir;
    const std::string sample = (dir.path() / "sample.tif").string();
    // execute() blocks until the maker exits and returns its exit code, or a negative value if it
    // crashed or could not start, so 0 means the sample was written.
    ASSERT_EQ(QProcess::execute(QStringLiteral(SAMPLE_MAKER), {QString::fromStdString(sample)}), 0);

    ScriptedPrompter prompter;
    CIVStatusReporter reporter(&prompter);
    CIVSettings settings;
    // Declared outside both blocks because it serves two documents in turn: each block points it
    // at its own document and clears it before that document is destroyed.
    CompletionReceiver receiver;
    {
        CImageViewerDoc document(&exports, &CIVCompletionDispatcher::instance(), &reporter, settings);
        receiver.document = &document;
        // Both spies are connected before the open, so a signal sent early is still counted.
        QSignalSpy installed(&document, &CImageViewerDoc::pageImageInstalled);
        QSignalSpy attributes(&document, &CImageViewerDoc::attributesArrived);

        ASSERT_TRUE(document.OnOpenDocument(QString::fromStdString(sample))) << prompter.shown.join(u'\n').toStdString();
        EXPECT_EQ(document.page_count(), 3u);
        ASSERT_EQ(document.GoToPage(1), ZOTIF_OK);
        // The image arrives through the event loop after GoToPage has returned, so page_image() is
        // read only once the signal has come.
        ASSERT_TRUE(spin_until([&] { return installed.count() == 1; })) << prompter.shown.join(u'\n').toStdString();
        const QImage page = document.page_image();
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(page.size(), QSize(850, 1100)) << "scale 1.0 of a square-pixel page";
        EXPECT_EQ(QColor(page.pixel(5, 5)).lightness(), 0) << "the black border";
        EXPECT_EQ(QColor(page.pixel(400, 600)).lightness(), 255);

        document.RequestPageExtras(3);
        ASSERT_TRUE(spin_until([&] { return attributes.count() == 1; }));
        // Zeroed first, so a field the call leaves unfilled fails the comparisons below.
        CIVPageAttributes third{};
        ASSERT_EQ(document.image_file().GetPageAttributes(3, 0, &third), ZOTIF_OK);
        EXPECT_EQ(third.width, 850u);
        EXPECT_EQ(third.height, 1100u);
        EXPECT_EQ(third.x_resolution, 100u);
        EXPECT_STREQ(third.software, "quillon sample maker");

        // Pages 1 and 3 get different turns and page 2 none, so a save that applied one rotation
        // to the whole file would show up.
        document.SetPageRotation(1, 90);
        document.SetPageRotation(3, 270);
        // Stands in for the file dialog: it fills in the name, and true means the user accepted.
        document.save_as_dialog = [&](QString* name) {
            *name = QString::fromStdString((dir.path() / "rotated.tif").string());
            return true;
        };
        ASSERT_TRUE(document.OnFileSaveAs()) << prompter.shown.join(u'\n').toStdString();
        receiver.document = nullptr;
    }
    {
        // A new document knows nothing of the rotations set above, so any turn it shows was read
        // from the saved file.
        CImageViewerDoc reopened(&exports, &CIVCompletionDispatcher::instance(), &reporter, settings);
        receiver.document = &reopened;
        QSignalSpy installed(&reopened, &CImageViewerDoc::pageImageInstalled);
        ASSERT_TRUE(reopened.OnOpenDocument(QString::fromStdString((dir.path() / "rotated.tif").string())));
        EXPECT_EQ(reopened.page_count(), 3u);
        ASSERT_EQ(reopened.GoToPage(1), ZOTIF_OK);
        ASSERT_TRUE(spin_until([&] { return installed.count() == 1; }));
        // A quarter turn swaps the sides: 850 x 1100 becomes 1100 x 850.
        EXPECT_EQ(reopened.page_image().size(), QSize(1100, 850)) << "the saved orientation turns page 1";
        receiver.document = nullptr;
    }
    QProcess tiffinfo;
    tiffinfo.start(QStringLiteral("tiffinfo"), {QString::fromStdString((dir.path() / "rotated.tif").string())});
    // False when tiffinfo is not installed or takes over 10 seconds; the orientation checks are
    // then skipped and the test rests on the reopened document.
    if (tiffinfo.waitForFinished(10000)) {
        const QString info = QString::fromUtf8(tiffinfo.readAllStandardOutput());
        // One line per page, so the unturned page 2 must carry the tag too.
        EXPECT_EQ(info.count(QStringLiteral("Orientation")), 3);
        EXPECT_TRUE(info.contains(QStringLiteral("row 0 rhs, col 0 top"))) << "6 for page 1 at 90 degrees";
        EXPECT_TRUE(info.contains(QStringLiteral("row 0 lhs, col 0 bottom"))) << "8 for page 3 at 270 degrees";
    }
}

// The preview's renderer hands a path straight to the library: a pipe, socket, device or folder comes
// back at once as "nothing to show".
TEST_F(RealLibrary, PreviewOfWhatIsNotARegularFileComesBackEmptyAtOnce)
{
    SpecialFiles special;
    ASSERT_TRUE(special.complete());
    // Also over the renderer's end, which waits for a preview still being rendered.
    Watchdog watchdog(std::chrono::seconds(20), "previewing a pipe, socket, device or folder");
    // Locals are destroyed in reverse order, so the renderer, declared after the watchdog, ends
    // while the watchdog is still running.
    CIVPreviewRenderer renderer(&exports);
    for (const auto& entry : special.entries()) {
        SCOPED_TRACE(entry.what);
        // A new spy for each entry starts its count at 0, and it is connected before Render so
        // that a quick answer is not missed.
        QSignalSpy rendered(&renderer, &CIVPreviewRenderer::rendered);
        const uint64_t number = renderer.Render(QString::fromStdString(entry.path), QSize(150, 150));
        ASSERT_TRUE(spin_until([&] { return rendered.count() == 1; }, 5000));
        // The renderer is shared by all entries; matching the number proves this answer belongs to
        // this request and is not a late one from the entry before.
        EXPECT_EQ(rendered.at(0).at(0).toULongLong(), number);
        EXPECT_TRUE(rendered.at(0).at(1).value<QImage>().isNull());
    }
}

}  // namespace
}  // namespace zot::test
