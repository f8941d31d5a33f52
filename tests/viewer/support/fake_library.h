// A stand-in for libzot behind the viewer's export table: every call is logged, can be held until the
// test releases it, and answers like the real exports (page count, attributes, small BMP images).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/library_binding.h"

namespace zot::test {

struct FakeCall {
    uint32_t kind;
    uint32_t request_id;
    uint32_t page;
    uint32_t rotation;
};

class FakeLibrary {
public:
    FakeLibrary();
    ~FakeLibrary();

    const CIVExports* exports() const { return &exports_; }

    // While holding, each export call waits inside the library until released; Release(n) lets the
    // next n calls return.
    void Hold();
    void Release(int count = 1);
    void ReleaseAll();
    // Waits until `count` calls have entered the library in total.
    bool WaitEntered(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::vector<FakeCall> calls();
    int live_images();

    // Answers of the next calls.
    uint32_t page_count = 3;
    ZOTIFResult open_result = ZOTIF_OK;
    ZOTIFResult save_result = ZOTIF_OK;
    ZOTIFResult image_result = ZOTIF_OK;
    ZOTIFResult attributes_result = ZOTIF_OK;
    // The save writes a file at the destination before it answers, as a failing library might.
    bool save_writes_destination = false;
    std::vector<uint32_t> saved_rotations;
    std::string saved_destination;

    static FakeLibrary* current;

    ZOTIFResult Serve(ZOTIFThreadContext* context, uint32_t export_kind);
    ZOTIFResult Delete(ZOTBytes** bytes);

private:
    void Gate(const FakeCall& call);

    CIVExports exports_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    int entered_ = 0;
    int released_ = 0;
    std::vector<FakeCall> calls_;
    int live_images_ = 0;
    int storage_token_ = 0;
};

// A BMP file image of `width` x `height` 24-bit pixels, all of one colour.
std::vector<uint8_t> MakeBmp(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue);

}  // namespace zot::test
