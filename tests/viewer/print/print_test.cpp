// Printing through a PDF printer, checked with poppler's tools: the page count of a range, one
// lossless image per page at the capped size, and where a page's ink lands on the paper for each fit
// choice, a turned page and a printable area off the paper's centre. The expected boxes follow the
// sizing and placement rules by hand (worked in the table's comments). A page that cannot be
// rendered keeps its sheet, through File > Print and through /p.
//
// The pages come from the fake library, which sizes and places printed pages with the library's own
// arithmetic. ZOT_TEST_LIBRARY=/path/to/libzot.so runs the same cases through that library, on TIFF
// files that Pillow writes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <memory>
#include <mutex>
#include <set>

#include "dialog_parts.h"
#include "image_viewer_app.h"
#include "image_viewer_doc.h"
#include "main_frame.h"
#include "page_printer.h"
#include "platform/completion_dispatcher.h"
#include "platform/printer_device.h"
#include "print_preview_dlg.h"
#include "print_setup_dlg.h"
#include "printing_dlg.h"
#include "status_reporter.h"
#include "support/fake_library.h"
#include "support/pdf_tools.h"
#include "support/profile_paths.h"
#include "support/qt_helpers.h"
#include "support/standard_error.h"
#include "support/temp_dir.h"
#include "view_commands.h"

namespace zot::test {
namespace {

// The library table the document uses, with every printed page's number noted on the way through.
struct RenderLog {
    static inline const CIVExports* inner = nullptr;
    static inline std::mutex mutex;
    static inline std::vector<uint32_t> pages;

    static ZOTIFResult create_image(ZOTIFThreadContext* context)
    {
        {
            std::lock_guard lock(mutex);
            if (context->request->use_geometry == 1)
                pages.push_back(context->request->attributes.page);
        }
        return inner->create_image(context);
    }
    static ZOTIFResult open(ZOTIFThreadContext* c) { return inner->file_open(c); }
    static ZOTIFResult save(ZOTIFThreadContext* c) { return inner->file_save(c); }
    static ZOTIFResult close(ZOTIFThreadContext* c) { return inner->file_close(c); }
    static ZOTIFResult attributes(ZOTIFThreadContext* c) { return inner->get_att(c); }
    static ZOTIFResult remove(ZOTBytes** b) { return inner->delete_bytes(b); }

    static CIVExports Wrap(const CIVExports* library)
    {
        inner = library;
        pages.clear();
        CIVExports table;
        table.file_open = open;
        table.file_save = save;
        table.file_close = close;
        table.get_att = attributes;
        table.create_image = create_image;
        table.delete_bytes = remove;
        return table;
    }
    static std::vector<uint32_t> Pages()
    {
        std::lock_guard lock(mutex);
        return pages;
    }
};

struct PageSpec {
    uint32_t width;
    uint32_t height;
    uint32_t dpi;
    uint32_t bits = 1;
    uint32_t pages = 1;
    // A page the library cannot render (0: none): the real file's page gets Compression 12345.
    uint32_t unreadable = 0;
    // Pages that can be told apart when printed: the real file's notch lies lower on each page, the
    // fake prints each page's number.
    bool varied = false;
};

// Letter paper with margins in inches: left, top, right, bottom.
struct PrinterSpec {
    int resolution;
    double left, top, right, bottom;
};

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray library = qgetenv("ZOT_TEST_LIBRARY");
        real_ = !library.isEmpty();
        if (real_) {
            std::string problem;
            ASSERT_TRUE(CIVBindLibrary(library.constData(), &real_exports_, &problem)) << problem;
        }
        exports_ = RenderLog::Wrap(real_ ? &real_exports_ : library_.exports());
        pdf_ = QString::fromStdString((dir_.path() / "out.pdf").string());
    }
    void TearDown() override { document_.reset(); }

