// Page rendering at printer geometry and the print loop.
#include "page_printer.h"

#include <QPainter>
#include <QPrinter>

#include "image_viewer_doc.h"
#include "platform/bmp_image.h"
#include "platform/printer_device.h"
#include "platform/string_table.h"
#include "status_reporter.h"

namespace zot {

CIVPagePrinter::CIVPagePrinter(CImageViewerDoc& document, CIVStatusReporter& reporter)
    : document_(document), reporter_(reporter)
{
}

CIVPagePrinter::~CIVPagePrinter()
{
    FreeImage();
}

void CIVPagePrinter::FreeImage()
{
    if (print_image_ != nullptr)
        document_.image_file().DeleteImageBytes(&print_image_);
    print_image_ = nullptr;
    print_bitmap_ = QImage();
}

void CIVPagePrinter::OnBeginPrinting()
{
    FreeImage();
    print_page_ = 0;
    print_x_ = 0;
    print_y_ = 0;
}

void CIVPagePrinter::OnEndPrinting()
{
    FreeImage();
    print_page_ = 0;
}

void CIVPagePrinter::OnPrint(QPainter& painter, const QPrinter& printer, uint32_t page, bool preview)
{
    if (page != print_page_) {
        FreeImage();
        print_page_ = 0;
        const CIVPrintGeometry geometry = CIVPrinterGeometry(printer, fit_to_paper, fit_to_print_area);
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t size = 0;
        const ZOTIFResult result = document_.image_file().RenderPageForPrint(
            page, geometry, document_.rotation(page), &print_image_, &x, &y, &print_width_, &print_height_, &size);
        ++render_count_;
        if (result != ZOTIF_OK) {
            FreeImage();
            reporter_.Report(result);
            return;
        }
        // The offset is relative to the printable area and may lie left of or above it.
        print_x_ = static_cast<int32_t>(x);
        print_y_ = static_cast<int32_t>(y);
        print_bitmap_ = CIVImageFromBmp(print_image_, size);
        print_page_ = page;
    }
    if (print_bitmap_.isNull())
        return;
    // Bitmaps of fewer than 8 bits are smoothed when stretched (halftone); on the screen colour
    // and gray bitmaps are stretched as they are.
    const bool smooth = !preview || print_bitmap_.depth() < 8;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    // Without this the PDF printer would store the bitmap as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    painter.drawImage(QRect(print_x_, print_y_, static_cast<int>(print_width_), static_cast<int>(print_height_)),
                      print_bitmap_);
}

bool CIVPagePrinter::PrintPages(QPrinter& printer, uint32_t from, uint32_t to)
{
    QPainter painter;
    if (!CIVPrinterReady(printer) || !painter.begin(&printer)) {
        if (reporter_.prompter())
            reporter_.prompter()->Inform(CIVStringTable::Load(1301));
        return false;
    }
    OnBeginPrinting();
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    bool first = true;
    for (uint32_t page = from; page <= to && page != 0; ++page)
        for (int copy = 0; copy < copies; ++copy) {
            if (!first)
                printer.newPage();
            first = false;
            OnPrint(painter, printer, page, false);
        }
    painter.end();
    OnEndPrinting();
    return true;
}

}  // namespace zot
