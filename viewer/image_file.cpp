// Document image model: caches and request bookkeeping over the engine.
#include "image_file.h"

#include <cstring>

#include "platform/file_system.h"

namespace zot {

namespace {

// Keeps per-page records of attributes and thumbnails, plus one rendered page, on top of the
// engine's requests and collections. Open sizes the two record lists to the page count, so page n
// lives at index n - 1. A request stores the engine's id in the page's record, and the id later
// leads from a finished request back to its page and lets the collected result be kept there.
// Collected thumbnails and the page image stay owned here, while print renders are handed over to
// the caller.
template <std::size_t N>
void copy_name(char (&field)[N], const std::string& text)
{
    // Longer text is cut to leave room for the terminator: 10 bytes into a field of 8 keep 7, with
    // the zero at index 7.
    const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

}  // namespace

CIVImageFile::CIVImageFile(const CIVExports* exports, CIVCompletionSink* sink) : CIVEngine(exports, sink) {}

CIVImageFile::~CIVImageFile()
{
    Close();
}

// Null is skipped, so callers can pass a slot that was never filled, such as a thumbnail requested
// but not yet collected.
void CIVImageFile::FreeBytes(ZOTBytes** bytes)
{
    if (*bytes != nullptr)
        DeleteImageBytes(bytes);
}

void CIVImageFile::CopyNames()
{
    std::string text;
    // The calls are qualified because this class's own getters only return the copies being filled
    // here.
    CIVEngine::GetFileName(&text);
    copy_name(file_name_, text);
    text.clear();
    CIVEngine::GetFolder(&text);
    copy_name(folder_, text);
}

ZOTIFResult CIVImageFile::Open(const char* path, uint32_t* page_count)
{
    if (path == nullptr)
        return ZOTIF_BAD_PARAMETER;
    if (!CIVFileExists(path))
        return ZOTIF_FILE_MISSING;
    // A failed open returns before the records are touched, so they are replaced only once the new
    // file is open.
    const ZOTIFResult result = OpenFile(path, 0);
    if (result != ZOTIF_OK)
        return result;
    CopyNames();
    GetPageCount(&page_count_);
    // Clearing first matters: resize alone would keep the previous file's records for the pages
    // both files have.
    pages_.clear();
    pages_.resize(page_count_);
    // The bytes have to be freed while the records still hold their pointers; after the clear
    // nothing here could reach them.
    for (auto& thumb : thumbs_)
        if (thumb)
            FreeBytes(&thumb->bytes);
    thumbs_.clear();
    thumbs_.resize(page_count_);
    *page_count = page_count_;
    return ZOTIF_OK;
}

ZOTIFResult CIVImageFile::Close()
{
    pages_.clear();
    for (auto& thumb : thumbs_)
        if (thumb)
            FreeBytes(&thumb->bytes);
    thumbs_.clear();
    // From here on GetPageAttributes refuses any page number other than 0, which matches the
    // emptied lists.
    page_count_ = 0;
    FreeBytes(&page_image_);
    page_image_size_ = 0;
    page_request_id_ = 0;
    file_name_[0] = '\0';
    folder_[0] = '\0';
    return CloseFile();
}

ZOTIFResult CIVImageFile::Save(const uint32_t* rotations, const char* destination, CIVSourceName source)
{
    const ZOTIFResult result = SaveFile(rotations, page_count_, destination, source);
    if (result != ZOTIF_OK)
        return result;
    // Attributes were recorded for rotations that the save has now written into the file, so they
    // must be asked for again. The slots stay, keeping the list as long as the page count, but the
    // ids of earlier attribute requests no longer lead to a page.
    for (auto& page : pages_)
        page.reset();
    // The saved file carries the rotations, which are all 0 now: each tile shows its page at rotation
    // 0, and the next rotation must ask for it again.
    for (auto& thumb : thumbs_)
        if (thumb)
            thumb->rotation = 0;
    // The engine now points at the saved file; a Save As must show the new name too.
    CopyNames();
    return ZOTIF_OK;
}

ZOTIFResult CIVImageFile::GetFileName(std::string* name) const
{
    *name = file_name_;
    return ZOTIF_OK;
}

ZOTIFResult CIVImageFile::GetFolder(std::string* folder) const
{
    *folder = folder_;
    return ZOTIF_OK;
}

ZOTIFResult CIVImageFile::RequestPageAttributes(uint32_t page, uint32_t rotation)
{
    if (page_out_of_range(page))
        return ZOTIF_BAD_PARAMETER;
    auto& record = pages_[page - 1];
    // Only the rotation is compared, not valid, so asking again while the answer is still pending
    // does not queue a second request.
    if (record && record->attributes.rotation == rotation)
        return ZOTIF_OK;
    if (!record)
        record = std::make_unique<CIVPageRecord>();
    // The old attributes belong to another rotation and must not be served while the new ones are
    // pending.
    record->valid = 0;
    record->attributes.rotation = rotation;
    uint32_t id = 0;
    const ZOTIFResult result = RequestAttributes(&id, page, rotation, false);
    // A record remembers one id. If request 7 is followed by request 9 for the same page, 7 no
    // longer finds the page and its late result cannot overwrite the newer one.
    if (result == ZOTIF_OK)
        record->request_id = id;
    return result;
}

ZOTIFResult CIVImageFile::GetPageAttributesSync(uint32_t page, uint32_t rotation, CIVPageAttributes* attributes)
{
    if (page_out_of_range(page))
        return ZOTIF_BAD_PARAMETER;
    auto& record = pages_[page - 1];
    if (record && record->valid && record->attributes.rotation == rotation) {
        *attributes = record->attributes;
        return ZOTIF_OK;
    }
    if (!record)
        record = std::make_unique<CIVPageRecord>();
    record->valid = 0;
    record->attributes.rotation = rotation;
    uint32_t id = 0;
    const ZOTIFResult result = RequestAttributes(&id, page, rotation, true);
    if (result != ZOTIF_OK)
        return result;
    // The id must be in the record before the collection below, which finds the record by it. Page
    // 0 selects that lookup by id.
    record->request_id = id;
    return GetPageAttributes(0, id, attributes);
}

ZOTIFResult CIVImageFile::GetPageAttributes(uint32_t page, uint32_t request_id, CIVPageAttributes* attributes)
{
    // A non-zero page is answered from its record alone and request_id is ignored; page 0 means
    // look up by request_id.
    if (page != 0) {
        if (page > page_count_)
            return ZOTIF_BAD_PARAMETER;
        const auto& record = pages_[page - 1];
        if (!record || !record->valid)
            return ZOTIF_ERROR;
        *attributes = record->attributes;
        return ZOTIF_OK;
    }
    // A result collected earlier is served from its record, so the engine is asked only the first
    // time.
    for (const auto& record : pages_)
        if (record && record->valid && record->request_id == request_id) {
            *attributes = record->attributes;
            return ZOTIF_OK;
        }
    const ZOTIFResult result = CollectAttributes(request_id, attributes);
    if (result != ZOTIF_OK)
        return result;
    // If a newer request has replaced the id, no record matches: the caller still gets the
    // attributes, but they are not kept.
    for (auto& record : pages_)
        if (record && record->request_id == request_id) {
            record->attributes = *attributes;
            record->valid = 1;
            break;
        }
    return ZOTIF_OK;
}

ZOTIFResult CIVImageFile::FindPageByRequest(uint32_t* page, uint32_t request_id) const
{
    // Pages count from 1, so a match at index 0 reports page 1.
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i] && pages_[i]->request_id == request_id) {
            *page = static_cast<uint32_t>(i + 1);
            return ZOTIF_OK;
        }
    return ZOTIF_UNKNOWN_ID;
}

