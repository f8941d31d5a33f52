// The document over the fake library with real Qt completion events: page images installed, stale
// and superseded answers, the failure path, and saves that never lose the user's file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "image_viewer_doc.h"
#include "platform/completion_dispatcher.h"
#include "platform/file_system.h"
#include "platform/string_table.h"
#include "support/fake_library.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

// Binary, so the bytes are compared as they lie on the disk. A file that is gone or unreadable
// gives an empty text and no error, so a comparison with known bytes fails for it too.
std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Members are built from top to bottom and destroyed in reverse. The document comes last because
// it is given the library, the reporter and the settings declared above it, and so it goes first
// while they are still there.
class DocumentTest : public ::testing::Test {
protected:
    DocumentTest() { receiver.document = &document; }
    // The library may still hold a call when a test ends early; it is let go first, so that the
    // document's destruction has no held call to wait for. Then the receiver loses its pointer, so
    // a completion delivered later cannot reach a document that is being destroyed.
    ~DocumentTest() override
    {
        library.ReleaseAll();
        receiver.document = nullptr;
    }

    bool Open(const std::string& path)
    {
        return document.OnOpenDocument(QString::fromStdString(path));
    }

    // The fake library paints page 1 red, page 2 green and page 3 blue, so one pixel tells which
    // page is shown. Without an image the answer is 0, which no qRgb colour equals, since qRgb
    // sets the alpha to 255.
    QRgb CentrePixel() const
    {
        const QImage image = document.page_image();
        return image.isNull() ? 0 : image.pixel(1, 1);
    }

    TempDir dir;
    FakeLibrary library;
    ScriptedPrompter prompter;
    CIVStatusReporter reporter{&prompter};
    CIVSettings settings;
    CompletionReceiver receiver;
    CImageViewerDoc document{library.exports(), &CIVCompletionDispatcher::instance(), &reporter, settings};
};

TEST_F(DocumentTest, OpenedPageImageArrivesAsAnEventAndIsInstalled)
{
    QSignalSpy installed(&document, &CImageViewerDoc::pageImageInstalled);
    ASSERT_TRUE(Open(dir.file("a.tif")));
    EXPECT_EQ(document.page_count(), 3u);
    EXPECT_EQ(document.title(), QStringLiteral("a.tif"));
    ASSERT_EQ(document.GoToPage(1), ZOTIF_OK);
    ASSERT_TRUE(spin_until([&] { return installed.count() == 1; }));
    EXPECT_TRUE(installed.at(0).at(1).toBool()) << "the answer to the latest request";
    EXPECT_EQ(CentrePixel(), qRgb(255, 0, 0));
    EXPECT_EQ(document.page_width(), 8u) << "the stretch size of a scale request";

    ASSERT_EQ(document.GoToPage(2), ZOTIF_OK);
    ASSERT_TRUE(spin_until([&] { return installed.count() == 2; }));
    EXPECT_EQ(CentrePixel(), qRgb(0, 255, 0));
    EXPECT_EQ(library.live_images(), 1) << "the previous page image was freed";
}

TEST_F(DocumentTest, SupersededImageIsShownButOnlyTheLatestCountsAsCurrent)
{
    QSignalSpy installed(&document, &CImageViewerDoc::pageImageInstalled);
    ASSERT_TRUE(Open(dir.file("a.tif")));
    library.Hold();
    document.GoToPage(2);
    // Open was call 1, so call 2 is the request for page 2. Waiting for it makes sure that this
    // request is already inside the library, and not just queued, when page 3 is asked for; that
    // is what makes its answer a superseded one that still arrives.
    ASSERT_TRUE(library.WaitEntered(2));
    document.GoToPage(3);
    library.ReleaseAll();
    ASSERT_TRUE(spin_until([&] { return installed.count() == 2; }));
    EXPECT_FALSE(installed.at(0).at(1).toBool());
    EXPECT_TRUE(installed.at(1).at(1).toBool());
    EXPECT_EQ(CentrePixel(), qRgb(0, 0, 255));
}

TEST_F(DocumentTest, StaleAndPurgedCompletionsAreIgnoredSilently)
{
    ASSERT_TRUE(Open(dir.file("a.tif")));
    // The document has no open request with this id, so the completion stands for one that was
    // purged. It is answered with 0 for each kind and shows nothing.
    for (uint32_t kind : {IVNOTIFY_ATTRIBUTES, IVNOTIFY_THUMBNAIL, IVNOTIFY_IMAGE})
        EXPECT_EQ(document.OnReqFinished(99999, kind), 0);
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_TRUE(document.is_open());
}

