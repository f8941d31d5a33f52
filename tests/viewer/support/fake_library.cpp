// The fake library's exports and gate.
#include "support/fake_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zot::test {

FakeLibrary* FakeLibrary::current = nullptr;

namespace {

enum : uint32_t { kOpen = 0, kSave = 1, kClose = 2, kAttributes = 3, kImage = 4 };

ZOTIFResult fake_open(ZOTIFThreadContext* c) { return FakeLibrary::current->Serve(c, kOpen); }
ZOTIFResult fake_save(ZOTIFThreadContext* c) { return FakeLibrary::current->Serve(c, kSave); }
ZOTIFResult fake_close(ZOTIFThreadContext* c) { return FakeLibrary::current->Serve(c, kClose); }
ZOTIFResult fake_attributes(ZOTIFThreadContext* c) { return FakeLibrary::current->Serve(c, kAttributes); }
ZOTIFResult fake_image(ZOTIFThreadContext* c) { return FakeLibrary::current->Serve(c, kImage); }
ZOTIFResult fake_delete(ZOTBytes** bytes) { return FakeLibrary::current->Delete(bytes); }

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> MakeBmp(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue)
{
    const uint32_t stride = (width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bmp(54 + size_t(stride) * height, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(&bmp[2], uint32_t(bmp.size()));
    put32(&bmp[10], 54);
    put32(&bmp[14], 40);
    put32(&bmp[18], width);
    put32(&bmp[22], height);
    bmp[26] = 1;
    bmp[28] = 24;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &bmp[54 + size_t(y) * stride + x * 3];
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
    const double u = x / width * 1728.0;
    const double v = y / height * 2385.0;
    if (u >= 110 && u < 520 && v >= 110 && v < 190)
        return !(u >= 130 && u < 500 && v >= 130 && v < 170 && std::fmod(u, 40.0) < 20);
    if (u >= 110 && u < 1618 && v >= 220 && v < 226)
        return true;
    // Figures 70 wide, 110 high, from the right margin leftwards.
    static const uint8_t segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    uint32_t number = page;
    for (double right = 1618; number != 0 || right == 1618; right -= 90, number /= 10) {
        const double left = right - 70;
        if (u < left || u >= right || v < 90 || v >= 200)
            continue;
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
    const int line = static_cast<int>((v - 300) / 48);
    if (std::fmod(v - 300, 48.0) >= 20 || line % 9 == 8)
        return false;
    // Words of varying width on each line; the last line of a paragraph stops early.
    uint32_t seed = page * 7919u + static_cast<uint32_t>(line) * 104729u;
    const double end = line % 9 == 7 ? 700 + (seed % 600) : 1618;
    double start = 110;
    while (start < end) {
        seed = seed * 1103515245u + 12345u;
        const double word = 40 + (seed >> 16) % 140;
        if (u >= start && u < std::min(start + word, end))
            return true;
        start += word + 22;
    }
    return false;
}

}  // namespace

std::vector<uint8_t> MakePageBmp(uint32_t width, uint32_t height, uint32_t page, uint32_t rotation,
                                 uint32_t page_width, uint32_t page_height)
{
    const uint32_t stride = (width + 31) / 32 * 4;
    std::vector<uint8_t> bmp(62 + size_t(stride) * height, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(&bmp[2], uint32_t(bmp.size()));
    put32(&bmp[10], 62);
    put32(&bmp[14], 40);
    put32(&bmp[18], width);
    put32(&bmp[22], height);
    bmp[26] = 1;
    bmp[28] = 1;
    put32(&bmp[46], 2);
    // Palette: 0 black, 1 white.
    bmp[58] = bmp[59] = bmp[60] = 0xFF;
    for (uint32_t row = 0; row < height; ++row) {
        uint8_t* line = &bmp[62 + size_t(height - 1 - row) * stride];
        for (uint32_t column = 0; column < width; ++column) {
            // Back from the turned image to the unturned page.
            const double X = (column + 0.5) / width, Y = (row + 0.5) / height;
            double px = X, py = Y;
            if (rotation == 90) { px = Y; py = 1 - X; }
            else if (rotation == 180) { px = 1 - X; py = 1 - Y; }
            else if (rotation == 270) { px = 1 - Y; py = X; }
            if (!page_ink(page, px * page_width, py * page_height, page_width, page_height))
                line[column / 8] |= uint8_t(0x80 >> (column % 8));
        }
    }
    return bmp;
}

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

int FakeLibrary::live_images()
{
    std::lock_guard lock(mutex_);
    return live_images_;
}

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
    Gate({rec.kind, rec.request_id, rec.attributes.page, rec.attributes.rotation, rec.size_mode, rec.scale,
          rec.box_width, rec.box_height});
    switch (export_kind) {
    case kOpen:
        if (open_result != ZOTIF_OK)
            return open_result;
        rec.page_count = page_count;
        context->storage = &storage_token_;
        return ZOTIF_OK;
    case kSave:
        saved_rotations.assign(rec.rotations, rec.rotations ? rec.rotations + rec.page_count : rec.rotations);
        saved_destination = rec.destination_path;
        // Only a file that was not there: the library never writes over the file it reads.
        if (save_writes_destination)
            if (FILE* file = std::fopen(rec.destination_path, "wbx"))
                std::fclose(file);
        return save_result;
    case kClose:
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
        // A 4 x 2 image whose colour tells the page: red for 1, green for 2, blue for any other.
        const uint32_t page = rec.attributes.page;
        std::vector<uint8_t> bmp;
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
            double scale = rec.scale < 0 ? 96.0 / x_resolution : rec.scale;
            if (rec.size_mode == 0) {
                const double sx = rec.box_width / w, sy = rec.box_height / h;
                scale = rec.box_width == 0 ? sy : rec.box_height == 0 ? sx : std::min(sx, sy);
            }
            shown_width = std::max(1u, uint32_t(std::lround(w * scale)));
            shown_height = std::max(1u, uint32_t(std::lround(h * scale)));
            bmp = MakePageBmp(shown_width, shown_height, page, rotation, uint32_t(page_w), uint32_t(page_h));
        } else {
            bmp = MakeBmp(4, 2, page == 1 ? 255 : 0, page == 2 ? 255 : 0, page > 2 ? 255 : 0);
        }
        auto* bytes = new ZOTBytes[bmp.size()];
        std::memcpy(bytes, bmp.data(), bmp.size());
        {
            std::lock_guard lock(mutex_);
            ++live_images_;
        }
        rec.image_bytes = bytes;
        rec.image_size = uint32_t(bmp.size());
        rec.image_width = shown_width;
        rec.image_height = shown_height;
        return ZOTIF_OK;
    }
    }
}

ZOTIFResult FakeLibrary::Delete(ZOTBytes** bytes)
{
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
