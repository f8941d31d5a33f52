// Printing of the document's pages: each page is rendered afresh by the library at the printer's
// geometry, held while the same page is asked for again (a preview repaint), and drawn where the
// library placed it inside the printable area. The print loop shows its progress, lets the window
// repaint and hears a Cancel between pages, and has the library render the next page while the
// print engine takes the current one.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

#include "zot_interface.h"

class QPainter;
class QPrinter;

namespace zot {

class CImageViewerDoc;
class CIVStatusReporter;

// Qt's print engines keep a 1-bit bitmap at one bit per pixel only when its colour table is black
// then white; with any other table they expand it to 24-bit colour, which takes longer than the rest
// of the page. A table of white then black (the library's bilevel pages) is turned round together
// with the bits, so that the same pixels print.
void IVMakeBlackFirst(QImage* bitmap);

// What a print job shows while it runs and how it hears of a Cancel: the Printing dialog, or lines
// on standard error in a command-line run.
class CIVPrintProgress {
public:
    virtual ~CIVPrintProgress() = default;
    // The job starts: `document` on `printer`, a document of `page_count` pages.
    virtual void Begin(const QString& document, const QString& printer, uint32_t page_count) = 0;
    // Page `page` (from 1) is being printed.
    virtual void Page(uint32_t page) = 0;
    // Lets the event loop run: the window repaints, completions arrive, a Cancel is heard.
    virtual void ProcessEvents() = 0;
    virtual bool cancelled() const = 0;
    // The job ended; `failed` holds the pages that could not be printed.
    virtual void End(const std::vector<uint32_t>& failed, bool cancelled) = 0;
};

class CIVPagePrinter {
public:
    CIVPagePrinter(CImageViewerDoc& document, CIVStatusReporter& reporter);
    ~CIVPagePrinter();
    CIVPagePrinter(const CIVPagePrinter&) = delete;
    CIVPagePrinter& operator=(const CIVPagePrinter&) = delete;

    // The fit choices of this print job (from the Print dialog, or the application's).
    uint32_t fit_to_paper = 0;
    uint32_t fit_to_print_area = 0;

    // A print job or preview starts: nothing is held.
    void OnBeginPrinting();
    // Draws `page` (from 1) on `painter`, whose origin is the printable area's corner of `printer`.
    // Renders the page unless it is the one held; a page that cannot be rendered is marked with the
    // failure's message, framed, on the printer and in the preview alike. `preview`: drawn on the screen
    // rather than the printer. The failure is reported at once on the printer; the preview reports it
    // through ReportFailure once its painting is over, for a box must not run its event loop while a
    // window is being painted (a report of the same failure is not shown again while it runs).
    void OnPrint(QPainter& painter, const QPrinter& printer, uint32_t page, bool preview);
    // A failure that OnPrint left for the preview to report.
    bool failure_unreported() const { return failure_unreported_; }
    void ReportFailure();
    // The job ended: the held page is freed.
    void OnEndPrinting();

    // The print loop: pages `from` .. `to` of the document on `printer` (copies the printer cannot
    // make itself are printed one after the other), shown on `progress` when given. A page that
    // cannot be rendered is reported and printed as a sheet of its framed message, so that sheet n
    // still shows page n; a job whose every page fails prints nothing. A Cancel ends the job
    // after the page being printed, with the pages printed so far. True when every page of the
    // range was printed.
    bool PrintPages(QPrinter& printer, uint32_t from, uint32_t to, CIVPrintProgress* progress = nullptr);

    uint32_t print_page() const { return print_page_; }
    // Pages rendered since construction.
    int render_count() const { return render_count_; }
    // Of the last print loop: the pages that could not be rendered, whether it was cancelled, the
    // pages printed.
    const std::vector<uint32_t>& failed_pages() const { return failed_pages_; }
    bool cancelled() const { return cancelled_; }
    uint32_t printed_count() const { return printed_count_; }

private:
    class SheetWriter;

    // A render the library is doing for the print loop: request `id` for `page`, or the error that
    // kept it from starting.
    struct PendingRender {
        uint32_t page = 0;
        uint32_t id = 0;
        ZOTIFResult started = ZOTIF_OK;
    };

    // Lets `progress` run the event loop; true once the job was cancelled.
    bool KeepResponsive(CIVPrintProgress* progress);
    PendingRender StartRender(uint32_t page, const CIVPrintGeometry& geometry);
    // Waits for `render` (letting `progress` run the event loop meanwhile) and holds its image.
    ZOTIFResult TakeRender(const PendingRender& render, CIVPrintProgress* progress);
    void DiscardRender(PendingRender* render);
    ZOTIFResult HoldRendered(uint32_t page, ZOTIFResult result, ZOTBytes* bytes, uint32_t size, uint32_t x,
                             uint32_t y, uint32_t width, uint32_t height);
    void Draw(QPainter& painter, bool preview) const;
    // The framed message of `failure` across the printable area of `printer`.
    static void DrawFailure(QPainter& painter, const QPrinter& printer, ZOTIFResult failure);
    void InformNoPrinter() const;
    void FreeImage();

    CImageViewerDoc& document_;
    CIVStatusReporter& reporter_;
    uint32_t print_page_ = 0;
    // The page whose render failed last, held like a rendered page, and why.
    uint32_t failed_page_ = 0;
    ZOTIFResult failure_ = ZOTIF_OK;
    bool failure_unreported_ = false;
    ZOTBytes* print_image_ = nullptr;
    QImage print_bitmap_;
    int32_t print_x_ = 0;
    int32_t print_y_ = 0;
    uint32_t print_width_ = 0;
    uint32_t print_height_ = 0;
    int render_count_ = 0;
    std::vector<uint32_t> failed_pages_;
    bool cancelled_ = false;
    uint32_t printed_count_ = 0;
};

}  // namespace zot