// A page that fails is reported for that page; the file stays open, the tile becomes a placeholder and
// the page a frame marked with its message, and the next page that renders is shown as before. A 5
// from the library while the file is open is the page's own failure, not a file closed meanwhile.
TEST_F(DocumentTest, FailedCompletionsAreReportedOnceAndTheFileStaysOpen)
{
    for (ZOTIFResult code : {ZOTIF_DAMAGED_DATA, ZOTIF_CANNOT_OPEN, ZOTIF_ERROR}) {
        SCOPED_TRACE(code);
        prompter.shown.clear();
        // The reporter shows equal failures once until it is reset, so a round must not inherit
        // what an earlier one has reported.
        reporter.Reset();
        QSignalSpy closed(&document, &CImageViewerDoc::imageClosed);
        QSignalSpy tiles(&document, &CImageViewerDoc::thumbnailArrived);
        QSignalSpy installed(&document, &CImageViewerDoc::pageImageInstalled);
        // Opened while the library still succeeds; the failing results are set afterwards and so
        // apply to the page requests alone.
        ASSERT_TRUE(Open(dir.file("a.tif")));
        library.image_result = code;
        library.attributes_result = code;
        document.RequestPageExtras(1);
        document.RequestPageExtras(2);
        ASSERT_TRUE(spin_until([&] { return tiles.count() == 2; }));
        const QImage placeholder = tiles.at(0).at(1).value<QImage>();
        EXPECT_EQ(placeholder.size(), QSize(128, 128));
        EXPECT_EQ(placeholder.pixel(0, 0), qRgb(0xC0, 0xC0, 0xC0));
        EXPECT_EQ(placeholder.pixel(64, 64), qRgb(255, 255, 255)) << "an empty page on the grey";
        EXPECT_EQ(tiles.at(1).at(2).toString(), QStringLiteral("2/3"));

        ASSERT_EQ(document.GoToPage(2), ZOTIF_OK);
        ASSERT_TRUE(spin_until([&] { return installed.count() == 1; }));
        EXPECT_TRUE(installed.at(0).at(1).toBool());
        EXPECT_TRUE(document.shows_failed_page());
        EXPECT_EQ(document.page_failure(), code);
        EXPECT_EQ(document.page_bytes(), nullptr);
        EXPECT_GT(document.page_width(), 0u);
        // Time for late failures to arrive. The extras of two pages and one page image were asked
        // for while the library fails with the same code, and they must not add a second box.
        spin(100);
        EXPECT_EQ(prompter.shown, QStringList{CIVStatusReporter::MessageFor(code)}) << "one box for the burst";
        EXPECT_EQ(closed.count(), 0);
        EXPECT_TRUE(document.is_open());
        EXPECT_EQ(document.title(), QStringLiteral("a.tif"));
        EXPECT_EQ(library.live_images(), 0);

        library.image_result = ZOTIF_OK;
        library.attributes_result = ZOTIF_OK;
        ASSERT_EQ(document.GoToPage(3), ZOTIF_OK);
        ASSERT_TRUE(spin_until([&] { return installed.count() == 2; }));
        EXPECT_FALSE(document.shows_failed_page());
        EXPECT_EQ(CentrePixel(), qRgb(0, 0, 255));
        document.CloseImage();
    }
}

// The failed page's frame takes the page's size at the zoom it was asked at, when its attributes are known.
TEST_F(DocumentTest, FailedPageFrameHasThePagesDisplaySize)
{
    QSignalSpy installed(&document, &CImageViewerDoc::pageImageInstalled);
    ASSERT_TRUE(Open(dir.file("a.tif")));
    CIVPageAttributes attributes{};
    // Fetched on purpose before the page fails: the frame can take the page's size only when the
    // attributes are already known.
    ASSERT_EQ(document.image_file().GetPageAttributesSync(2, 90, &attributes), ZOTIF_OK);
    document.set_zoom(IVZOOM_PERCENT, 50);
    document.SetPageRotation(2, 90);
    library.image_result = ZOTIF_DAMAGED_DATA;
    ASSERT_EQ(document.GoToPage(2), ZOTIF_OK);
    ASSERT_TRUE(spin_until([&] { return installed.count() == 1; }));
    ASSERT_TRUE(document.shows_failed_page());
    // The page is 850 x 1100; the turn by 90 degrees swaps the sides, and the zoom halves them:
    // 1100 / 2 = 550 and 850 / 2 = 425.
    EXPECT_EQ(document.page_width(), 550u) << "1100 x 850 turned, at 50 %";
    EXPECT_EQ(document.page_height(), 425u);
}