    // Writes the file of `spec` (for the fake library, sets the fake's pages to it) and returns its path.
    std::string MakeFile(const PageSpec& spec)
    {
        const std::string file = (dir_.path() / "page.tif").string();
        if (real_) {
            QStringList arguments = {QStringLiteral(PRINT_PAGE_MAKER), QString::fromStdString(file)};
            for (uint32_t value : {spec.width, spec.height, spec.dpi, spec.bits, spec.pages, uint32_t(spec.varied)})
                arguments << QString::number(value);
            EXPECT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), arguments), 0);
            if (spec.unreadable != 0) {
                EXPECT_EQ(QProcess::execute(QStringLiteral("tiffset"),
                                            {QStringLiteral("-d"), QString::number(spec.unreadable - 1),
                                             QStringLiteral("-s"), QStringLiteral("259"), QStringLiteral("12345"),
                                             QString::fromStdString(file)}),
                          0);
            }
        } else {
            dir_.file("page.tif");
            library_.page_width = spec.width;
            library_.page_height = spec.height;
            library_.x_resolution = library_.y_resolution = spec.dpi;
            library_.bits_per_sample = spec.bits;
            library_.page_count = spec.pages;
            library_.unreadable_page = spec.unreadable;
            library_.synthetic_pages = spec.varied;
        }
        return file;
    }

    // Opens a document of `spec` pages.
    void Open(const PageSpec& spec)
    {
        const std::string file = MakeFile(spec);
        document_ = std::make_unique<CImageViewerDoc>(&exports_, &CIVCompletionDispatcher::instance(), &reporter_,
                                                      settings_);
        ASSERT_TRUE(document_->OnOpenDocument(QString::fromStdString(file))) << prompter_.shown.join(u' ').toStdString();
    }

    void SetUpPrinter(const PrinterSpec& spec)
    {
        printer_.setOutputFormat(QPrinter::PdfFormat);
        printer_.setOutputFileName(pdf_);
        printer_.setResolution(spec.resolution);
        printer_.setPageSize(QPageSize(QPageSize::Letter));
        printer_.setPageMargins(QMarginsF(spec.left, spec.top, spec.right, spec.bottom), QPageLayout::Inch);
        printer_.setFullPage(false);
    }

    bool Print(uint32_t fit_to_paper, uint32_t fit_to_print_area, uint32_t from, uint32_t to)
    {
        CIVPagePrinter job(*document_, reporter_);
        job.fit_to_paper = fit_to_paper;
        job.fit_to_print_area = fit_to_print_area;
        return job.PrintPages(printer_, from, to);
    }

    bool real_ = false;
    TempDir dir_;
    FakeLibrary library_;
    CIVExports real_exports_;
    CIVExports exports_;
    ScriptedPrompter prompter_;
    CIVStatusReporter reporter_{&prompter_};
    CIVSettings settings_;
    std::unique_ptr<CImageViewerDoc> document_;
    QPrinter printer_{QPrinter::HighResolution};
    QString pdf_;
};

// Letter at 300 dots per inch: 2550 x 3300 pixels; margins 150 left, 300 top, 75 right, 150 bottom,
// so the printable area is 2325 x 2850 at (150, 300), off the paper's centre both ways.
constexpr PrinterSpec kOffCentre{300, 0.5, 1.0, 0.25, 0.5};

struct PlacementCase {
    const char* name;
    PageSpec page;
    uint32_t rotation;
    uint32_t fit_to_paper;
    uint32_t fit_to_print_area;
    QRect ink;    // on the paper, in printer pixels
    QRect notch;  // the white notch inside it
};

