// A stand-in for libzot behind the viewer's export table: every call is logged, can be held until the
// test releases it, and answers like the real exports (page count, attributes, small BMP images).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
    uint32_t size_mode = 0;
    double scale = 0;
    uint32_t box_width = 0;
    uint32_t box_height = 0;
    uint32_t use_geometry = 0;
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
    // A page whose images (thumbnail, page and printed image) all fail with `unreadable_page_result`
    // (0: none).
    uint32_t unreadable_page = 0;
    ZOTIFResult unreadable_page_result = ZOTIF_UNKNOWN_FORMAT;
    ZOTIFResult attributes_result = ZOTIF_OK;
    // The unturned page's attributes (a quarter turn swaps them, as the library does).
    uint32_t page_width = 850;
    uint32_t page_height = 1100;
    uint32_t x_resolution = 100;
    uint32_t y_resolution = 100;
    uint32_t resolution_unit = 2;
    // Images as the library makes them: a bilevel page (text lines, the page number in large figures)
    // rendered at the asked scale or fit, square-pixelled and turned. Otherwise a 4 x 2 image of one
    // colour per page, stretched to 8 x 4 or to the box.
    bool synthetic_pages = false;
    // Bits per sample of the pages: 1 (bilevel) or 8, which the library caps at 2500 pixels a side
    // instead of 5000.
    uint32_t bits_per_sample = 1;
    // Requests with a printer geometry (printing, the Open dialog's preview) are sized, capped,
    // placed and cropped by the library's own arithmetic. Their pages are the fax pages above or,
    // without those, black with a white notch over the unturned page's 10 % to 30 % in both
    // directions, which shows where a page lands and which way it is turned.
    // Thumbnails of this size in one colour (0: as the images).
    uint32_t thumbnail_width = 0;
    uint32_t thumbnail_height = 0;
    // Makes the attributes those of an A4 fax page: 1728 x 2292 at 204 x 196 dots per inch, G4.
    void UseFaxPages();
    // The save writes a file at the destination before it answers, as a failing library might.
    bool save_writes_destination = false;
    // Runs on the worker inside each save, while the requester waits for it.
    std::function<void()> during_save;
    std::vector<uint32_t> saved_rotations;
    std::string saved_destination;

    static FakeLibrary* current;

    ZOTIFResult Serve(ZOTIFThreadContext* context, uint32_t export_kind);
    ZOTIFResult Delete(ZOTBytes** bytes);

private:
    void Gate(const FakeCall& call);
    ZOTIFResult ServePlaced(CIVRequest& rec);
    // The image bytes of a served record, which the viewer frees through the delete export.
    void HandOut(CIVRequest& rec, const std::vector<uint8_t>& bmp);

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
// A part of an image: `width` x `height` pixels from (`left`, `top`); empty for the whole image.
struct BmpWindow {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// A 1-bit BMP file image of `width` x `height` (or of `window` of it): page `page` of `page_width` x
// `page_height` square pixels, turned clockwise by `rotation`.
std::vector<uint8_t> MakePageBmp(uint32_t width, uint32_t height, uint32_t page, uint32_t rotation,
                                 uint32_t page_width, uint32_t page_height, BmpWindow window = {});
// A BMP file image of `window` of a black `width` x `height` page with the white notch, turned
// clockwise by `rotation`: 1 bit, or 24 bits when `color`.
std::vector<uint8_t> MakeNotchedBmp(uint32_t width, uint32_t height, uint32_t rotation, bool color, BmpWindow window);

}  // namespace zot::test
