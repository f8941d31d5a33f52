// The printer as the viewer sees it: the application's default printer (a QPrinter stands in for the
// printer's device context) and the geometry of its page in device pixels. QUILLON_PRINT_TO_PDF=<file>
// makes the default printer write a PDF file instead, which is how print runs are checked.
#pragma once

#include <QPrinter>

#include <memory>

#include "zot_interface.h"

namespace zot {

// The default printer; with QUILLON_PRINT_TO_PDF set, a 300 dots-per-inch PDF printer writing there.
std::unique_ptr<QPrinter> CIVNewPrinter();

// Whether pages can be sent to `printer`: a PDF printer needs a file to write.
bool CIVPrinterReady(const QPrinter& printer);

// The printer as the Printing dialog names it: the printer's name, or the file a PDF printer writes.
QString CIVPrinterName(const QPrinter& printer);

// The geometry sent with each printed page: the two fit choices, then the paper and its printable
// area in device pixels, the printable area's offset on the paper and the resolution; no unlimited
// reduction.
CIVPrintGeometry CIVPrinterGeometry(const QPrinter& printer, uint32_t fit_to_paper, uint32_t fit_to_print_area);

}  // namespace zot