const PlacementCase kPlacements[] = {
    // 1700 x 2200 at 200 dpi fitted to the paper's 2550 x 3300: 1.5 both ways, so 2550 x 3300, centred
    // at (0, 0) on the paper and cut to the printable area on all four sides (150, 300, 75, 150). The
    // notch (255 .. 765, 330 .. 990 of the page) keeps its place on the paper.
    {"FitToPaperCutToThePrintableArea", {1700, 2200, 200}, 0, 1, 0, QRect(150, 300, 2325, 2850),
     QRect(255, 330, 510, 660)},
    // Fitted into the printable area 2325 x 2850: the height binds (2850 / 2200 = 1.2954), so
    // trunc(1700 x 1.2954) = 2202 x 2850, centred across it: x = (2325 - 2202) / 2 = 61.
    {"FitToPrintableAreaCentredInIt", {1700, 2200, 200}, 0, 1, 1, QRect(211, 300, 2202, 2850),
     QRect(431, 585, 440, 570)},
    // Turned by 90 and fitted to the paper: in the unturned frame the box is 3300 x 2550, the width
    // 2550 / 2200 binds: 1970 x 2550, shown 2550 x 1970. Across: centred at 0, cut 150 left and 75
    // right; down: top = 1650 - 985 = 665 on the paper. The notch turns to the top right: 70 % to
    // 90 % across (1785 .. 2295), 10 % to 30 % down (665 + 197 .. 665 + 591).
    {"TurnedPageFitToPaper", {1700, 2200, 200}, 90, 1, 0, QRect(150, 665, 2325, 1970), QRect(1785, 862, 510, 394)},
    // Actual size of a 2000 x 2900 page at 300 dpi: 2000 x 2900 printer pixels, centred on the paper
    // at (275, 200). Its top 100 rows lie above the printable area and are cut; the 2800 left fit
    // the 2850 rows of the area, so nothing is cut at the bottom and the ink ends at row 3100 (a
    // negative bottom crop would stretch it 50 rows further). Notch: 200 .. 600 across, 290 .. 870
    // down the page, less the 100 cut rows.
    {"ActualSizeTallerThanAnOffCentrePrintableArea", {2000, 2900, 300}, 0, 0, 0, QRect(275, 300, 2000, 2800),
     QRect(475, 490, 400, 580)},
};

bool near(const QRect& a, const QRect& b)
{
    return std::abs(a.left() - b.left()) <= 2 && std::abs(a.top() - b.top()) <= 2 &&
           std::abs(a.right() - b.right()) <= 2 && std::abs(a.bottom() - b.bottom()) <= 2;
}

std::string text(const QRect& r)
{
    return QStringLiteral("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

TEST_F(PrintTest, InkLandsWhereThePlacementSays)
{
    for (const PlacementCase& c : kPlacements) {
        SCOPED_TRACE(c.name);
        Open(c.page);
        document_->set_rotation(1, c.rotation);
        SetUpPrinter(kOffCentre);
        ASSERT_TRUE(Print(c.fit_to_paper, c.fit_to_print_area, 1, 1));
        ASSERT_EQ(PdfPageCount(pdf_), 1);
        const QImage paper = PdfPageRaster(pdf_, 1, 300);
        ASSERT_EQ(paper.size(), QSize(2550, 3300));
        const QRect ink = PixelBox(paper, paper.rect());
        EXPECT_TRUE(near(ink, c.ink)) << "ink " << text(ink) << ", expected " << text(c.ink);
        const QRect notch = PixelBox(paper, ink.adjusted(3, 3, -3, -3), true);
        EXPECT_TRUE(near(notch, c.notch)) << "notch " << text(notch) << ", expected " << text(c.notch);
        EXPECT_TRUE(prompter_.shown.isEmpty()) << prompter_.shown.join(u' ').toStdString();
        document_.reset();
    }
}

struct ImageCase {
    const char* name;
    PageSpec page;
    PrinterSpec printer;
    uint32_t fit_to_paper;
    uint32_t fit_to_print_area;
    uint32_t from, to;
    QSize bitmap;
    // How the PDF stores the image (null: not checked); a bilevel page stays one bit of gray.
    const char* color = nullptr;
    int bits = 0;
};

// Letter at 600 dpi is 5100 x 6600; margins 180, 150, 120, 90 leave 4800 x 6360.
constexpr PrinterSpec kFine{600, 0.3, 0.25, 0.2, 0.15};

const ImageCase kImages[] = {
    // 2550 x 3300 at 300 dpi is 5100 x 6600 at 600; shrunk into the printable area by
    // min(4800 / 5100, 6360 / 6600) = 0.9411 to 4800 x 6211, then capped at 5000 for a bilevel page
    // (3864 x 5000) and 2500 for a gray one (1932 x 2500). Pages 2 and 3 of five.
    {"BilevelCappedAt5000", {2550, 3300, 300, 1, 5}, kFine, 0, 1, 2, 3, QSize(3864, 5000), "gray", 1},
    {"GrayCappedAt2500", {2550, 3300, 300, 8, 5}, kFine, 0, 1, 2, 3, QSize(1932, 2500)},
    // Actual size: a 300 dpi page on a 600 dpi printer has twice as many pixels each way.
    {"ActualSizeAtTwiceTheResolution", {1000, 1200, 300, 1, 2}, kFine, 0, 0, 1, 2, QSize(2000, 2400), "gray", 1},
};

TEST_F(PrintTest, OneLosslessImagePerPageOfTheRangeAtTheCappedSize)
{
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.name);
        Open(c.page);
        SetUpPrinter(c.printer);
        RenderLog::pages.clear();
        ASSERT_TRUE(Print(c.fit_to_paper, c.fit_to_print_area, c.from, c.to));
        const int count = static_cast<int>(c.to - c.from + 1);
        EXPECT_EQ(PdfPageCount(pdf_), count);
        const std::vector<PdfImage> images = PdfImages(pdf_);
        ASSERT_EQ(static_cast<int>(images.size()), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(images[i].page, i + 1);
            EXPECT_EQ(QSize(images[i].width, images[i].height), c.bitmap);
            EXPECT_EQ(images[i].encoding, QStringLiteral("image")) << "stored without loss, not as JPEG";
            if (c.color != nullptr) {
                EXPECT_EQ(images[i].color.toStdString(), c.color);
                EXPECT_EQ(images[i].bits, c.bits);
            }
        }
        std::vector<uint32_t> expected;
        for (uint32_t page = c.from; page <= c.to; ++page)
            expected.push_back(page);
        EXPECT_EQ(RenderLog::Pages(), expected) << "each page of the range rendered once";
        document_.reset();
    }
}