ZOTIFResult CIVImageFile::RequestThumbnail(uint32_t page, uint32_t box_width, uint32_t box_height, uint32_t rotation)
{
    if (page_out_of_range(page))
        return ZOTIF_BAD_PARAMETER;
    auto& record = thumbs_[page - 1];
    if (record && record->box_width == box_width && record->box_height == box_height && record->rotation == rotation)
        return ZOTIF_OK;
    // The old bytes go first, because a successful request overwrites the whole record, including
    // its pointer, with null.
    if (record)
        FreeBytes(&record->bytes);
    else
        record = std::make_unique<CIVThumbRecord>();
    uint32_t id = 0;
    const ZOTIFResult result = CIVEngine::RequestThumbnail(&id, page, box_width, box_height, rotation);
    if (result != ZOTIF_OK)
        return result;
    *record = CIVThumbRecord{id, page, box_width, box_height, rotation, nullptr};
    return ZOTIF_OK;
}

ZOTIFResult CIVImageFile::CollectThumbnail(uint32_t request_id, ZOTBytes** bytes, uint32_t* size)
{
    // A thumbnail already collected is handed out again from its record, for instance when a tile
    // is repainted.
    for (const auto& record : thumbs_)
        if (record && record->request_id == request_id && record->bytes != nullptr) {
            *bytes = record->bytes;
            if (size) *size = record->size;
            return ZOTIF_OK;
        }
    ZOTBytes* taken = nullptr;
    uint32_t taken_size = 0;
    const ZOTIFResult result = CIVEngine::CollectThumbnail(request_id, &taken, &taken_size);
    if (result != ZOTIF_OK) {
        FreeBytes(&taken);
        return result;
    }
    // The record keeps the same pointer the caller receives. The caller must not delete it, and it
    // lasts only until the page's thumbnail is requested with another box or rotation, or the file
    // is closed or another opened.
    for (auto& record : thumbs_)
        if (record && record->request_id == request_id) {
            record->bytes = taken;
            record->size = taken_size;
            break;
        }
    *bytes = taken;
    if (size) *size = taken_size;
    return ZOTIF_OK;
}

