// The request queue and the worker over a fake library whose calls the test releases one by one:
// order of service, purge, cap, pause, synchronous waits and the collectors' codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <thread>

#include "engine.h"
#include "support/fake_library.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

using namespace std::chrono_literals;

// Drives a request engine over a fake library and checks three things: the calls the library got,
// the completions the sink was sent, and what the queue still holds. SetUp opens a file, so
// library call 0 is that open and a test's own calls start at index 1. Tests about order, purge or
// the cap hold the library first, queue requests while the worker is stuck in a call, then release
// it.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(engine.OpenFile(dir.file("a.tif").c_str(), 0), ZOTIF_OK); }
    // The engine's close at destruction must not wait on a held call.
    void TearDown() override { library.ReleaseAll(); }

    // Puts a thumbnail request into the library and keeps it there, so that what follows queues up.
    uint32_t OccupyWorker()
    {
        library.Hold();
        // The worker is idle here, so the count is stable. Right after SetUp it is 1, the open,
        // and the wait below is for call 2.
        const int before = static_cast<int>(library.calls().size());
        uint32_t id = 0;
        EXPECT_EQ(engine.RequestThumbnail(&id, 1, 128, 128, 0), ZOTIF_OK);
        // Without this wait the request could still sit idle in the queue, where a purge, the cap
        // or a save treats it differently from a busy one.
        EXPECT_TRUE(library.WaitEntered(before + 1));
        return id;
    }

    // Ids in the order the library was called. A `from` of 1 skips the open made by SetUp.
    std::vector<uint32_t> CalledIds(std::size_t from)
    {
        std::vector<uint32_t> ids;
        const auto calls = library.calls();
        for (std::size_t i = from; i < calls.size(); ++i)
            ids.push_back(calls[i].request_id);
        return ids;
    }

    TempDir dir;
    FakeLibrary library;
    RecordingSink sink;
    // Declared last, so it is destroyed first: its close still calls into the library, which must
    // outlive it.
    CIVEngine engine{library.exports(), &sink};
};

// The page request is made last of seven and must be served second, right after the thumbnail
// already in the library. The five thumbnails alternate between pages 2 and 3 and keep the order
// they were asked in.
TEST_F(EngineTest, PageRequestIsServedBeforeQueuedThumbnails)
{
    const uint32_t busy = OccupyWorker();
    std::vector<uint32_t> thumbs(5);
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_EQ(engine.RequestThumbnail(&thumbs[i], 2 + i % 2, 128, 128, 0), ZOTIF_OK);
    uint32_t page = 0;
    ASSERT_EQ(engine.RequestImageFit(&page, 2, 800, 600, 0, nullptr, false, true), ZOTIF_OK);
    library.ReleaseAll();
    ASSERT_TRUE(sink.WaitPosted(7));

    const std::vector<uint32_t> expected = {busy, page, thumbs[0], thumbs[1], thumbs[2], thumbs[3], thumbs[4]};
    EXPECT_EQ(CalledIds(1), expected);
}

TEST_F(EngineTest, CompletionCarriesRequestIdEngineTagAndKind)
{
    engine.CloseFile();
    // The second argument comes back in the upper 16 bits of the completion word. It is 1 here,
    // where SetUp used 0, so a word without it would not match.
    ASSERT_EQ(engine.OpenFile(dir.file("b.tif").c_str(), 1), ZOTIF_OK);
    uint32_t att = 0, thumb = 0, page = 0;
    engine.RequestAttributes(&att, 2, 90, false);
    engine.RequestThumbnail(&thumb, 2, 128, 128, 0);
    engine.RequestImageScale(&page, 2, 1.0, 0, nullptr, false, false);
    ASSERT_TRUE(sink.WaitPosted(3));
    // Keyed by request id, because page requests go ahead and completions need not come in the
    // order of asking.
    std::map<uint32_t, uint32_t> words;
    for (const Posted& p : sink.posted()) {
        EXPECT_EQ(p.requester, 7u);
        words[p.request_id] = p.word;
    }
    EXPECT_EQ(words[att], (1u << 16) | IVNOTIFY_ATTRIBUTES);
    EXPECT_EQ(words[thumb], (1u << 16) | IVNOTIFY_THUMBNAIL);
    EXPECT_EQ(words[page], (1u << 16) | IVNOTIFY_IMAGE);
}