// Only a failure while the open file itself is gone closes the document.
TEST_F(DocumentTest, FailedCompletionAfterTheFileIsGoneClosesIt)
{
    QSignalSpy closed(&document, &CImageViewerDoc::imageClosed);
    const std::string path = dir.file("a.tif");
    ASSERT_TRUE(Open(path));
    // The file goes after it was opened, so the failure that follows meets a path that no longer
    // exists. That is what separates this from the test with failing pages above, where the
    // document stays open.
    CIVRemoveFile(path);
    library.image_result = ZOTIF_DAMAGED_DATA;
    document.RequestPageExtras(1);
    document.RequestPageExtras(2);
    ASSERT_TRUE(spin_until([&] { return closed.count() == 1; }));
    spin(100);
    EXPECT_EQ(prompter.shown.size(), 1);
    EXPECT_FALSE(document.is_open());
    EXPECT_EQ(document.title(), QStringLiteral("Untitled"));
    EXPECT_EQ(library.live_images(), 0);
}

TEST_F(DocumentTest, ThumbnailBecomesAGreyTileWithItsCaption)
{
    QSignalSpy tiles(&document, &CImageViewerDoc::thumbnailArrived);
    ASSERT_TRUE(Open(dir.file("a.tif")));
    document.RequestPageExtras(2);
    ASSERT_TRUE(spin_until([&] { return tiles.count() == 1; }));
    EXPECT_EQ(tiles.at(0).at(0).toUInt(), 2u);
    const QImage tile = tiles.at(0).at(1).value<QImage>();
    EXPECT_EQ(tile.size(), QSize(128, 128));
    EXPECT_EQ(tile.pixel(0, 0), qRgb(0xC0, 0xC0, 0xC0));
    // 128 - 4 leaves 62 pixels on each side and 128 - 2 leaves 63 above and below, so the
    // thumbnail covers x 62 to 65 and y 63 to 64, and (63, 63) is inside.
    EXPECT_EQ(tile.pixel(63, 63), qRgb(0, 255, 0)) << "the 4 x 2 thumbnail sits in the middle";
    EXPECT_EQ(tiles.at(0).at(2).toString(), QStringLiteral("2/3"));
}

TEST_F(DocumentTest, OpeningAnotherFileDropsTheFirstFilesQueuedRequests)
{
    ASSERT_TRUE(Open(dir.file("a.tif")));
    library.Hold();
    document.RequestPageExtras(1);
    // Calls so far: the open, and now the attributes of page 1, held inside the library. The
    // thumbnail of page 1 and what is asked for pages 2 and 3 below are therefore still queued
    // when the other file is opened.
    ASSERT_TRUE(library.WaitEntered(2));
    document.RequestPageExtras(2);
    document.RequestPageExtras(3);
    // The open below first pauses the worker, which waits for the record inside the library.
    std::thread releaser([&] {
        // Long enough for the open below to be waiting already when the held call is let go;
        // without this second thread that open would wait for a release that never comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        library.ReleaseAll();
    });
    const std::string second = dir.file("b.tif");
    EXPECT_TRUE(Open(second));
    releaser.join();
    spin(100);
    const auto calls = library.calls();
    ASSERT_EQ(calls.size(), 4u) << "open, the one attribute request in the library, close, open";
    EXPECT_EQ(calls[2].kind, uint32_t(CIVREQ_CLOSE));
    EXPECT_EQ(library.live_images(), 0);
    EXPECT_TRUE(prompter.shown.isEmpty()) << "the late completion of the first file is ignored";
}