ZOTIFResult CIVImageFile::FindThumbByRequest(uint32_t* page, uint32_t request_id) const
{
    for (const auto& record : thumbs_)
        if (record && record->request_id == request_id) {
            *page = record->page;
            return ZOTIF_OK;
        }
    return ZOTIF_UNKNOWN_ID;
}

ZOTIFResult CIVImageFile::RequestPageFit(uint32_t page, uint32_t box_width, uint32_t box_height, uint32_t rotation)
{
    if (page_out_of_range(page))
        return ZOTIF_BAD_PARAMETER;
    uint32_t id = 0;
    const ZOTIFResult result = RequestImageFit(&id, page, box_width, box_height, rotation, nullptr, false, true);
    // The id changes only on success, so a failed request leaves the previous one in place.
    // RequestPageScale shares this field, and the later of the two wins.
    if (result == ZOTIF_OK)
        page_request_id_ = id;
    return result;
}

ZOTIFResult CIVImageFile::RequestPageScale(uint32_t page, double scale, uint32_t rotation)
{
    if (page_out_of_range(page))
        return ZOTIF_BAD_PARAMETER;
    uint32_t id = 0;
    const ZOTIFResult result = RequestImageScale(&id, page, scale, rotation, nullptr, false, true);
    if (result == ZOTIF_OK)
        page_request_id_ = id;
    return result;
}

ZOTIFResult CIVImageFile::CollectPage(uint32_t request_id, ZOTBytes** bytes, uint32_t* width, uint32_t* height,
                                      uint32_t* size)
{
    *bytes = nullptr;
    *width = 0;
    *height = 0;
    // Collecting into a local leaves the held page image intact if the engine fails.
    ZOTBytes* taken = nullptr;
    uint32_t taken_size = 0;
    const ZOTIFResult result = CollectPageSized(request_id, &taken, width, height, &taken_size);
    if (result != ZOTIF_OK) {
        FreeBytes(&taken);
        return result;
    }
    // The previous image is released only now that its successor has arrived; pointers from an
    // earlier CollectPage are invalid from here on.
    FreeBytes(&page_image_);
    page_image_ = taken;
    page_image_size_ = taken_size;
    *bytes = page_image_;
    if (size) *size = taken_size;
    return ZOTIF_OK;
}

ZOTIFResult CIVImageFile::RenderPageForPrint(uint32_t page, const CIVPrintGeometry& geometry, uint32_t rotation,
                                             ZOTBytes** bytes, uint32_t* x, uint32_t* y, uint32_t* width,
                                             uint32_t* height, uint32_t* size)
{
    // Runs both halves in a row and blocks until the render ends; callers that want to do other
    // work in between use the two halves themselves.
    uint32_t id = 0;
    const ZOTIFResult result = StartPrintRender(page, geometry, rotation, &id);
    if (result != ZOTIF_OK)
        return result;
    return FinishPrintRender(id, bytes, x, y, width, height, size);
}

ZOTIFResult CIVImageFile::StartPrintRender(uint32_t page, const CIVPrintGeometry& geometry, uint32_t rotation,
                                           uint32_t* id)
{
    // The id goes only to the caller and page_request_id_ is left alone, so printing does not
    // disturb the page awaited for display.
    if (page_out_of_range(page))
        return ZOTIF_BAD_PARAMETER;
    // The box is the physical paper; the geometry places the page on it.
    return QueueImageFit(id, page, geometry.physical_width, geometry.physical_height, rotation, &geometry);
}

ZOTIFResult CIVImageFile::FinishPrintRender(uint32_t id, ZOTBytes** bytes, uint32_t* x, uint32_t* y,
                                            uint32_t* width, uint32_t* height, uint32_t* size)
{
    ZOTIFResult result;
    // Only ZOTIF_NOT_FINISHED repeats the wait; any other result, success or failure, ends it.
    do
        result = WaitImage(id, 1000);
    while (result == ZOTIF_NOT_FINISHED);
    if (result != ZOTIF_OK)
        return result;
    // Unlike CollectPage, nothing is kept here: the bytes outlast later page collections and
    // Close, and the caller has to release them.
    ZOTBytes* taken = nullptr;
    result = CollectPagePlaced(id, &taken, x, y, width, height, size);
    if (result != ZOTIF_OK) {
        FreeBytes(&taken);
        return result;
    }
    *bytes = taken;
    return ZOTIF_OK;
}

}  // namespace zot
