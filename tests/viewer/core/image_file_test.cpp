// The document image model's caches over the fake library: one request per page and rotation, one
// thumbnail per box and rotation, stale page images, and what a save drops.
#include <gtest/gtest.h>

#include "image_file.h"
#include "support/fake_library.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

// Checks what the document model keeps between requests, largely by counting library calls and
// live images: a repeated request must make no call, and a replaced image must be freed. SetUp
// opens a three-page file, which is library call 1 but posts no completion, so Completed(1) waits
// for a test's own first request. A result arrives in two steps: the request completes with an id,
// then collecting by that id puts the result into the model.
class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uint32_t count = 0;
        ASSERT_EQ(model.Open(dir.file("a.tif").c_str(), &count), ZOTIF_OK);
        ASSERT_EQ(count, 3u);
    }
    void TearDown() override { library.ReleaseAll(); }

    // Counts the calls made so far, so it is read after the completions are in; a request still
    // queued would be missed.
    std::size_t CallsOfKind(uint32_t kind)
    {
        std::size_t n = 0;
        for (const FakeCall& call : library.calls())
            n += call.kind == kind;
        return n;
    }

    // Waits for `count` completions in all and returns the last one's request id.
    uint32_t Completed(std::size_t count)
    {
        // `count` is the total since the fixture was made, so a second wait in the same test
        // passes 2, not 1.
        EXPECT_TRUE(sink.WaitPosted(count));
        return sink.posted().back().request_id;
    }

    TempDir dir;
    FakeLibrary library;
    RecordingSink sink;
    // Last member, so it is destroyed first, while the library and the sink it points to still
    // exist.
    CIVImageFile model{library.exports(), &sink};
};

// Three requests make two library calls: the repeat at rotation 0 finds an entry already waiting
// and asks nothing, while the one at 90 takes the entry over.
TEST_F(ImageFileTest, AttributesAreAskedOncePerPageAndRotation)
{
    ASSERT_EQ(model.RequestPageAttributes(2, 0), ZOTIF_OK);
    ASSERT_EQ(model.RequestPageAttributes(2, 0), ZOTIF_OK);
    CIVPageAttributes attributes{};
    EXPECT_EQ(model.GetPageAttributes(2, 0, &attributes), ZOTIF_ERROR) << "not arrived yet";
    const uint32_t id = Completed(1);
    // With page 0 the entry is found by request id. This call brings in the finished result, so
    // the lookup by page after it succeeds where it failed before.
    ASSERT_EQ(model.GetPageAttributes(0, id, &attributes), ZOTIF_OK);
    EXPECT_EQ(attributes.page, 2u);
    EXPECT_EQ(model.GetPageAttributes(2, 0, &attributes), ZOTIF_OK);
    EXPECT_EQ(attributes.width, 850u);
    uint32_t page = 0;
    EXPECT_EQ(model.FindPageByRequest(&page, id), ZOTIF_OK);
    EXPECT_EQ(page, 2u);

    ASSERT_EQ(model.RequestPageAttributes(2, 90), ZOTIF_OK);
    EXPECT_EQ(model.GetPageAttributes(2, 0, &attributes), ZOTIF_ERROR) << "the entry now waits for 90 degrees";
    const uint32_t turned = Completed(2);
    ASSERT_EQ(model.GetPageAttributes(0, turned, &attributes), ZOTIF_OK);
    // The width was 850 at rotation 0, so 1100 shows that this is the answer to the new request.
    EXPECT_EQ(attributes.width, 1100u);
    EXPECT_EQ(CallsOfKind(CIVREQ_ATTRIBUTES), 2u);
}