// A page request whose last argument is true deletes page requests still waiting in the queue. The
// thumbnail keeps the worker busy, so the second request removes the first before the library sees
// it.
TEST_F(EngineTest, PurgeDeletesQueuedPageRequestAndItsLaterCollectionGivesUnknownId)
{
    OccupyWorker();
    uint32_t older = 0, newer = 0;
    ASSERT_EQ(engine.RequestImageFit(&older, 1, 800, 600, 0, nullptr, false, true), ZOTIF_OK);
    ASSERT_EQ(engine.RequestImageFit(&newer, 2, 800, 600, 0, nullptr, false, true), ZOTIF_OK);
    EXPECT_FALSE(engine.queue().contains(older));
    library.ReleaseAll();
    ASSERT_TRUE(sink.WaitPosted(2));

    for (const FakeCall& call : library.calls())
        EXPECT_NE(call.request_id, older);
    ZOTBytes* bytes = nullptr;
    EXPECT_EQ(engine.CollectPageBytes(older, &bytes), ZOTIF_UNKNOWN_ID);
    // A successful collection takes the record out of the queue and leaves the image to the caller
    // to delete.
    EXPECT_EQ(engine.CollectPageBytes(newer, &bytes), ZOTIF_OK);
    ASSERT_NE(bytes, nullptr);
    engine.DeleteImageBytes(&bytes);
    EXPECT_EQ(engine.CollectPageBytes(newer, &bytes), ZOTIF_UNKNOWN_ID) << "collecting twice";
}

TEST_F(EngineTest, PurgeLeavesBusyPageRequestToCompleteAndSignalsItsCancel)
{
    library.Hold();
    uint32_t busy = 0, newer = 0;
    ASSERT_EQ(engine.RequestImageFit(&busy, 1, 800, 600, 0, nullptr, false, true), ZOTIF_OK);
    // Call 1 was the open, so call 2 is the page 1 render. It must be inside the library before
    // the next request purges, or it would be deleted as an idle one.
    ASSERT_TRUE(library.WaitEntered(2));
    ASSERT_EQ(engine.RequestImageFit(&newer, 2, 800, 600, 0, nullptr, false, true), ZOTIF_OK);
    EXPECT_TRUE(engine.queue().contains(busy));
    library.ReleaseAll();
    ASSERT_TRUE(sink.WaitPosted(2));

    for (uint32_t id : {busy, newer}) {
        ZOTBytes* bytes = nullptr;
        uint32_t width = 0, height = 0;
        EXPECT_EQ(engine.CollectPageSized(id, &bytes, &width, &height), ZOTIF_OK);
        EXPECT_EQ(width, 800u);
        engine.DeleteImageBytes(&bytes);
    }
    EXPECT_EQ(library.live_images(), 0);
}

