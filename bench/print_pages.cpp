// quillon's print loop over a long fax document to a 300 dpi PDF printer (the printer a command-line
// print run gets with QUILLON_PRINT_TO_PDF), beside tiff2pdf making a PDF of the same file. Shown per
// page: the same work done one step after the other, split into the library's render at the
// printer's geometry (waited for on the worker), the page bitmap made from the library's BMP, the
// print engine drawing it (newPage and drawImage) and the end of the job (the file written out),
// with the bitmap as it decodes and turned black first; then the whole loop as quillon runs it,
// where the library renders the next page while the print engine takes the current one.
// Usage: bench_print_pages [PAGES] (default 100). The document is ten fax pages of 1728 x 2292 at
// 204 x 196 dpi (G4, drawn by Pillow) repeated by tiffcp; tiff2pdf only wraps the G4 strips, so it
// shows the floor of writing such a PDF rather than the same work.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPrinter>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_viewer_doc.h"
#include "page_printer.h"
#include "platform/bmp_image.h"
#include "platform/completion_dispatcher.h"
#include "platform/printer_device.h"
#include "support/tool.h"
#include "zot_interface.h"

namespace {

using zot::test::run_tool;

const zot::CIVExports* linked_library()
{
    static zot::CIVExports exports;
    exports.file_open = ZOTIFThreadFileOpen;
    exports.file_save = ZOTIFThreadFileSave;
    exports.file_close = ZOTIFThreadFileClose;
    exports.get_att = ZOTIFThreadGetAtt;
    exports.create_image = ZOTIFThreadCreateImage;
    exports.delete_bytes = ZOTIFThreadDeleteZOTBytes;
    return &exports;
}

// The document: ten pages drawn once, repeated up to `pages`.
bool make_document(const std::string& dir, int pages, std::string* path)
{
    const std::string ten = dir + "/ten.tif";
    if (run_tool({"/usr/bin/python3", std::string(ZOT_SOURCE_DIR) + "/tests/viewer/e2e/make_a4_fax.py", ten, "10",
                  "--fine"}) != 0)
        return false;
    std::vector<std::string> args = {"tiffcp"};
    for (int i = 0; i < pages / 10; ++i)
        args.push_back(ten);
    if (pages % 10 != 0) {
        // The first pages of one more copy, listed as tiffcp takes them: ",0,1,2".
        std::string first = ten;
        for (int i = 0; i < pages % 10; ++i) {
            first += ',';
            first += std::to_string(i);
        }
        args.push_back(first);
    }
    *path = dir + "/long.tif";
    args.push_back(*path);
    return run_tool(args) == 0;
}

struct Steps {
    double render = 0;
    double bitmap = 0;
    double black_first = 0;
    double engine_as_decoded = 0;
    double end_as_decoded = 0;
    double engine = 0;
    double end = 0;
};

double ms(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The loop's work one step after the other, each step timed on its own. Each page goes to two PDF
// printers: as the BMP decodes (white-then-black bilevel pages, which the print engine expands to
// 24-bit colour) and turned black first (which it keeps at one bit), so both costs are seen.
bool time_steps(zot::CImageViewerDoc& document, const std::string& dir, Steps* steps)
{
    qputenv("QUILLON_PRINT_TO_PDF", QByteArray::fromStdString(dir + "/as-decoded.pdf"));
    const std::unique_ptr<QPrinter> as_decoded = zot::CIVNewPrinter();
    qputenv("QUILLON_PRINT_TO_PDF", QByteArray::fromStdString(dir + "/black-first.pdf"));
    const std::unique_ptr<QPrinter> black_first = zot::CIVNewPrinter();
    const CIVPrintGeometry geometry = zot::CIVPrinterGeometry(*black_first, 0, 0);
    QPainter painter_as_decoded;
    QPainter painter;
    if (!painter_as_decoded.begin(as_decoded.get()) || !painter.begin(black_first.get()))
        return false;
    for (QPainter* p : {&painter_as_decoded, &painter}) {
        p->setRenderHint(QPainter::SmoothPixmapTransform, true);
        p->setRenderHint(QPainter::LosslessImageRendering, true);
    }
    QElapsedTimer clock;
    for (uint32_t page = 1; page <= document.page_count(); ++page) {
        ZOTBytes* bytes = nullptr;
        uint32_t x = 0, y = 0, width = 0, height = 0, size = 0;
        clock.start();
        if (document.image_file().RenderPageForPrint(page, geometry, 0, &bytes, &x, &y, &width, &height, &size) !=
            ZOTIF_OK)
            return false;
        steps->render += ms(clock);
        clock.start();
        QImage bitmap = zot::CIVImageFromBmp(bytes, size);
        steps->bitmap += ms(clock);
        const QRect target(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
        clock.start();
        if (page > 1)
            as_decoded->newPage();
        painter_as_decoded.drawImage(target, bitmap);
        steps->engine_as_decoded += ms(clock);
        clock.start();
        zot::IVMakeBlackFirst(&bitmap);
        steps->black_first += ms(clock);
        clock.start();
        if (page > 1)
            black_first->newPage();
        painter.drawImage(target, bitmap);
        steps->engine += ms(clock);
        document.image_file().DeleteImageBytes(&bytes);
    }
    clock.start();
    painter_as_decoded.end();
    steps->end_as_decoded = ms(clock);
    clock.start();
    painter.end();
    steps->end = ms(clock);
    return true;
}

// The print loop as a command-line print run drives it.
double time_loop(zot::CImageViewerDoc& document, const QString& pdf)
{
    qputenv("QUILLON_PRINT_TO_PDF", pdf.toLocal8Bit());
    const std::unique_ptr<QPrinter> printer = zot::CIVNewPrinter();
    zot::CIVStatusReporter reporter(nullptr);
    zot::CIVPagePrinter job(document, reporter);
    QElapsedTimer clock;
    clock.start();
    if (!job.PrintPages(*printer, 1, document.page_count()))
        return -1;
    return ms(clock);
}

double time_tiff2pdf(const std::string& path, const std::string& pdf)
{
    QElapsedTimer clock;
    clock.start();
    if (run_tool({"tiff2pdf", "-o", pdf, path}) != 0)
        return -1;
    return ms(clock);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    char folder[] = "/tmp/zot-bench-printXXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    const std::string dir = folder;
    std::string path;
    if (!make_document(dir, pages, &path)) {
        std::fprintf(stderr, "could not make the document (python3 with Pillow and tiffcp are needed)\n");
        return 1;
    }
    zot::CIVStatusReporter reporter(nullptr);
    zot::CIVSettings settings;
    zot::CImageViewerDoc document(linked_library(), &zot::CIVCompletionDispatcher::instance(), &reporter,
                                  settings);
    if (!document.OnOpenDocument(QString::fromStdString(path)) || document.page_count() != uint32_t(pages)) {
        std::fprintf(stderr, "could not open %s\n", path.c_str());
        return 1;
    }
    // The steps first: they also bring the file into the page cache for the loop.
    Steps steps;
    const bool stepped = time_steps(document, dir, &steps);
    const double loop = time_loop(document, QString::fromStdString(dir + "/loop.pdf"));
    const double peer = zot::test::tool_available("tiff2pdf") ? time_tiff2pdf(path, dir + "/tiff2pdf.pdf") : -1;
    if (loop < 0 || !stepped) {
        std::fprintf(stderr, "printing failed\n");
        return 1;
    }
    const double n = pages;
    const double before = steps.render + steps.bitmap + steps.engine_as_decoded + steps.end_as_decoded;
    const double after = steps.render + steps.bitmap + steps.black_first + steps.engine + steps.end;
    std::printf("%d pages, ms per page\n", pages);
    std::printf("  library render                           %8.1f\n", steps.render / n);
    std::printf("  bitmap from the BMP                      %8.1f\n", steps.bitmap / n);
    std::printf("  print engine, bitmap as decoded          %8.1f  (+ %.1f at the end of the job)\n",
                steps.engine_as_decoded / n, steps.end_as_decoded / n);
    std::printf("  bitmap turned black first                %8.1f\n", steps.black_first / n);
    std::printf("  print engine, black first                %8.1f  (+ %.1f at the end of the job)\n",
                steps.engine / n, steps.end / n);
    std::printf("  one step after the other, as decoded     %8.1f\n", before / n);
    std::printf("  one step after the other, black first    %8.1f\n", after / n);
    std::printf("  print loop (render beside the engine)    %8.1f  (whole job %.1f s)\n", loop / n, loop / 1000);
    if (peer >= 0)
        std::printf("  tiff2pdf (wraps the G4 strips)           %8.1f\n", peer / n);
    run_tool({"rm", "-rf", dir});
    return 0;
}
