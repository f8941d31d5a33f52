// The fake library's exports and gate.
#include "support/fake_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "interface/pagesizing.h"

namespace zot::test {

// Answers the viewer's library calls in tests without a real library: plain functions in the
// exports table pass each call to the one current FakeLibrary. Serve records the call, waits at
// the gate if a test is holding calls, and then answers from fields the test can set. Pictures are
// built as complete BMP files, in flat colours, as a black page with a white notch, or as a
// synthetic fax page. A picture leaves through HandOut and comes back through Delete, which keep a
// count of those still out. One mutex covers the recorded calls, the gate's counters and that
// count. A FakeLibrary must exist whenever an export is called.
FakeLibrary* FakeLibrary::current = nullptr;

namespace {

// kImage has no case of its own in Serve; it takes the default branch.
enum : uint32_t { kOpen = 0, kSave = 1, kClose = 2, kAttributes = 3, kImage = 4 };

// The exports are bare function pointers with no room for an object, so these forwarders find it
// through `current`, which they use without a null check.
ZOTIFResult fake_open(ZOTIFThreadContext* c) { return FakeLibrary::current->Serve(c, kOpen); }
ZOTIFResult fake_save(ZOTIFThreadContext* c) { return FakeLibrary::current->Serve(c, kSave); }
ZOTIFResult fake_close(ZOTIFThreadContext* c) { return FakeLibrary::current->Serve(c, kClose); }
ZOTIFResult fake_attributes(ZOTIFThreadContext* c) { return FakeLibrary::current->Serve(c, kAttributes); }
ZOTIFResult fake_image(ZOTIFThreadContext* c) { return FakeLibrary::current->Serve(c, kImage); }
ZOTIFResult fake_delete(ZOTBytes** bytes) { return FakeLibrary::current->Delete(bytes); }

// Writes byte by byte, lowest first, as BMP fields need on any host: 62 becomes 3E 00 00 00.
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t read_offset(const std::vector<uint8_t>& bmp)
{
    // The two low bytes are enough, since new_bmp writes no offset but 54 or 62.
    return uint32_t(bmp[10]) | uint32_t(bmp[11]) << 8;
}

}  // namespace

namespace {

// A bottom-up BMP file image of `width` x `height` with `bit_count` 1 (palette: 0 black, 1 white)
// or 24, all zero: black.
std::vector<uint8_t> new_bmp(uint32_t width, uint32_t height, uint16_t bit_count, uint32_t* stride)
{
    *stride = (width * bit_count + 31) / 32 * 4;
    // 14 bytes of file header and 40 of info header make 54; the two 4-byte palette entries of a
    // 1-bit image bring it to 62.
    const uint32_t offset = bit_count == 1 ? 62 : 54;
    // The stride pads rows to whole 4-byte units: 5 pixels at 24 bits are 15 bytes and take (120 +
    // 31) / 32 * 4 = 16.
    std::vector<uint8_t> bmp(offset + size_t(*stride) * height, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(&bmp[2], uint32_t(bmp.size()));
    put32(&bmp[10], offset);
    put32(&bmp[14], 40);
    put32(&bmp[18], width);
    // A positive height is what declares the rows bottom-up; bmp_row relies on that order.
    put32(&bmp[22], height);
    bmp[26] = 1;
    bmp[28] = uint8_t(bit_count);
    if (bit_count == 1) {
        put32(&bmp[46], 2);
        // Entry 0 at byte 54 stays black and entry 1 at byte 58 turns white, so setting a pixel's
        // bit paints it white.
        bmp[58] = bmp[59] = bmp[60] = 0xFF;
    }
    return bmp;
}

// Row `row` (from the top) of a bottom-up BMP made by new_bmp.
uint8_t* bmp_row(std::vector<uint8_t>& bmp, uint32_t row, uint32_t height, uint32_t stride)
{
    // The top row lies last in the file: with height 2, row 0 starts one stride after the offset
    // and row 1 at the offset itself.
    return &bmp[read_offset(bmp) + size_t(height - 1 - row) * stride];
}

}  // namespace

std::vector<uint8_t> MakeBmp(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue)
{
    uint32_t stride = 0;
    std::vector<uint8_t> bmp = new_bmp(width, height, 24, &stride);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // BMP stores a 24-bit pixel as blue, green, red.
            uint8_t* p = bmp_row(bmp, y, height, stride) + x * 3;
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
    return bmp;
}

namespace {

// Ink of the synthetic page at (x, y) in its square pixels: a letterhead, a rule, the page number in
// seven-segment figures at the top right, and paragraphs of word-like blocks.
bool page_ink(uint32_t page, double x, double y, double width, double height)
{
    // Maps the point to a fixed 1728 x 2385 grid, so that all limits below hold whatever size the
    // page has.
    const double u = x / width * 1728.0;
    const double v = y / height * 2385.0;
    // A solid frame 20 units thick around upright stripes: inside it, the first 20 of every 40
    // units are blank.
    if (u >= 110 && u < 520 && v >= 110 && v < 190)
        return !(u >= 130 && u < 500 && v >= 130 && v < 170 && std::fmod(u, 40.0) < 20);
    if (u >= 110 && u < 1618 && v >= 220 && v < 226)
        return true;
    // Figures 70 wide, 110 high, from the right margin leftwards.
    static const uint8_t segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    uint32_t number = page;
    // Takes the digits from the last one on: page 12 puts the 2 at 1548 to 1618 and the 1 at 1458
    // to 1528. The test for 1618 lets page 0 still draw one figure.
    for (double right = 1618; number != 0 || right == 1618; right -= 90, number /= 10) {
        const double left = right - 70;
        if (u < left || u >= right || v < 90 || v >= 200)
            continue;
        // Inside a figure's box the answer is final, ink or blank, so a and b need only cover 70 x
        // 110.
        const double a = u - left;
        const double b = v - 90;
        const uint8_t on = segments[number % 10];
        const bool top = b < 14, middle = b >= 48 && b < 62, bottom = b >= 96;
        const bool left_bar = a < 14, right_bar = a >= 56, upper = b < 55;
        return ((on & 0x01) && top) || ((on & 0x40) && middle) || ((on & 0x08) && bottom) ||
               ((on & 0x02) && right_bar && upper) || ((on & 0x04) && right_bar && !upper) ||
               ((on & 0x20) && left_bar && upper) || ((on & 0x10) && left_bar && !upper);
    }
    if (u < 110 || u >= 1618 || v < 300 || v >= 2250)
        return false;
    // Lines repeat every 48 units with ink in the first 20; every ninth line stays blank to part
    // the paragraphs.
    const int line = static_cast<int>((v - 300) / 48);
    if (std::fmod(v - 300, 48.0) >= 20 || line % 9 == 8)
        return false;
    // Words of varying width on each line; the last line of a paragraph stops early.
    uint32_t seed = page * 7919u + static_cast<uint32_t>(line) * 104729u;
    // The seed depends on page and line alone, so each pixel of a line finds the same words. The
    // short last line ends between 700 and 1299.
    const double end = line % 9 == 7 ? 700 + (seed % 600) : 1618;
    double start = 110;
    while (start < end) {
        // Unsigned wrap-around is part of this generator. Words come out 40 to 179 wide, with gaps
        // of 22.
        seed = seed * 1103515245u + 12345u;
        const double word = 40 + (seed >> 16) % 140;
        if (u >= start && u < std::min(start + word, end))
            return true;
        start += word + 22;
    }
    return false;
}

}  // namespace

namespace {

BmpWindow whole_if_empty(BmpWindow window, uint32_t width, uint32_t height)
{
    // One zero side is enough to count as no window at all.
    if (window.width == 0 || window.height == 0)
        return {0, 0, width, height};
    return window;
}

}  // namespace

// `width` and `height` are those of the whole turned image, even when `window` selects a part;
// `page_width` and `page_height` belong to the unturned page.
std::vector<uint8_t> MakePageBmp(uint32_t width, uint32_t height, uint32_t page, uint32_t rotation,
                                 uint32_t page_width, uint32_t page_height, BmpWindow window)
{
    window = whole_if_empty(window, width, height);
    uint32_t stride = 0;
    std::vector<uint8_t> bmp = new_bmp(window.width, window.height, 1, &stride);
    for (uint32_t row = 0; row < window.height; ++row) {
        uint8_t* line = bmp_row(bmp, row, window.height, stride);
        for (uint32_t column = 0; column < window.width; ++column) {
            // Back from the turned image to the unturned page.
            const double X = (window.left + column + 0.5) / width, Y = (window.top + row + 0.5) / height;
            double px = X, py = Y;
            // Undoes a clockwise turn: at 90 the image's top left corner (0, 0) comes from (0, 1),
            // the page's bottom left.
            if (rotation == 90) { px = Y; py = 1 - X; }
            else if (rotation == 180) { px = 1 - X; py = 1 - Y; }
            else if (rotation == 270) { px = 1 - Y; py = X; }
            // The bitmap starts black, so paper is what gets painted. The leftmost pixel is the
            // highest bit: column 10 is bit 0x20 of byte 1.
            if (!page_ink(page, px * page_width, py * page_height, page_width, page_height))
                line[column / 8] |= uint8_t(0x80 >> (column % 8));
        }
    }
    return bmp;
}

std::vector<uint8_t> MakeNotchedBmp(uint32_t width, uint32_t height, uint32_t rotation, bool color, BmpWindow window)
{
    window = whole_if_empty(window, width, height);
    // The notch covers 10 % to 30 % of the unturned page across and down; turned clockwise, its
    // near edge goes to the far side in the direction that was reversed.
    const bool flip_x = rotation == 90 || rotation == 180;
    const bool flip_y = rotation == 180 || rotation == 270;
    // For a length of 100 the notch runs from 10 to 30, or from 70 to 90 when flipped. Both axes
    // use the same fractions, so a quarter turn needs no swap.
    const auto span = [](uint32_t length, bool flip, uint32_t* from, uint32_t* to) {
        *from = uint32_t(std::lround((flip ? 0.7 : 0.1) * length));
        *to = uint32_t(std::lround((flip ? 0.9 : 0.3) * length));
    };
    uint32_t x0, x1, y0, y1;
    span(width, flip_x, &x0, &x1);
    span(height, flip_y, &y0, &y1);
    uint32_t stride = 0;
    std::vector<uint8_t> bmp = new_bmp(window.width, window.height, color ? 24 : 1, &stride);
    for (uint32_t row = 0; row < window.height; ++row) {
        const uint32_t y = window.top + row;
        if (y < y0 || y >= y1)
            continue;
        uint8_t* line = bmp_row(bmp, row, window.height, stride);
        // `from` counts from the window's edge, `to` from the image's. Taking the larger value
        // before subtracting avoids unsigned wrap, and a notch beside the window gives an empty
        // loop.
        const uint32_t from = std::max(x0, window.left) - window.left;
        const uint32_t to = std::min(x1, window.left + window.width);
        for (uint32_t column = from; column + window.left < to; ++column)
            if (color)
                std::memset(line + column * 3, 0xFF, 3);
            else
                line[column / 8] |= uint8_t(0x80 >> (column % 8));
    }
    return bmp;
}

// Unequal resolutions mean pixels that are not square: Serve stretches the height to 2292 * 204 /
// 196 = 2385, the height of page_ink's grid.
void FakeLibrary::UseFaxPages()
{
    synthetic_pages = true;
    page_width = 1728;
    page_height = 2292;
    x_resolution = 204;
    y_resolution = 196;
}

FakeLibrary::FakeLibrary()
{
    // There is a single `current`, so a second object would take over the calls of the first.
    current = this;
    exports_.file_open = fake_open;
    exports_.file_save = fake_save;
    exports_.file_close = fake_close;
    exports_.get_att = fake_attributes;
    exports_.create_image = fake_image;
    exports_.delete_bytes = fake_delete;
}

FakeLibrary::~FakeLibrary()
{
    // Opens the gate before `current` goes, so that held calls can move on; it does not wait for
    // their threads to finish.
    ReleaseAll();
    current = nullptr;
}

void FakeLibrary::Hold()
{
    std::lock_guard lock(mutex_);
    holding_ = true;
    // Calls made before holding began need no release.
    released_ = entered_;
}

// Adds to a running total: after Hold at 3 entered calls, Release(2) lets the fourth and fifth
// through, even if they arrive later.
void FakeLibrary::Release(int count)
{
    std::lock_guard lock(mutex_);
    released_ += count;
    changed_.notify_all();
}

void FakeLibrary::ReleaseAll()
{
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
}

// `count` is the total since construction, not since Hold. Held calls are included, because Gate
// counts them before it waits; false means the time ran out.
bool FakeLibrary::WaitEntered(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entered_ >= count; });
}