TEST_F(DocumentTest, FailedSaveAsNeverRemovesAFileThatWasThere)
{
    const std::string open_file = dir.file("a.tif", "original bytes");
    const std::string other = dir.file("other.tif", "someone else's");
    ASSERT_TRUE(Open(open_file));
    document.SetPageRotation(1, 90);
    library.save_result = ZOTIF_ERROR;
    // The fake library fails and still writes to the destination, as a save does that breaks off
    // halfway.
    library.save_writes_destination = true;
    // First over the open file itself, then over an unrelated file. Both were there before the
    // save, so neither may be removed when it fails.
    for (const std::string& target : {open_file, other}) {
        document.save_as_dialog = [&](QString* name) {
            *name = QString::fromStdString(target);
            return true;
        };
        EXPECT_FALSE(document.OnFileSaveAs());
        EXPECT_TRUE(CIVFileExists(target)) << target;
    }
    EXPECT_EQ(read(open_file), "original bytes");
    EXPECT_TRUE(document.rotations_unsaved()) << "a failed save keeps the rotations";

    // Only a name, no file yet. Since the save would be what created it, a leftover under this
    // name has to go, the opposite of the two cases above.
    const std::string fresh = (dir.path() / "new.tif").string();
    document.save_as_dialog = [&](QString* name) {
        *name = QString::fromStdString(fresh);
        return true;
    };
    EXPECT_FALSE(document.OnFileSaveAs());
    EXPECT_FALSE(CIVFileExists(fresh)) << "what the failed save itself created is cleaned up";
}

TEST_F(DocumentTest, SaveIntoAMissingFolderIsRefusedWith1203AndKeepsRotations)
{
    ASSERT_TRUE(Open(dir.file("a.tif")));
    document.SetPageRotation(2, 270);
    document.save_as_dialog = [&](QString* name) {
        *name = QString::fromStdString((dir.path() / "no/such/folder/a.tif").string());
        return true;
    };
    EXPECT_FALSE(document.OnFileSaveAs());
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_TRUE(prompter.shown[0].startsWith(QStringLiteral("Cannot save the file to the specified folder")));
    EXPECT_EQ(document.rotation(2), 270u);
    for (const FakeCall& call : library.calls())
        EXPECT_NE(call.kind, uint32_t(CIVREQ_SAVE));
}

// A file without a write permission bit is read-only, for root too (who may write any file): Save and
// Save As over it show 1203 before the library is asked, and keep the rotations.
TEST_F(DocumentTest, AFileWithoutWriteBitsIsRefusedWith1203EvenForRoot)
{
    const std::string file = dir.file("a.tif", "original bytes");
    const std::string other = dir.file("other.tif", "someone else's");
    ASSERT_TRUE(Open(file));
    document.SetPageRotation(1, 90);
    // Mode 0444 has no write bit. The system's own access check lets root write whatever these
    // bits say, so the answer has to come from the bits themselves.
    for (const std::string& target : {file, other})
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    EXPECT_EQ(CIVCheckWritable(file), CIVWritable::read_only_file);
    EXPECT_FALSE(document.OnFileSave());
    document.save_as_dialog = [&](QString* name) {
        *name = QString::fromStdString(other);
        return true;
    };
    EXPECT_FALSE(document.OnFileSaveAs());
    ASSERT_EQ(prompter.shown.size(), 2);
    for (const QString& shown : prompter.shown)
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Cannot save the file to the specified folder")));
    for (const FakeCall& call : library.calls())
        EXPECT_NE(call.kind, uint32_t(CIVREQ_SAVE));
    EXPECT_EQ(read(file), "original bytes");
    EXPECT_EQ(read(other), "someone else's");
    EXPECT_EQ(document.rotation(1), 90u);
    ASSERT_EQ(chmod(file.c_str(), 0200), 0);
    EXPECT_EQ(CIVCheckWritable(file), CIVWritable::yes) << "one write bit is enough for its owner";
}

// The effective user is `uid` while the object lives (when the test runs as root), so that folder
// permissions hold as for any user.
class EffectiveUser {
public:
    // The switch is tried only when the test runs as root; for anyone else changed_ stays false
    // and the destructor does nothing.
    explicit EffectiveUser(uid_t uid) : changed_(geteuid() == 0 && seteuid(uid) == 0) {}
    ~EffectiveUser()
    {
        if (changed_) {
            // seteuid changes just the effective id when root calls it on Linux, so the real and
            // saved ids are still root's and the way back is allowed. EXPECT and not ASSERT,
            // because a failing ASSERT returns from the function, which GoogleTest does not
            // support in a destructor.
            EXPECT_EQ(seteuid(0), 0);
        }
    }
    EffectiveUser(const EffectiveUser&) = delete;
    EffectiveUser& operator=(const EffectiveUser&) = delete;
    // False only when root could not switch; folder permissions would then not bind and the test
    // would prove nothing. A test run by an ordinary user is fine without a switch.
    bool ok() const { return changed_ || geteuid() != 0; }

private:
    bool changed_;
};

