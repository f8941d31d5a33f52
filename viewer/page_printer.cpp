// Page rendering at printer geometry and the print loop.
#include "page_printer.h"

#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <utility>

#include "failed_page.h"
#include "image_viewer_doc.h"
#include "platform/bmp_image.h"
#include "platform/printer_device.h"
#include "platform/string_table.h"
#include "status_reporter.h"

namespace zot {

namespace {

// How long the print loop waits for the library at a time before it lets the window repaint and
// looks for a Cancel.
constexpr int kWaitSliceMs = 50;

}  // namespace

void IVMakeBlackFirst(QImage* bitmap)
{
    if (bitmap->depth() != 1 || bitmap->colorCount() != 2)
        return;
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    if (bitmap->color(0) != white || bitmap->color(1) != black)
        return;
    bitmap->invertPixels();
    bitmap->setColorTable({black, white});
}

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
    failed_page_ = 0;
    print_x_ = 0;
    print_y_ = 0;
}

void CIVPagePrinter::OnEndPrinting()
{
    FreeImage();
    print_page_ = 0;
    failed_page_ = 0;
}

ZOTIFResult CIVPagePrinter::HoldRendered(uint32_t page, ZOTIFResult result, ZOTBytes* bytes, uint32_t size,
                                         uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    FreeImage();
    print_page_ = 0;
    ++render_count_;
    print_image_ = bytes;
    if (result != ZOTIF_OK) {
        FreeImage();
        return result;
    }
    // The offset is relative to the printable area and may lie left of or above it.
    print_x_ = static_cast<int32_t>(x);
    print_y_ = static_cast<int32_t>(y);
    print_width_ = width;
    print_height_ = height;
    print_bitmap_ = CIVImageFromBmp(print_image_, size);
    IVMakeBlackFirst(&print_bitmap_);
    print_page_ = page;
    return ZOTIF_OK;
}