TEST_F(PrintTest, UnreadyPrinterIsReportedAndNothingIsRendered)
{
    Open({850, 1100, 100});
    printer_.setOutputFormat(QPrinter::PdfFormat);
    printer_.setOutputFileName(QString());
    EXPECT_FALSE(Print(0, 0, 1, 1));
    EXPECT_EQ(prompter_.shown, QStringList{QStringLiteral("No printer is available.")});
    EXPECT_TRUE(RenderLog::Pages().empty());
}

TEST_F(PrintTest, BitmapsAreSmoothedWhenPrintedAndInPreviewBelow8Bits)
{
    const struct {
        uint32_t bits;
        bool preview;
        bool smooth;
    } cases[] = {{1, false, true}, {8, false, true}, {1, true, true}, {8, true, false}};
    for (const auto& c : cases) {
        Open({850, 1100, 100, c.bits});
        SetUpPrinter(kOffCentre);
        {
            CIVPagePrinter job(*document_, reporter_);
            QImage screen(200, 200, QImage::Format_RGB32);
            QPainter painter(&screen);
            job.OnPrint(painter, printer_, 1, c.preview);
            EXPECT_EQ(painter.testRenderHint(QPainter::SmoothPixmapTransform), c.smooth) << c.bits << " " << c.preview;
        }
        document_.reset();
    }
}

TEST_F(PrintTest, PreviewRendersAPageOnlyWhenItShowsAnotherOne)
{
    Open({850, 1100, 100, 1, 3});
    SetUpPrinter(kOffCentre);
    CIVPagePrinter job(*document_, reporter_);
    job.OnBeginPrinting();
    CIVPrintPreviewDlg preview(*document_, job, printer_, 2);
    preview.show();
    const auto shows = [&] {
        preview.canvas()->grab();
        return RenderLog::Pages();
    };
    EXPECT_EQ(shows(), (std::vector<uint32_t>{2}));
    EXPECT_EQ(shows(), (std::vector<uint32_t>{2})) << "a repaint reuses the page";
    preview.OnNextPage();
    EXPECT_EQ(shows(), (std::vector<uint32_t>{2, 3}));
    preview.OnNextPage();
    EXPECT_EQ(preview.page(), 3u) << "no page after the last";
    EXPECT_EQ(shows(), (std::vector<uint32_t>{2, 3}));
    preview.OnPrevPage();
    preview.OnPrevPage();
    EXPECT_EQ(shows(), (std::vector<uint32_t>{2, 3, 1})) << "page 2 was passed by without being shown";
    job.OnEndPrinting();
}