std::vector<FakeCall> FakeLibrary::calls()
{
    std::lock_guard lock(mutex_);
    return calls_;
}

// Pictures handed out and not yet deleted; a test can compare this with what it expects to be
// alive.
int FakeLibrary::live_images()
{
    std::lock_guard lock(mutex_);
    return live_images_;
}

// The call is recorded and numbered before it waits, so a test can see it while it is held.
// Waiting gives up the mutex, which lets other calls enter. Both WaitEntered and held calls sleep
// on `changed_`, hence notify_all.
void FakeLibrary::Gate(const FakeCall& call)
{
    std::unique_lock lock(mutex_);
    calls_.push_back(call);
    const int ticket = ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_ || released_ >= ticket; });
}

ZOTIFResult FakeLibrary::Serve(ZOTIFThreadContext* context, uint32_t export_kind)
{
    CIVRequest& rec = *context->request;
    // The record keeps the request as it arrived, before any answer is written. Result fields are
    // read after the gate, so values set while a call is held still take effect.
    Gate({rec.kind, rec.request_id, rec.attributes.page, rec.attributes.rotation, rec.size_mode, rec.scale,
          rec.box_width, rec.box_height, rec.use_geometry});
    switch (export_kind) {
    case kOpen:
        if (open_result != ZOTIF_OK)
            return open_result;
        rec.page_count = page_count;
        // The token's address serves only as a non-null mark of an open document, which kClose
        // checks and clears.
        context->storage = &storage_token_;
        return ZOTIF_OK;
    case kSave:
        // Null rotations become an empty list, as both ends of the range are then null.
        saved_rotations.assign(rec.rotations, rec.rotations ? rec.rotations + rec.page_count : rec.rotations);
        saved_destination = rec.destination_path;
        // Runs without the mutex held, after the request's details are stored and before the
        // destination is created.
        if (during_save)
            during_save();
        // Only a file that was not there: the library never writes over the file it reads.
        if (save_writes_destination)
            if (FILE* file = std::fopen(rec.destination_path, "wbx"))
                std::fclose(file);
        // The file is created whatever this result is, so a failing save can leave one behind.
        return save_result;
    case kClose:
        // Closing a context that was never opened, or closing it twice, is an error.
        if (context->storage == nullptr)
            return ZOTIF_ERROR;
        context->storage = nullptr;
        return ZOTIF_OK;
    case kAttributes: {
        if (attributes_result != ZOTIF_OK)
            return attributes_result;
        CIVPageAttributes& a = rec.attributes;
        a.id = rec.request_id;
        std::strcpy(a.format_name, "tiff");
        a.compression = synthetic_pages ? 4 : 1;
        std::strcpy(a.encode_name, synthetic_pages ? "mmr" : "raw");
        a.color = synthetic_pages ? 1 : 3;
        a.resolution_unit = resolution_unit;
        // A quarter turn swaps sizes and resolutions together: a fax page at 90 is 2292 x 1728 at
        // 196 x 204.
        const bool quarter = a.rotation == 90 || a.rotation == 270;
        a.x_resolution = quarter ? y_resolution : x_resolution;
        a.y_resolution = quarter ? x_resolution : y_resolution;
        a.width = quarter ? page_height : page_width;
        a.height = quarter ? page_width : page_height;
        return ZOTIF_OK;
    }
    default: {
        if (image_result != ZOTIF_OK)
            return image_result;
        // Page 0 stands for no unreadable page; `image_result` has already been checked and wins
        // for all pages.
        if (unreadable_page != 0 && rec.attributes.page == unreadable_page)
            return unreadable_page_result;
        if (rec.use_geometry == 1)
            return ServePlaced(rec);
        // A 4 x 2 image whose colour tells the page: red for 1, green for 2, blue for any other.
        const uint32_t page = rec.attributes.page;
        std::vector<uint8_t> bmp;
        // The plain picture stays 4 x 2 whatever size is reported for it here.
        uint32_t shown_width = rec.size_mode == 1 ? 8 : rec.box_width;
        uint32_t shown_height = rec.size_mode == 1 ? 4 : rec.box_height;
        if (rec.kind == CIVREQ_THUMBNAIL && thumbnail_width != 0) {
            bmp = MakeBmp(thumbnail_width, thumbnail_height, 255, 0, 0);
            shown_width = thumbnail_width;
            shown_height = thumbnail_height;
        } else if (synthetic_pages) {
            // Square pixels: the height stretched by x / y resolution, then turned.
            const uint32_t rotation = rec.attributes.rotation;
            const double page_w = page_width;
            const double page_h = uint32_t(uint64_t(page_height) * x_resolution / y_resolution);
            const bool quarter = rotation == 90 || rotation == 270;
            const double w = quarter ? page_h : page_w, h = quarter ? page_w : page_h;
            // A negative scale means 96 / x_resolution, about 0.47 at 204. Size mode 0 replaces
            // either value with a fit to the box.
            double scale = rec.scale < 0 ? 96.0 / x_resolution : rec.scale;
            if (rec.size_mode == 0) {
                const double sx = rec.box_width / w, sy = rec.box_height / h;
                // A zero side leaves that direction free; otherwise the tighter side decides. A
                // fax page in a 200 x 200 box gets 200 / 2385 and becomes 145 x 200.
                scale = rec.box_width == 0 ? sy : rec.box_height == 0 ? sx : std::min(sx, sy);
            }
            // Keeps at least one pixel each way, even when the scale comes out as 0.
            shown_width = std::max(1u, uint32_t(std::lround(w * scale)));
            shown_height = std::max(1u, uint32_t(std::lround(h * scale)));
            bmp = MakePageBmp(shown_width, shown_height, page, rotation, uint32_t(page_w), uint32_t(page_h));
        } else {
            bmp = MakeBmp(4, 2, page == 1 ? 255 : 0, page == 2 ? 255 : 0, page > 2 ? 255 : 0);
        }
        HandOut(rec, bmp);
        rec.image_width = shown_width;
        rec.image_height = shown_height;
        return ZOTIF_OK;
    }
    }
}