TEST_F(EngineTest, QueuedRenderPostsNothingOutlivesAPurgeAndIsWaitedForByItsRequester)
{
    // The print loop's next page: queued while the worker is busy, then a display update purges
    // the page requests that post completions.
    OccupyWorker();
    uint32_t queued = 0, display = 0;
    // Takes neither the wait nor the purge flag of RequestImageFit: the requester comes back for
    // the result itself, through WaitImage.
    ASSERT_EQ(engine.QueueImageFit(&queued, 2, 800, 600, 0, nullptr), ZOTIF_OK);
    ASSERT_EQ(engine.RequestImageFit(&display, 1, 800, 600, 0, nullptr, false, true), ZOTIF_OK);
    EXPECT_TRUE(engine.queue().contains(queued)) << "no purge takes a render its requester collects";
    // The worker is still held in the thumbnail, so this wait runs out. The request survives that,
    // and the same id is waited for again below.
    EXPECT_EQ(engine.WaitImage(queued, 20), ZOTIF_NOT_FINISHED);
    library.ReleaseAll();
    ASSERT_EQ(engine.WaitImage(queued, 10000), ZOTIF_OK);
    ZOTBytes* bytes = nullptr;
    uint32_t width = 0, height = 0;
    ASSERT_EQ(engine.CollectPageSized(queued, &bytes, &width, &height), ZOTIF_OK);
    EXPECT_EQ(width, 800u);
    engine.DeleteImageBytes(&bytes);
    // The two completions are the busy thumbnail's and the display render's.
    ASSERT_TRUE(sink.WaitPosted(2));
    for (const Posted& p : sink.posted())
        EXPECT_NE(p.request_id, queued) << "no completion for it";

    // After the file closed the wait answers at once, and nothing is left behind.
    library.Hold();
    // The release comes just before the close, so the worker may or may not have reached this
    // render. Either way its record and image must be gone afterwards.
    ASSERT_EQ(engine.QueueImageFit(&queued, 3, 800, 600, 0, nullptr), ZOTIF_OK);
    library.ReleaseAll();
    engine.CloseFile();
    EXPECT_EQ(engine.WaitImage(queued, 10000), ZOTIF_CANNOT_OPEN);
    EXPECT_EQ(library.live_images(), 0);
}

TEST_F(EngineTest, CollectorsAnswerNotDoneWrongKindUnknownIdAndNotOpen)
{
    OccupyWorker();
    uint32_t page = 0;
    ASSERT_EQ(engine.RequestImageFit(&page, 1, 10, 10, 0, nullptr, false, false), ZOTIF_OK);
    ZOTBytes* bytes = nullptr;
    EXPECT_EQ(engine.CollectPageBytes(page, &bytes), ZOTIF_NOT_FINISHED);
    // The kind is checked before the state: this page request is not done either, yet asking for
    // it as a thumbnail gives the parameter error.
    EXPECT_EQ(engine.CollectThumbnail(page, &bytes), ZOTIF_BAD_PARAMETER);
    EXPECT_EQ(engine.CollectPageBytes(page + 1000, &bytes), ZOTIF_UNKNOWN_ID);
    EXPECT_TRUE(engine.queue().contains(page)) << "a record not done stays queued";
    library.ReleaseAll();
    // Both images must exist before the close, or a count of 0 afterwards would not show that the
    // close freed them.
    ASSERT_TRUE(sink.WaitPosted(2));
    engine.CloseFile();
    EXPECT_EQ(engine.CollectPageBytes(page, &bytes), ZOTIF_CANNOT_OPEN);
    EXPECT_EQ(library.live_images(), 0) << "closing frees images nobody collected";
}

TEST_F(EngineTest, CloseWithFullQueueWaitsForTheBusyRecordAndDropsTheRest)
{
    OccupyWorker();
    for (int i = 0; i < 50; ++i) {
        uint32_t id = 0;
        engine.RequestThumbnail(&id, 2, 128, 128, 0);
    }
    // The close blocks until the busy call returns, and this thread is the one that releases that
    // call. Called directly here, it would never come back.
    std::future<ZOTIFResult> closed = std::async(std::launch::async, [&] { return engine.CloseFile(); });
    EXPECT_EQ(closed.wait_for(100ms), std::future_status::timeout) << "the pause waits for the busy record";
    library.ReleaseAll();
    EXPECT_EQ(closed.get(), ZOTIF_OK);

    const auto calls = library.calls();
    ASSERT_EQ(calls.size(), 3u) << "open, the busy thumbnail, close: none of the 50 queued ones";
    EXPECT_EQ(calls[2].kind, uint32_t(CIVREQ_CLOSE));
    EXPECT_FALSE(engine.is_open());
    EXPECT_EQ(engine.queue().size(), 0u);
    EXPECT_EQ(engine.queue().pending_count(), 0);
    EXPECT_EQ(library.live_images(), 0);
}