void CIVPagePrinter::Draw(QPainter& painter, bool preview) const
{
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

void CIVPagePrinter::DrawFailure(QPainter& painter, const QPrinter& printer, ZOTIFResult failure)
{
    const QRectF printable(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
    IVDrawFailedPage(painter, printable, printable, failure);
}

void CIVPagePrinter::OnPrint(QPainter& painter, const QPrinter& printer, uint32_t page, bool preview)
{
    if (page != print_page_ && page != failed_page_) {
        const CIVPrintGeometry geometry = CIVPrinterGeometry(printer, fit_to_paper, fit_to_print_area);
        ZOTBytes* bytes = nullptr;
        uint32_t x = 0, y = 0, width = 0, height = 0, size = 0;
        const ZOTIFResult rendered = document_.image_file().RenderPageForPrint(
            page, geometry, document_.rotation(page), &bytes, &x, &y, &width, &height, &size);
        const ZOTIFResult result = HoldRendered(page, rendered, bytes, size, x, y, width, height);
        failed_page_ = result == ZOTIF_OK ? 0 : page;
        failure_ = result;
        failure_unreported_ = result != ZOTIF_OK;
        if (!preview)
            ReportFailure();
    }
    if (page == failed_page_)
        DrawFailure(painter, printer, failure_);
    else
        Draw(painter, preview);
}

void CIVPagePrinter::ReportFailure()
{
    if (std::exchange(failure_unreported_, false))
        reporter_.Report(failure_);
}

bool CIVPagePrinter::KeepResponsive(CIVPrintProgress* progress)
{
    if (progress != nullptr) {
        progress->ProcessEvents();
        cancelled_ = cancelled_ || progress->cancelled();
    }
    return cancelled_;
}

CIVPagePrinter::PendingRender CIVPagePrinter::StartRender(uint32_t page, const CIVPrintGeometry& geometry)
{
    PendingRender render;
    render.page = page;
    render.started = document_.image_file().StartPrintRender(page, geometry, document_.rotation(page), &render.id);
    return render;
}

ZOTIFResult CIVPagePrinter::TakeRender(const PendingRender& render, CIVPrintProgress* progress)
{
    CIVImageFile& file = document_.image_file();
    ZOTBytes* bytes = nullptr;
    uint32_t x = 0, y = 0, width = 0, height = 0, size = 0;
    ZOTIFResult result = render.started;
    if (result == ZOTIF_OK) {
        // The window repaints while the library works; a Cancel meanwhile is kept for the loop.
        while (progress != nullptr && file.WaitImage(render.id, kWaitSliceMs) == ZOTIF_NOT_FINISHED)
            KeepResponsive(progress);
        result = file.FinishPrintRender(render.id, &bytes, &x, &y, &width, &height, &size);
    }
    return HoldRendered(render.page, result, bytes, size, x, y, width, height);
}

void CIVPagePrinter::DiscardRender(PendingRender* render)
{
    if (render->page == 0 || render->started != ZOTIF_OK)
        return;
    ZOTBytes* bytes = nullptr;
    if (document_.image_file().FinishPrintRender(render->id, &bytes, nullptr, nullptr, nullptr, nullptr) ==
        ZOTIF_OK)
        document_.image_file().DeleteImageBytes(&bytes);
    render->page = 0;
}

void CIVPagePrinter::InformNoPrinter() const
{
    if (reporter_.prompter())
        reporter_.prompter()->Inform(CIVStringTable::Load(1301));
}

// The sheets of one print job. The printer starts with the first page that renders, so that a job
// whose every page fails leaves no empty document behind; the sheets of the pages that failed before
// it are printed then, so that sheet n of the job still shows page n.
class CIVPagePrinter::SheetWriter {
public:
    SheetWriter(const CIVPagePrinter& owner, QPrinter& printer)
        : owner_(owner),
          printer_(printer),
          copies_(printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount()))
    {
    }

    // The sheets of the page the owner holds; false when the printer cannot start.
    bool AddPage()
    {
        if (!painter_.isActive()) {
            if (!painter_.begin(&printer_))
                return false;
            for (ZOTIFResult failure : std::exchange(held_back_, {}))
                Print(failure);
        }
        Print(ZOTIF_OK);
        return true;
    }

    // The sheets of a page that could not be rendered for `failure`: its framed message.
    void AddFailure(ZOTIFResult failure)
    {
        if (painter_.isActive())
            Print(failure);
        else
            held_back_.push_back(failure);
    }

    void End(bool cancelled)
    {
        if (!painter_.isActive())
            return;
        // A printer whose engine can drop a cancelled job drops it, as the platform's print loop
        // does; an engine that cannot (Qt's PDF engine) ends it like a finished one, so that the
        // sheets printed so far make a complete document.
        if (cancelled && printer_.outputFormat() == QPrinter::NativeFormat)
            printer_.abort();
        painter_.end();
    }

private:
    // One sheet for each copy the printer cannot make itself, one after the other: the held page or,
    // for a failure, its message.
    void Print(ZOTIFResult failure)
    {
        for (int copy = 0; copy < copies_; ++copy) {
            if (sheets_++ > 0)
                printer_.newPage();
            if (failure == ZOTIF_OK)
                owner_.Draw(painter_, false);
            else
                DrawFailure(painter_, printer_, failure);
        }
    }

    const CIVPagePrinter& owner_;
    QPrinter& printer_;
    const int copies_;
    QPainter painter_;
    int sheets_ = 0;
    std::vector<ZOTIFResult> held_back_;
};

bool CIVPagePrinter::PrintPages(QPrinter& printer, uint32_t from, uint32_t to, CIVPrintProgress* progress)
{
    failed_pages_.clear();
    cancelled_ = false;
    printed_count_ = 0;
    if (!CIVPrinterReady(printer)) {
        InformNoPrinter();
        return false;
    }
    OnBeginPrinting();
    if (progress != nullptr)
        progress->Begin(document_.title(), CIVPrinterName(printer), document_.page_count());
    const CIVPrintGeometry geometry = CIVPrinterGeometry(printer, fit_to_paper, fit_to_print_area);
    SheetWriter sheets(*this, printer);
    bool printer_failed = false;
    PendingRender next = StartRender(from, geometry);
    for (uint32_t page = from; page <= to && page != 0 && !cancelled_; ++page) {
        if (progress != nullptr)
            progress->Page(page);
        const PendingRender current = next;
        next = PendingRender{};
        const ZOTIFResult result = TakeRender(current, progress);
        // After a Cancel heard while the page number was shown or the page rendered, this page is
        // the last; otherwise the library renders the next page while the print engine takes this one.
        if (!KeepResponsive(progress) && page < to)
            next = StartRender(page + 1, geometry);
        if (result != ZOTIF_OK) {
            failed_pages_.push_back(page);
            reporter_.Report(result);
            sheets.AddFailure(result);
            // With the file gone no later page can render either.
            if (!document_.image_file().is_open())
                break;
        } else if (sheets.AddPage()) {
            ++printed_count_;
        } else {
            printer_failed = true;
            InformNoPrinter();
            break;
        }
        KeepResponsive(progress);
    }
    DiscardRender(&next);
    sheets.End(cancelled_);
    OnEndPrinting();
    if (progress != nullptr)
        progress->End(failed_pages_, cancelled_);
    return !printer_failed && !cancelled_ && failed_pages_.empty();
}

}  // namespace zot