// A folder the user may not write, whether or not they may look into it, and a path under a regular
// file: Save names that one cause (in either language) and offers Save As; Save As into such a place
// names it too. The library is never asked.
TEST_F(DocumentTest, FolderThatCannotBeWrittenIsNamedAsTheCauseAndSaveOffersSaveAs)
{
    const uid_t nobody = 65534;
    // The other user must be able to pass through the directory above, so that the folder under
    // test is the only obstacle.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::string folder = (dir.path() / "folder").string();
    std::filesystem::create_directory(folder);
    const std::string file = (dir.path() / "folder" / "a.tif").string();
    const std::string under_a_file = dir.file("plain.txt", "text") + "/b.tif";
    const struct {
        const char* what;
        // Where the folder can be read, owner and others get the same bits: an ordinary user runs
        // the test as the folder's owner, while a run as root tries it as nobody.
        std::filesystem::perms folder_mode;
        // Where Save As is sent after the Save was refused.
        std::string save_as_target;
    } cases[] = {
        {"folder closed to the user", std::filesystem::perms::none, (dir.path() / "folder" / "b.tif").string()},
        {"folder the user may only read", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                              std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
         (dir.path() / "folder" / "b.tif").string()},
        {"path under a regular file", std::filesystem::perms::none, under_a_file},
    };
    for (CIVLanguage language : {CIVLanguage::english, CIVLanguage::japanese}) {
        CIVStringTable::SetLanguage(language);
        const QString cause = CIVStringTable::Load(1203);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (language == CIVLanguage::japanese ? " (ja)" : " (en)"));
            std::filesystem::permissions(folder, std::filesystem::perms::all);
            std::ofstream(file, std::ios::binary) << "original bytes";
            std::filesystem::permissions(file, std::filesystem::perms::all);
            ASSERT_TRUE(Open(file));
            document.SetPageRotation(1, 90);
            std::filesystem::permissions(folder, c.folder_mode);
            prompter.shown.clear();
            prompter.answer = CIVAnswer::yes;
            reporter.Reset();
            const size_t calls = library.calls().size();
            int offered = 0;
            document.save_as_dialog = [&](QString* name) {
                ++offered;
                *name = QString::fromStdString(c.save_as_target);
                return true;
            };
            {
                // Just the check and the save run as the other user; at the end of the block the
                // test has its rights back and can open the folder again and read the file.
                EffectiveUser user(nobody);
                ASSERT_TRUE(user.ok()) << "no other user to run as";
                EXPECT_EQ(CIVCheckWritable(c.save_as_target), CIVWritable::unwritable_folder);
                EXPECT_FALSE(document.OnFileSave());
            }
            std::filesystem::permissions(folder, std::filesystem::perms::all);
            EXPECT_EQ(offered, 1) << "Save offers Save As";
            // Two boxes parted by a bar: the cause with the question that offers Save As, answered
            // with yes, and then the cause alone, since Save As was sent to a place that cannot be
            // written either.
            EXPECT_EQ(prompter.shown.join(u'|').toStdString(),
                      (cause + u'\n' + CIVStringTable::Load(1020) + u'|' + cause).toStdString());
            EXPECT_EQ(library.calls().size(), calls) << "the library is not asked to save";
            EXPECT_EQ(read(file), "original bytes");
            EXPECT_EQ(document.rotation(1), 90u);
            EXPECT_FALSE(CIVFileExists(c.save_as_target));
        }
    }
    CIVStringTable::SetLanguage(CIVLanguage::english);
}