// The first call waits for the library and keeps the answer; the second finds it under the same
// page and rotation.
TEST_F(ImageFileTest, SynchronousAttributesComeFromTheCacheTheSecondTime)
{
    CIVPageAttributes attributes{};
    ASSERT_EQ(model.GetPageAttributesSync(3, 180, &attributes), ZOTIF_OK);
    EXPECT_EQ(attributes.rotation, 180u);
    ASSERT_EQ(model.GetPageAttributesSync(3, 180, &attributes), ZOTIF_OK);
    EXPECT_EQ(CallsOfKind(CIVREQ_ATTRIBUTES), 1u);
}

TEST_F(ImageFileTest, ThumbnailIsAskedAgainOnlyForAnotherBoxOrRotationAndTheOldOneIsFreed)
{
    ASSERT_EQ(model.RequestThumbnail(3, 128, 128, 0), ZOTIF_OK);
    ASSERT_EQ(model.RequestThumbnail(3, 128, 128, 0), ZOTIF_OK);
    const uint32_t first = Completed(1);
    ZOTBytes* bytes = nullptr;
    // The model owns the image. The pointer is valid until the tile is replaced or the model is
    // closed, so it is dead after the request for 90 degrees below.
    ASSERT_EQ(model.CollectThumbnail(first, &bytes), ZOTIF_OK);
    EXPECT_EQ(library.live_images(), 1);

    // With the worker held, the new tile cannot exist yet. A count of 0 then shows that the
    // request itself freed the old one.
    library.Hold();
    ASSERT_EQ(model.RequestThumbnail(3, 128, 128, 90), ZOTIF_OK);
    EXPECT_EQ(library.live_images(), 0) << "the old tile goes at once";
    library.ReleaseAll();
    const uint32_t second = Completed(2);
    ASSERT_EQ(model.CollectThumbnail(second, &bytes), ZOTIF_OK);
    uint32_t page = 0;
    EXPECT_EQ(model.FindThumbByRequest(&page, second), ZOTIF_OK);
    EXPECT_EQ(page, 3u);
    EXPECT_EQ(CallsOfKind(CIVREQ_THUMBNAIL), 2u);
    model.Close();
    EXPECT_EQ(library.live_images(), 0);
}

TEST_F(ImageFileTest, StalePageImageLeavesTheShownImageAlone)
{
    ASSERT_EQ(model.RequestPageScale(1, 1.0, 0), ZOTIF_OK);
    const uint32_t shown = Completed(1);
    ZOTBytes* bytes = nullptr;
    uint32_t width = 0, height = 0;
    ASSERT_EQ(model.CollectPage(shown, &bytes, &width, &height), ZOTIF_OK);
    EXPECT_EQ(model.page_image(), bytes);

    library.Hold();
    ASSERT_EQ(model.RequestPageFit(2, 100, 100, 0), ZOTIF_OK);
    // Kept because the next request changes page_request_id(). Despite the variable's name, this
    // request is busy rather than deleted when page 3 is asked for.
    const uint32_t purged = model.page_request_id();
    // The worker is inside page 2 when page 3 is asked for: the purge must leave page 2 alone.
    ASSERT_TRUE(library.WaitEntered(3));
    ASSERT_EQ(model.RequestPageFit(3, 100, 100, 0), ZOTIF_OK);
    library.ReleaseAll();
    Completed(3);
    ZOTBytes* again = nullptr;
    // Page 1 was collected above, which used up its record, so its id is unknown now.
    EXPECT_EQ(model.CollectPage(shown, &again, &width, &height), ZOTIF_UNKNOWN_ID);
    EXPECT_EQ(model.page_image(), bytes) << "a stale id changes nothing";
    ASSERT_EQ(model.CollectPage(purged, &again, &width, &height), ZOTIF_OK) << "the busy one completed";
    ASSERT_EQ(model.CollectPage(model.page_request_id(), &again, &width, &height), ZOTIF_OK);
    EXPECT_EQ(library.live_images(), 1) << "each new page image frees the previous one";
}