// Paging through a preview whose pages all fail: the first failure is reported in a box once the
// painting is over, the same failure on the next pages is not reported again until the viewer is
// idle, and every failing page shows its message on the sheet instead of a blank page; a repaint
// renders nothing again.
TEST_F(PrintTest, EveryPageThatCannotBeRenderedShowsItsMessageInThePreview)
{
    if (real_)
        GTEST_SKIP() << "the fake library fails every page";
    Open({850, 1100, 100, 1, 3});
    library_.image_result = ZOTIF_DAMAGED_DATA;
    SetUpPrinter(kOffCentre);
    CIVPagePrinter job(*document_, reporter_);
    job.OnBeginPrinting();
    CIVPrintPreviewDlg preview(*document_, job, printer_, 1);
    preview.show();
    // The printable area of the sheet shown: ink there is the page's mark, for no page renders.
    const auto marked = [&] {
        const QImage sheet = preview.canvas()->grab().toImage();
        const QRectF paper = printer_.paperRect(QPrinter::DevicePixel);
        const QRectF printable = printer_.pageRect(QPrinter::DevicePixel);
        const double scale = std::min((sheet.width() - 20) / paper.width(), (sheet.height() - 20) / paper.height());
        const QPointF corner((sheet.width() - paper.width() * scale) / 2,
                             (sheet.height() - paper.height() * scale) / 2);
        const QRect area = QRectF(corner + (printable.topLeft() - paper.topLeft()) * scale, printable.size() * scale)
                               .toRect()
                               .adjusted(2, 2, -2, -2);
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ink += qGray(sheet.pixel(x, y)) < 128;
        return ink;
    };
    std::vector<uint32_t> marked_pages;
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        if (step > 0)
            preview.OnNextPage();
        const int ink = marked();
        EXPECT_GT(ink, 100) << "the failing page is marked, not left blank";
        EXPECT_GT(marked(), 100) << "and so it stays when the preview repaints";
        if (ink > 100)
            marked_pages.push_back(preview.page());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(marked_pages, (std::vector<uint32_t>{1, 2, 3})) << "each page in turn, marked";
    EXPECT_EQ(RenderLog::Pages(), (std::vector<uint32_t>{1, 2, 3})) << "a repaint renders nothing again";
    EXPECT_EQ(prompter_.shown, QStringList{CIVStatusReporter::MessageFor(ZOTIF_DAMAGED_DATA)});
    job.OnEndPrinting();
}

// How a print job is started: File > Print with the Print dialog accepted as it comes up, or `/p` on
// the command line.
enum class PrintRoute { file_print, command_line };

// What an application run that printed said: its exit status and standard error (command line), and
// the boxes shown once printing began (File > Print).
struct PrintRun {
    int exit_code = 0;
    QString error;
    QStringList boxes;
};

// The text poppler finds on page `page` of `pdf`, its white space folded and its ligatures ("ﬁ")
// taken apart.
QString PdfPageText(const QString& pdf, int page)
{
    return run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                  QString::number(page), pdf, QStringLiteral("-")})
        .normalized(QString::NormalizationForm_KC)
        .simplified();
}

class ApplicationPrintTest : public PrintTest {
protected:
    CIVProfilePaths ProfilePaths() const { return ProfilePathsIn(dir_.path(), "profile.conf"); }

    // Prints every page of `file` into the PDF file through the whole application, started by `route`;
    // the default printer writes the PDF file at 300 dots per inch.
    PrintRun PrintThroughTheApplication(const std::string& file, PrintRoute route)
    {
        PrintRun run;
        QFile::remove(pdf_);
        RenderLog::pages.clear();
        prompter_.shown.clear();
        const ScopedEnvironment to_pdf("QUILLON_PRINT_TO_PDF", pdf_);
        CImageViewerApp app(&exports_, QString(), &prompter_, ProfilePaths());
        bool ended = false;
        app.end_run = [&] { ended = true; };
        if (route == PrintRoute::command_line) {
            StandardErrorCapture error;
            EXPECT_TRUE(app.InitInstance({QStringLiteral("/p"), QString::fromStdString(file)}));
            EXPECT_TRUE(spin_until([&] { return ended; }, 30000)) << "the run never ended";
            run.error = error.text();
            run.exit_code = app.exit_code();
            return run;
        }
        EXPECT_TRUE(app.InitInstance({}));
        EXPECT_TRUE(app.OpenDocumentFile(QString::fromStdString(file)));
        // Page 1 shown, or its failure reported, before the command.
        CImageViewerDoc& document = *app.document();
        EXPECT_TRUE(spin_until([&] {
            const uint32_t id = document.image_file().page_request_id();
            return id != 0 && !document.image_file().queue().contains(id);
        }));
        spin(30);
        prompter_.shown.clear();
        QTimer::singleShot(0, [] {
            CIVPrintSetupDlg* dialog = nullptr;
            spin_until([&] { return (dialog = qobject_cast<CIVPrintSetupDlg*>(QApplication::activeModalWidget())); });
            if (dialog != nullptr)
                dialog->accept();
        });
        app.main_frame()->commands().Execute(ID_FILE_PRINT);
        run.boxes = prompter_.shown;
        app.main_frame()->close();
        return run;
    }