// The file went or was replaced after Save checked it, while the library ran: the library refuses the
// save in place with 4, and the message names what happened to the file instead of the code, then
// offers Save As. A 4 of an unchanged file stays the parameter error it is.
TEST_F(DocumentTest, SaveRefusedBecauseTheFileWentWhileItRanNamesThatAndOffersSaveAs)
{
    const QString question = u'\n' + CIVStringTable::Load(1020);
    const struct {
        const char* what;
        void (*change)(const std::string& path);
        QString message;
        int offers;
    } cases[] = {
        {"deleted", [](const std::string& path) { std::remove(path.c_str()); },
         CIVStringTable::Load(1001) + question, 1},
        {"replaced",
         [](const std::string& path) {
             // Written under another name and renamed over the path, so the path never lacks a
             // file but ends up naming a different one.
             std::ofstream(path + ".new") << "another file";
             std::rename((path + ".new").c_str(), path.c_str());
         },
         CIVStringTable::Load(1303) + question, 1},
        {"unchanged", [](const std::string&) {}, CIVStringTable::Load(1024), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("a.tif", "original bytes");
        ASSERT_TRUE(Open(path));
        document.SetPageRotation(1, 90);
        int offered = 0;
        document.save_as_dialog = [&](QString*) {
            ++offered;
            return false;
        };
        prompter.shown.clear();
        prompter.answer = CIVAnswer::yes;
        reporter.Reset();
        library.save_result = ZOTIF_BAD_PARAMETER;
        library.Hold();
        // The number the save will have among the library's calls: those made so far, which grow
        // with each round, plus one.
        const int save_call = static_cast<int>(library.calls().size()) + 1;
        // OnFileSave does not return before the library is done, so the change has to come from a
        // second thread: it waits until the save is inside the library, past the viewer's own
        // check, changes the file and only then lets the call finish.
        std::thread meanwhile([&] {
            library.WaitEntered(save_call);
            c.change(path);
            library.Release();
        });
        EXPECT_FALSE(document.OnFileSave());
        meanwhile.join();
        // Ends the hold, or the open of the next round would stop inside the library.
        library.ReleaseAll();
        EXPECT_EQ(library.calls().back().kind, uint32_t(CIVREQ_SAVE));
        EXPECT_EQ(prompter.shown.join(u'|').toStdString(), c.message.toStdString());
        EXPECT_EQ(offered, c.offers);
        EXPECT_TRUE(document.rotations_unsaved());
        EXPECT_EQ(document.rotation(1), 90u);
    }
}

TEST_F(DocumentTest, SaveAsWritesTheRotationsAndMakesTheNewFileTheDocument)
{
    QSignalSpy paths(&document, &CImageViewerDoc::pathChanged);
    ASSERT_TRUE(Open(dir.file("a.tif")));
    document.SetPageRotation(1, 90);
    document.SetPageRotation(3, 270);
    const std::string target = (dir.path() / "b.tif").string();
    document.save_as_dialog = [&](QString* name) {
        *name = QString::fromStdString(target);
        return true;
    };
    ASSERT_TRUE(document.OnFileSaveAs());
    EXPECT_EQ(library.saved_rotations, std::vector<uint32_t>({90, 0, 270}));
    EXPECT_EQ(library.saved_destination, target);
    EXPECT_FALSE(document.rotations_unsaved());
    // The new file already contains the turn, so keeping 90 here would turn the page twice.
    EXPECT_EQ(document.rotation(1), 0u);
    EXPECT_EQ(document.path().toStdString(), target);
    EXPECT_FALSE(CIVFileExists((dir.path() / "IVW").string())) << "no probe file left";
}

TEST_F(DocumentTest, UnsavedRotationsAskBeforeCloseAndOnlyASuccessfulSaveGoesOn)
{
    ASSERT_TRUE(Open(dir.file("a.tif")));
    EXPECT_TRUE(document.SaveModified(1200)) << "nothing to ask without rotations";
    EXPECT_TRUE(prompter.shown.isEmpty());
    document.SetPageRotation(1, 180);

    // The order matters, as the rows share one document: cancel, no and a cancelled Save As leave
    // the rotations unsaved, so the next row still has something to ask about. The successful save
    // clears them and therefore comes last.
    const struct {
        CIVAnswer answer;
        bool dialog_ok;
        bool goes_on;
    } cases[] = {
        {CIVAnswer::cancel, true, false},
        {CIVAnswer::no, true, true},
        {CIVAnswer::yes, false, false},  // Save As cancelled: the rotations would be lost
        {CIVAnswer::yes, true, true},
    };
    for (const auto& c : cases) {
        prompter.answer = c.answer;
        document.save_as_dialog = [&](QString* name) {
            *name = QString::fromStdString((dir.path() / "saved.tif").string());
            return c.dialog_ok;
        };
        EXPECT_EQ(document.SaveModified(1200), c.goes_on) << int(c.answer) << " " << c.dialog_ok;
    }
    EXPECT_FALSE(document.rotations_unsaved());
    EXPECT_TRUE(prompter.shown[0].startsWith(QStringLiteral("You have specified image rotation")));
}

}  // namespace
}  // namespace zot::test
