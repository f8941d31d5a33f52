// The document's model of the open TIFF file: an engine plus the page count, a per-page attribute
// cache for one rotation, the thumbnail asked for each page and the page image on display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine.h"

namespace zot {

struct CIVPageRecord {
    uint32_t request_id = 0;
    uint32_t valid = 0;
    // Its `rotation` is set when the request is made: the rotation this entry stands for.
    CIVPageAttributes attributes{};
};

struct CIVThumbRecord {
    uint32_t request_id = 0;
    uint32_t page = 0;
    uint32_t box_width = 0;
    uint32_t box_height = 0;
    uint32_t rotation = 0;
    ZOTBytes* bytes = nullptr;
    uint32_t size = 0;
};

class CIVImageFile : public CIVEngine {
public:
    CIVImageFile(const CIVExports* exports, CIVCompletionSink* sink);
    ~CIVImageFile() override;

    ZOTIFResult Open(const char* path, uint32_t* page_count);
    ZOTIFResult Close();
    ZOTIFResult Save(const uint32_t* rotations, const char* destination,
                     CIVSourceName source = CIVSourceName::kept);
    ZOTIFResult GetFileName(std::string* name) const;
    ZOTIFResult GetFolder(std::string* folder) const;
    uint32_t page_count() const { return page_count_; }

    ZOTIFResult RequestPageAttributes(uint32_t page, uint32_t rotation);
    ZOTIFResult GetPageAttributesSync(uint32_t page, uint32_t rotation, CIVPageAttributes* attributes);
    // By page when `page` is not 0, else by request id.
    ZOTIFResult GetPageAttributes(uint32_t page, uint32_t request_id, CIVPageAttributes* attributes);
    ZOTIFResult FindPageByRequest(uint32_t* page, uint32_t request_id) const;

    ZOTIFResult RequestThumbnail(uint32_t page, uint32_t box_width, uint32_t box_height, uint32_t rotation);
    // `size`, when given, receives the byte count of the image.
    ZOTIFResult CollectThumbnail(uint32_t request_id, ZOTBytes** bytes, uint32_t* size = nullptr);
    ZOTIFResult FindThumbByRequest(uint32_t* page, uint32_t request_id) const;

    ZOTIFResult RequestPageFit(uint32_t page, uint32_t box_width, uint32_t box_height, uint32_t rotation);
    ZOTIFResult RequestPageScale(uint32_t page, double scale, uint32_t rotation);
    ZOTIFResult CollectPage(uint32_t request_id, ZOTBytes** bytes, uint32_t* width, uint32_t* height,
                            uint32_t* size = nullptr);
    // Renders a page for the printer and waits; the bytes (`size` of them) belong to the caller.
    ZOTIFResult RenderPageForPrint(uint32_t page, const CIVPrintGeometry& geometry, uint32_t rotation,
                                   ZOTBytes** bytes, uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height,
                                   uint32_t* size = nullptr);
    // The same in two halves, so that the library renders one page while the caller prints another:
    // the render is started (request `id`), then, once WaitImage says it is done, its bytes taken.
    ZOTIFResult StartPrintRender(uint32_t page, const CIVPrintGeometry& geometry, uint32_t rotation, uint32_t* id);
    ZOTIFResult FinishPrintRender(uint32_t id, ZOTBytes** bytes, uint32_t* x, uint32_t* y, uint32_t* width,
                                  uint32_t* height, uint32_t* size = nullptr);

    uint32_t page_request_id() const { return page_request_id_; }
    const ZOTBytes* page_image() const { return page_image_; }
    uint32_t page_image_size() const { return page_image_size_; }

private:
    bool page_out_of_range(uint32_t page) const { return page == 0 || page > page_count_; }
    void CopyNames();
    void FreeBytes(ZOTBytes** bytes);

    char file_name_[257] = {};
    char folder_[261] = {};
    uint32_t page_count_ = 0;
    std::vector<std::unique_ptr<CIVPageRecord>> pages_;
    std::vector<std::unique_ptr<CIVThumbRecord>> thumbs_;
    uint32_t page_request_id_ = 0;
    ZOTBytes* page_image_ = nullptr;
    uint32_t page_image_size_ = 0;
};

}  // namespace zot