TEST_F(ImageFileTest, SaveDropsCachedAttributesAndTakesTheNewName)
{
    CIVPageAttributes attributes{};
    ASSERT_EQ(model.GetPageAttributesSync(1, 0, &attributes), ZOTIF_OK);
    const std::string target = (dir.path() / "copy.tif").string();
    ASSERT_EQ(model.Save(nullptr, target.c_str()), ZOTIF_OK);
    // The save was given no rotations, yet the cached attributes are gone all the same and have to
    // be requested again.
    EXPECT_EQ(model.GetPageAttributes(1, 0, &attributes), ZOTIF_ERROR);
    std::string name, folder;
    model.GetFileName(&name);
    model.GetFolder(&folder);
    EXPECT_EQ(name, "copy.tif");
    EXPECT_EQ(folder, dir.path().string() + "/");
}

// The saved file carries the rotation the tile was made at: that tile is the page at rotation 0 now,
// and the next turn of the page asks for it again.
TEST_F(ImageFileTest, SaveKeepsTheTilesAsRotationZeroSoTheNextTurnAsksAgain)
{
    ASSERT_EQ(model.RequestThumbnail(2, 128, 128, 90), ZOTIF_OK);
    const uint32_t turned = Completed(1);
    ZOTBytes* bytes = nullptr;
    ASSERT_EQ(model.CollectThumbnail(turned, &bytes), ZOTIF_OK);
    // Index 1 is page 2, so the file is saved with the same turn the tile was made at.
    const uint32_t rotations[] = {0, 90, 0};
    ASSERT_EQ(model.Save(rotations, (dir.path() / "saved.tif").c_str()), ZOTIF_OK);

    // A request again would free the tile at once and give the slot a new id.
    ASSERT_EQ(model.RequestThumbnail(2, 128, 128, 0), ZOTIF_OK);
    uint32_t page = 0;
    EXPECT_EQ(model.FindThumbByRequest(&page, turned), ZOTIF_OK) << "the tile already shows the saved page";
    EXPECT_EQ(library.live_images(), 1);
    // Held so that the count of 0 is read before the new tile can be made.
    library.Hold();
    ASSERT_EQ(model.RequestThumbnail(2, 128, 128, 90), ZOTIF_OK);
    EXPECT_EQ(library.live_images(), 0) << "turned from the saved orientation";
    library.ReleaseAll();
    Completed(2);
    // The two calls are the tile at 90 before the save and the one at 90 after it; the request at
    // 0 between them made none.
    EXPECT_EQ(CallsOfKind(CIVREQ_THUMBNAIL), 2u);
}

// This file's pages run from 1 to 3. The model refuses page 0, while the engine takes it as the
// page asked for last.
TEST_F(ImageFileTest, PagesOutsideTheFileAreRefused)
{
    EXPECT_EQ(model.RequestPageAttributes(4, 0), ZOTIF_BAD_PARAMETER);
    EXPECT_EQ(model.RequestThumbnail(0, 128, 128, 0), ZOTIF_BAD_PARAMETER);
    EXPECT_EQ(model.RequestPageFit(4, 10, 10, 0), ZOTIF_BAD_PARAMETER);
}

// The model finds a missing file itself, so the library records no call. A file that exists is
// passed on, and the library's own error code comes back with the model left closed.
TEST(ImageFileOpen, MissingFileIsReportedBeforeTheLibraryIsAsked)
{
    FakeLibrary library;
    CIVImageFile model(library.exports(), nullptr);
    uint32_t count = 0;
    EXPECT_EQ(model.Open("/nonexistent/quillon/a.tif", &count), ZOTIF_FILE_MISSING);
    EXPECT_TRUE(library.calls().empty());
    TempDir dir;
    library.open_result = ZOTIF_UNKNOWN_FORMAT;
    EXPECT_EQ(model.Open(dir.file("bad.tif").c_str(), &count), ZOTIF_UNKNOWN_FORMAT);
    EXPECT_FALSE(model.is_open());
}

}  // namespace
}  // namespace zot::test