TEST_F(EngineTest, SynchronousImageRequestReturnsOnlyWhenDone)
{
    library.Hold();
    // The render is asked for at 4960 by 7016, and the 4800 here is the width the collected image
    // is cut to.
    const CIVPrintGeometry geometry{1, 0, 4960, 7016, 4800, 6800, 80, 108, 600, 600, 0};
    uint32_t id = 0;
    std::future<ZOTIFResult> request = std::async(std::launch::async, [&] {
        return engine.RequestImageFit(&id, 3, 4960, 7016, 0, &geometry, true, false);
    });
    ASSERT_TRUE(library.WaitEntered(2));
    EXPECT_EQ(request.wait_for(100ms), std::future_status::timeout);
    library.Release(1);
    // The other thread writes the id, so it is read here after get() has returned.
    ASSERT_EQ(request.get(), ZOTIF_OK);

    EXPECT_TRUE(sink.posted().empty()) << "a waiting requester gets no completion";
    ZOTBytes* bytes = nullptr;
    uint32_t x = 1, y = 1, width = 0, height = 0;
    EXPECT_EQ(engine.CollectPagePlaced(id, &bytes, &x, &y, &width, &height), ZOTIF_OK);
    EXPECT_NE(bytes, nullptr);
    EXPECT_EQ(width, 4800u) << "fitted to the paper, then cut to the printable area's width";
    EXPECT_FALSE(engine.queue().contains(id));
    engine.DeleteImageBytes(&bytes);
}

TEST_F(EngineTest, CapEvictsTheOldestIdleThumbnailNeverThePageOrBusyRecord)
{
    const uint32_t busy = OccupyWorker();
    std::vector<uint32_t> thumbs;
    // The busy record counts too, so this adds kCap - 1 thumbnails.
    while (engine.queue().size() < CIVRequestQueue::kCap) {
        uint32_t id = 0;
        engine.RequestThumbnail(&id, 2, 128, 128, 0);
        thumbs.push_back(id);
    }
    uint32_t page = 0;
    engine.RequestImageFit(&page, 1, 800, 600, 0, nullptr, false, true);
    uint32_t extra = 0;
    engine.RequestThumbnail(&extra, 3, 128, 128, 0);

    // The busy record, kCap - 1 thumbnails, the page and the extra thumbnail make kCap + 2
    // requests, and kCap + 1 records remain, so one was evicted. It is thumbs[0]: the busy
    // thumbnail is older but in service.
    EXPECT_EQ(engine.queue().size(), CIVRequestQueue::kCap + 1) << "one in, one out";
    EXPECT_TRUE(engine.queue().contains(page));
    EXPECT_TRUE(engine.queue().contains(busy));
    EXPECT_FALSE(engine.queue().contains(thumbs[0]));
    EXPECT_TRUE(engine.queue().contains(thumbs[1]));
    EXPECT_TRUE(engine.queue().contains(extra));
    library.ReleaseAll();
}

// Page 2 is saved with rotation 0 while its three idle requests ask for 90, 90 and 270. The save
// sets them to 0 whatever the array holds for their page.
TEST_F(EngineTest, SaveGoesFirstAndClearsRotationOfIdleImageRequests)
{
    OccupyWorker();
    uint32_t thumb = 0, attributes = 0, page = 0;
    engine.RequestThumbnail(&thumb, 2, 128, 128, 90);
    engine.RequestAttributes(&attributes, 2, 90, false);
    engine.RequestImageFit(&page, 2, 800, 600, 270, nullptr, false, false);
    const uint32_t rotations[3] = {90, 0, 270};
    std::future<ZOTIFResult> saved = std::async(std::launch::async, [&] {
        return engine.SaveFile(rotations, 0, (dir.path() / "b.tif").c_str());
    });
    // The save is queued from another thread. Releasing before its record is in would let the
    // worker serve the idle requests with their old rotations. The five records are the busy
    // thumbnail, the three requests and the save.
    while (engine.queue().size() < 5)
        std::this_thread::yield();
    library.ReleaseAll();
    EXPECT_EQ(saved.get(), ZOTIF_OK);
    // Four completions, for the busy thumbnail and the three requests. The save's caller waits for
    // its result instead.
    ASSERT_TRUE(sink.WaitPosted(4));

    const auto calls = library.calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[2].kind, uint32_t(CIVREQ_SAVE)) << "the save jumps the queue";
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_EQ(calls[i].rotation, 0u) << "kind " << calls[i].kind;
    EXPECT_EQ(library.saved_rotations, std::vector<uint32_t>({90, 0, 270})) << "count 0 saves every page";
    std::string name;
    engine.GetFileName(&name);
    EXPECT_EQ(name, "b.tif") << "the engine follows the saved file";
}

