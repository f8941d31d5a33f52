// Printing of the document's pages: each page is rendered afresh by the library at the printer's
// geometry through a synchronous page request, held while the same page is asked for again (a
// preview repaint), and drawn where the library placed it inside the printable area.
#pragma once

#include <QImage>

#include <cstdint>

#include "zot_interface.h"

class QPainter;
class QPrinter;

namespace zot {

class CImageViewerDoc;
class CIVStatusReporter;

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
    // Renders the page unless it is the one held; a page that cannot be rendered is reported and
    // left blank. `preview`: drawn on the screen rather than the printer.
    void OnPrint(QPainter& painter, const QPrinter& printer, uint32_t page, bool preview);
    // The job ended: the held page is freed.
    void OnEndPrinting();

    // The print loop: pages `from` .. `to` of the document on `printer` (copies the printer cannot
    // make itself are printed one after the other). False when the printer could not be started.
    bool PrintPages(QPrinter& printer, uint32_t from, uint32_t to);

    uint32_t print_page() const { return print_page_; }
    // Pages rendered since construction.
    int render_count() const { return render_count_; }

private:
    void FreeImage();

    CImageViewerDoc& document_;
    CIVStatusReporter& reporter_;
    uint32_t print_page_ = 0;
    ZOTBytes* print_image_ = nullptr;
    QImage print_bitmap_;
    int32_t print_x_ = 0;
    int32_t print_y_ = 0;
    uint32_t print_width_ = 0;
    uint32_t print_height_ = 0;
    int render_count_ = 0;
};

}  // namespace zot
