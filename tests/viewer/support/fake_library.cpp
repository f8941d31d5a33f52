// The fake library's exports and gate.
#include "support/fake_library.h"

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
    Gate({rec.kind, rec.request_id, rec.attributes.page, rec.attributes.rotation});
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
        a.compression = 1;
        std::strcpy(a.encode_name, "raw");
        a.x_resolution = a.y_resolution = 100;
        a.resolution_unit = 2;
        const bool quarter = a.rotation == 90 || a.rotation == 270;
        a.width = quarter ? 1100 : 850;
        a.height = quarter ? 850 : 1100;
        return ZOTIF_OK;
    }
    default: {
        if (image_result != ZOTIF_OK)
            return image_result;
        // A 4 x 2 image whose colour tells the page: red for 1, green for 2, blue for any other.
        const uint32_t page = rec.attributes.page;
        const std::vector<uint8_t> bmp =
            MakeBmp(4, 2, page == 1 ? 255 : 0, page == 2 ? 255 : 0, page > 2 ? 255 : 0);
        auto* bytes = new ZOTBytes[bmp.size()];
        std::memcpy(bytes, bmp.data(), bmp.size());
        {
            std::lock_guard lock(mutex_);
            ++live_images_;
        }
        rec.image_bytes = bytes;
        rec.image_size = uint32_t(bmp.size());
        rec.image_width = rec.size_mode == 1 ? 8 : rec.box_width;
        rec.image_height = rec.size_mode == 1 ? 4 : rec.box_height;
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