// The remembered page starts at 1 after the open, so the five requests resolve to 1, 1, 3, 3 and
// 3. The fourth asks for attributes and takes its 3 from an image request: both kinds share the
// remembered page.
TEST_F(EngineTest, PageZeroMeansThePreviousPageRequest)
{
    uint32_t id = 0;
    engine.RequestAttributes(&id, 0, 0, false);
    engine.RequestImageFit(&id, 0, 10, 10, 0, nullptr, false, false);
    engine.RequestImageFit(&id, 3, 10, 10, 0, nullptr, false, false);
    engine.RequestAttributes(&id, 0, 0, false);
    engine.RequestImageFit(&id, 0, 10, 10, 0, nullptr, false, false);
    ASSERT_TRUE(sink.WaitPosted(5));
    std::vector<uint32_t> pages;
    for (const FakeCall& call : library.calls())
        if (call.kind != CIVREQ_OPEN)
            pages.push_back(call.page);
    // Served page requests first, so compare as counts per page.
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, std::vector<uint32_t>({1, 1, 3, 3, 3}));
}

TEST_F(EngineTest, BadArgumentsAreRefusedBeforeAnythingIsQueued)
{
    uint32_t id = 0;
    // 45 is no quarter turn, and the 360 below is refused as well rather than reduced to 0.
    EXPECT_EQ(engine.RequestThumbnail(&id, 1, 128, 128, 45), ZOTIF_BAD_PARAMETER);
    EXPECT_EQ(engine.RequestImageScale(&id, 1, 1.0, 360, nullptr, false, false), ZOTIF_BAD_PARAMETER);
    EXPECT_EQ(engine.OpenFile(nullptr, 0), ZOTIF_BAD_PARAMETER);
    // A path that does not fit the record's 260-byte field would reach the library cut short.
    const std::string long_path = "/tmp/" + std::string(300, 'x') + ".tif";
    EXPECT_EQ(engine.SaveFile(nullptr, 0, long_path.c_str()), ZOTIF_BAD_PARAMETER);
    // A second engine with no file open, so that is_open() can show that the refused open left it
    // closed.
    CIVEngine other(library.exports(), &sink);
    EXPECT_EQ(other.OpenFile(long_path.c_str(), 0), ZOTIF_BAD_PARAMETER);
    EXPECT_FALSE(other.is_open());
    EXPECT_EQ(engine.queue().size(), 0u);
}

// The counter belongs to the class, not to one engine. 10,000,000 is still given out, and the wrap
// to 0 comes after it.
TEST(EngineIds, WrapAfterTenMillionToZero)
{
    CIVEngine::SetRequestIdCounter(9'999'999);
    EXPECT_EQ(CIVEngine::NextRequestId(), 10'000'000u);
    EXPECT_EQ(CIVEngine::NextRequestId(), 0u);
    EXPECT_EQ(CIVEngine::NextRequestId(), 1u);
}

// An engine given no exports, or a table with no functions filled in, counts as having no library.
// The open then fails although the file exists.
TEST(EngineWithoutLibrary, FailsRequestsWithoutStartingAWorker)
{
    TempDir dir;
    CIVEngine engine(nullptr, nullptr);
    EXPECT_FALSE(engine.has_library());
    EXPECT_EQ(engine.OpenFile(dir.file("a.tif").c_str(), 0), ZOTIF_ERROR);
    CIVExports partial;
    CIVEngine partial_engine(&partial, nullptr);
    EXPECT_FALSE(partial_engine.has_library());
}

}  // namespace
}  // namespace zot::test