    // The sheets of the PDF file in gray at 100 dots per inch.
    std::vector<QImage> Sheets(int count) const
    {
        std::vector<QImage> sheets;
        for (int sheet = 1; sheet <= count; ++sheet)
            sheets.push_back(PdfPageRaster(pdf_, sheet, 100));
        return sheets;
    }
};

int differing_pixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

// A 3-page document whose page 1, 2 or 3 cannot be rendered, printed through File > Print and through
// `/p`: the PDF keeps a sheet per page, so sheet n is page n. The good pages' sheets are those of the
// same document printed with every page readable, pixel for pixel; the failed page's sheet holds no
// image but the page's message in a frame inside the printable area. The failure is reported
// (File > Print: one box; `/p`: "Pages not printed: n" last on standard error, and status 1).
TEST_F(ApplicationPrintTest, APageThatCannotBeRenderedKeepsItsSheetAndTheOthersTheirs)
{
    const PageSpec document{850, 1100, 100, 1, 3, 0, true};
    const ZOTIFResult cause = ZOTIF_UNKNOWN_FORMAT;
    const std::unique_ptr<QPrinter> printer = [&] {
        const ScopedEnvironment to_pdf("QUILLON_PRINT_TO_PDF", pdf_);
        return CIVNewPrinter();
    }();
    // The printable area on a sheet at 100 dots per inch.
    const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
    const QRectF printable = printer->pageRect(QPrinter::DevicePixel);
    const double to_sheet = 100.0 / printer->resolution();
    const QRect area = QRectF((printable.topLeft() - paper.topLeft()) * to_sheet, printable.size() * to_sheet).toRect();
    for (PrintRoute route : {PrintRoute::file_print, PrintRoute::command_line}) {
        const char* route_name = route == PrintRoute::file_print ? "File > Print" : "/p";
        SCOPED_TRACE(route_name);
        const PrintRun clean = PrintThroughTheApplication(MakeFile(document), route);
        ASSERT_EQ(PdfPageCount(pdf_), 3) << "every page readable";
        ASSERT_EQ(clean.exit_code, 0);
        const std::vector<QImage> readable = Sheets(3);
        for (int sheet = 1; sheet < 3; ++sheet)
            ASSERT_GT(differing_pixels(readable[sheet - 1], readable[sheet]), 100) << "pages that can be told apart";
        for (uint32_t unreadable = 1; unreadable <= 3; ++unreadable) {
            SCOPED_TRACE(testing::Message() << "page " << unreadable << " cannot be rendered");
            PageSpec spec = document;
            spec.unreadable = unreadable;
            const PrintRun run = PrintThroughTheApplication(MakeFile(spec), route);
            EXPECT_EQ(RenderLog::Pages(), (std::vector<uint32_t>{1, 2, 3})) << "each page rendered once";
            const int sheet_count = PdfPageCount(pdf_);
            EXPECT_EQ(sheet_count, 3) << "a sheet per page";
            if (sheet_count != 3)
                continue;
            std::vector<int> sheets_with_images;
            for (const PdfImage& image : PdfImages(pdf_))
                sheets_with_images.push_back(image.page);
            std::vector<int> good_sheets = {1, 2, 3};
            good_sheets.erase(good_sheets.begin() + (unreadable - 1));
            EXPECT_EQ(sheets_with_images, good_sheets);
            const std::vector<QImage> sheets = Sheets(3);
            for (int sheet = 1; sheet <= 3; ++sheet) {
                SCOPED_TRACE(testing::Message() << "sheet " << sheet);
                if (sheet != static_cast<int>(unreadable)) {
                    EXPECT_EQ(differing_pixels(sheets[sheet - 1], readable[sheet - 1]), 0) << "page " << sheet;
                    continue;
                }
                const QString message = CIVStatusReporter::MessageFor(cause).simplified();
                EXPECT_EQ(PdfPageText(pdf_, sheet).toStdString(), message.toStdString());
                // The frame is the outermost ink: inside the printable area, around its centre.
                const QRect ink = PixelBox(sheets[sheet - 1], sheets[sheet - 1].rect());
                EXPECT_TRUE(area.contains(ink)) << "ink " << text(ink) << ", printable area " << text(area);
                EXPECT_LE(std::abs(ink.center().x() - area.center().x()), 3) << text(ink);
                EXPECT_LE(std::abs(ink.center().y() - area.center().y()), 3) << text(ink);
                EXPECT_GE(ink.width(), area.width() * 3 / 4) << text(ink);
                EXPECT_GE(ink.height(), area.height() * 3 / 4) << text(ink);
            }
            if (route == PrintRoute::file_print) {
                EXPECT_EQ(run.boxes, QStringList{CIVStatusReporter::MessageFor(cause)});
            } else {
                EXPECT_EQ(run.exit_code, 1);
                EXPECT_TRUE(run.error.endsWith(QStringLiteral("Pages not printed: %1\n").arg(unreadable)))
                    << run.error.toStdString();
                EXPECT_TRUE(prompter_.shown.isEmpty()) << prompter_.shown.join(u'\n').toStdString();
            }
        }
    }
}

