// Printer creation and the device-pixel geometry GetDeviceCaps gave.
#include "platform/printer_device.h"

#include <QFileInfo>

#include <algorithm>

namespace zot {

namespace {

// Creates the printer that pages go to and reads back whether it can print, which name to show and
// how its page measures in pixels. CIVNewPrinter settles format, file and resolution; the other
// functions take these from the QPrinter they are given and keep no state of their own. Sizes are
// rounded to whole pixels, and negative values become 0 so that the unsigned fields cannot wrap.
uint32_t pixels(double value)
{
    return static_cast<uint32_t>(std::max(0LL, qRound64(value)));
}

}  // namespace

std::unique_ptr<QPrinter> CIVNewPrinter()
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const QString pdf = qEnvironmentVariable("QUILLON_PRINT_TO_PDF");
    if (!pdf.isEmpty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        // Replaces the resolution that HighResolution mode picked: paper 8.5 inches wide then
        // measures 2550 pixels.
        printer->setResolution(300);
    }
    // With full page off, the painter's origin is the corner of the printable area, not of the
    // paper.
    printer->setFullPage(false);
    return printer;
}

bool CIVPrinterReady(const QPrinter& printer)
{
    if (!printer.isValid())
        return false;
    return printer.outputFormat() != QPrinter::PdfFormat || !printer.outputFileName().isEmpty();
}

QString CIVPrinterName(const QPrinter& printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return QFileInfo(printer.outputFileName()).fileName();
    return printer.printerName();
}

CIVPrintGeometry CIVPrinterGeometry(const QPrinter& printer, uint32_t fit_to_paper, uint32_t fit_to_print_area)
{
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
    CIVPrintGeometry geometry{};
    geometry.fit_to_paper = fit_to_paper;
    geometry.fit_to_print_area = fit_to_print_area;
    geometry.physical_width = pixels(paper.width());
    geometry.physical_height = pixels(paper.height());
    geometry.horz_res = pixels(printable.width());
    geometry.vert_res = pixels(printable.height());
    geometry.physical_offset_x = pixels(printable.left() - paper.left());
    geometry.physical_offset_y = pixels(printable.top() - paper.top());
    geometry.logpixels_x = static_cast<uint32_t>(std::max(0, printer.logicalDpiX()));
    geometry.logpixels_y = static_cast<uint32_t>(std::max(0, printer.logicalDpiY()));
    geometry.unlimited_reduction = 0;
    return geometry;
}

}  // namespace zot