// Ownership of the copy passes to the caller, who gives it back through the delete_bytes export;
// new[] here pairs with delete[] in Delete.
void FakeLibrary::HandOut(CIVRequest& rec, const std::vector<uint8_t>& bmp)
{
    auto* bytes = new ZOTBytes[bmp.size()];
    std::memcpy(bytes, bmp.data(), bmp.size());
    {
        std::lock_guard lock(mutex_);
        ++live_images_;
    }
    rec.image_bytes = bytes;
    rec.image_size = uint32_t(bmp.size());
}

ZOTIFResult FakeLibrary::ServePlaced(CIVRequest& rec)
{
    ZOT_PageSizingInput in;
    in.kind = rec.kind;
    in.rotation = int32_t(rec.attributes.rotation);
    in.box_width = rec.box_width;
    in.box_height = rec.box_height;
    in.use_geometry = rec.use_geometry;
    in.size_mode = rec.size_mode;
    in.scale = rec.scale;
    in.geometry = rec.geometry;
    in.image_width = page_width;
    in.image_length = page_height;
    in.x_numerator = x_resolution;
    in.y_numerator = y_resolution;
    in.bits_per_sample = bits_per_sample;
    ZOT_PageSizing s;
    if (!compute_page_size(in, &s))
        return ZOTIF_BAD_RESOLUTION;

    // Shown size and placement, then the crop to the printable area, as the page image export does.
    const bool quarter = s.quarter_turn();
    // The sizing describes the page unturned, so a quarter turn swaps its sides for display.
    const uint32_t shown_width = quarter ? s.height : s.width;
    const uint32_t shown_height = quarter ? s.width : s.height;
    int64_t x = 0;
    int64_t y = 0;
    BmpWindow window{0, 0, shown_width, shown_height};
    uint32_t full_width = s.full_width;
    uint32_t full_height = s.full_height;
    // Looks at the sizing's flag, not the request's, which was already 1 on the way in.
    if (s.use_geometry == 1) {
        const ZOT_PrintPlacement p = place_on_printer_page(s.geometry, shown_width, shown_height);
        x = p.x;
        y = p.y;
        if (p.cropped()) {
            // The clamps keep a window of at least one pixel inside the image: with 100 columns
            // and a left crop of 120, it is column 99 alone.
            window.left = std::min(p.crop_left, shown_width - 1);
            window.top = std::min(p.crop_top, shown_height - 1);
            window.width = std::max(1u, std::min(p.visible_width, shown_width - window.left));
            window.height = std::max(1u, std::min(p.visible_height, shown_height - window.top));
            const uint32_t across = unscaled_offset(int64_t{p.crop_left} + p.crop_right, s.factor);
            const uint32_t down = unscaled_offset(int64_t{p.crop_top} + p.crop_bottom, s.factor);
            // The full sizes are still unturned, so in a quarter turn a crop across the shown
            // image shortens the page's height.
            uint32_t& reduced_across = quarter ? full_height : full_width;
            uint32_t& reduced_down = quarter ? full_width : full_height;
            // Compares before subtracting, since the unsigned difference would wrap; a crop of
            // everything leaves 1.
            reduced_across = across < reduced_across ? reduced_across - across : 1;
            reduced_down = down < reduced_down ? reduced_down - down : 1;
        }
    } else {
        // Centres the image in signed 64-bit arithmetic, because a larger image starts before the
        // edge: (1000 - 1200) / 2 = -100.
        x = (int64_t{s.geometry.horz_res} - shown_width) / 2;
        y = (int64_t{s.geometry.vert_res} - shown_height) / 2;
    }
    const std::vector<uint8_t> bmp =
        synthetic_pages ? MakePageBmp(shown_width, shown_height, rec.attributes.page, uint32_t(s.angle), page_width,
                                      s.src_height, window)
                        : MakeNotchedBmp(shown_width, shown_height, uint32_t(s.angle), bits_per_sample != 1, window);
    HandOut(rec, bmp);
    rec.image_x = unscaled_offset(x, s.factor);
    rec.image_y = unscaled_offset(y, s.factor);
    // Reports the full sizes turned to the shown orientation, not the bitmap's own size, which is
    // that of the window.
    rec.image_width = quarter ? full_height : full_width;
    rec.image_height = quarter ? full_width : full_height;
    return ZOTIF_OK;
}

ZOTIFResult FakeLibrary::Delete(ZOTBytes** bytes)
{
    // A null argument is an error, but a null picture is accepted and leaves the count alone. As
    // the pointer is cleared after deletion, a repeated call takes that second path.
    if (bytes == nullptr)
        return ZOTIF_ERROR;
    if (*bytes == nullptr)
        return ZOTIF_OK;
    delete[] *bytes;
    *bytes = nullptr;
    std::lock_guard lock(mutex_);
    --live_images_;
    return ZOTIF_OK;
}

}  // namespace zot::test