TEST_F(PrintTest, JobWhosePagesAllFailLeavesNoDocument)
{
    if (real_)
        GTEST_SKIP() << "the fake library fails every page";
    Open({850, 1100, 100, 1, 2});
    library_.image_result = ZOTIF_DAMAGED_DATA;
    SetUpPrinter(kOffCentre);
    CIVPagePrinter job(*document_, reporter_);
    EXPECT_FALSE(job.PrintPages(printer_, 1, 2));
    EXPECT_EQ(job.failed_pages(), (std::vector<uint32_t>{1, 2}));
    EXPECT_FALSE(QFileInfo::exists(pdf_)) << "the printer never started";
    EXPECT_EQ(prompter_.shown.size(), 1) << "one message for the same failure";
}

// A widget standing for the main window: it counts its paints.
class WindowBehind : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// While a job prints, every pass of the event loop runs `tick` with the Printing dialog that is up.
class PrintingWatch {
public:
    explicit PrintingWatch(std::function<void(CIVPrintingDlg&)> tick) : tick_(std::move(tick))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<CIVPrintingDlg*>(QApplication::activeModalWidget()))
                tick_(*dialog);
        });
        timer_.start(0);
    }

private:
    std::function<void(CIVPrintingDlg&)> tick_;
    QTimer timer_;
};

QString label(const CIVPrintingDlg& dialog, uint32_t id)
{
    return IVDlgItem<QLabel>(&dialog, id)->text();
}

TEST_F(PrintTest, CancelEndsTheJobAfterThePageShownAndTheDocumentHoldsThePagesSoFar)
{
    Open({850, 1100, 100, 1, 100});
    SetUpPrinter(kOffCentre);
    WindowBehind behind;
    behind.show();
    CIVPrintingDlg progress;
    uint32_t clicked_on = 0;
    int paints_while_printing = 0;
    bool modal = false;
    QString document, printer;
    PrintingWatch watch([&](CIVPrintingDlg& dialog) {
        modal = dialog.isVisible() && dialog.windowModality() == Qt::ApplicationModal;
        document = label(dialog, CIVPrintingDlg::kDocumentName);
        printer = label(dialog, CIVPrintingDlg::kPrinterName);
        // The window behind asks to be painted; the paint has to come while the job runs.
        paints_while_printing = behind.paints;
        behind.update();
        const QRegularExpressionMatch page =
            QRegularExpression(QStringLiteral("^Page (\\d+) of 100$")).match(label(dialog, CIVPrintingDlg::kPageNumber));
        if (clicked_on == 0 && page.hasMatch() && page.captured(1).toUInt() >= 4) {
            clicked_on = page.captured(1).toUInt();
            IVDlgItem<QPushButton>(&dialog, 2)->click();
        }
    });
    CIVPagePrinter job(*document_, reporter_);
    EXPECT_FALSE(job.PrintPages(printer_, 1, 100, &progress));
    EXPECT_TRUE(modal) << "the dialog is up and modal while the job runs";
    EXPECT_EQ(document, QStringLiteral("page.tif"));
    EXPECT_EQ(printer, QStringLiteral("out.pdf"));
    EXPECT_GT(paints_while_printing, 0) << "the window repaints between pages";
    EXPECT_FALSE(progress.isVisible()) << "the dialog goes with the job";
    ASSERT_GE(clicked_on, 4u);
    EXPECT_TRUE(job.cancelled());
    EXPECT_EQ(job.printed_count(), clicked_on) << "the page on show when Cancel was pressed is the last";
    EXPECT_EQ(PdfPageCount(pdf_), static_cast<int>(clicked_on)) << "a complete PDF of the pages so far";
    EXPECT_EQ(RenderLog::Pages().size(), clicked_on) << "no page is rendered after the last one printed";
    EXPECT_TRUE(prompter_.shown.isEmpty());
    if (!real_) {
        EXPECT_EQ(library_.live_images(), 0) << "the render of the next page is freed";
    }
}

TEST_F(PrintTest, WindowRepaintsAndCancelIsHeardWhileTheLibraryRendersAPage)
{
    if (real_)
        GTEST_SKIP() << "the fake library holds a render";
    Open({850, 1100, 100, 1, 3});
    SetUpPrinter(kOffCentre);
    WindowBehind behind;
    behind.show();
    CIVPrintingDlg progress;
    library_.Hold();
    int ticks = 0;
    int paints_during_render = 0;
    PrintingWatch watch([&](CIVPrintingDlg& dialog) {
        // Page 1's render sits in the library until the window has repainted a few times.
        paints_during_render = behind.paints;
        behind.update();
        if (++ticks == 5) {
            IVDlgItem<QPushButton>(&dialog, 2)->click();
            library_.ReleaseAll();
        }
    });
    CIVPagePrinter job(*document_, reporter_);
    EXPECT_FALSE(job.PrintPages(printer_, 1, 3, &progress));
    EXPECT_GE(ticks, 5);
    EXPECT_GT(paints_during_render, 0);
    EXPECT_TRUE(job.cancelled());
    EXPECT_EQ(job.printed_count(), 1u) << "the page that was rendering is printed, no other";
    EXPECT_EQ(RenderLog::Pages(), std::vector<uint32_t>{1});
    EXPECT_EQ(PdfPageCount(pdf_), 1);
}

TEST(MakeBlackFirst, TurnsAWhiteFirstBitmapRoundAndKeepsEveryPixel)
{
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    const struct {
        const char* name;
        QImage::Format format;
        QList<QRgb> table;
        QList<QRgb> after;
    } cases[] = {
        {"white first", QImage::Format_Mono, {white, black}, {black, white}},
        {"white first, least significant bit first", QImage::Format_MonoLSB, {white, black}, {black, white}},
        {"black first already", QImage::Format_Mono, {black, white}, {black, white}},
        {"two other colours", QImage::Format_Mono, {white, qRgb(255, 0, 0)}, {white, qRgb(255, 0, 0)}},
        {"gray", QImage::Format_Indexed8, {white, black}, {white, black}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 13 pixels a row, so that a row ends inside a byte.
        QImage bitmap(13, 3, c.format);
        bitmap.setColorTable(c.table);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 13; ++x)
                bitmap.setPixel(x, y, (x * 7 + y) % 3 == 0 ? 1 : 0);
        const QImage before = bitmap.copy();
        IVMakeBlackFirst(&bitmap);
        EXPECT_EQ(bitmap.colorTable(), c.after);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(bitmap.pixel(x, y), before.pixel(x, y)) << x << ", " << y;
    }
}

}  // namespace
}  // namespace zot::test
