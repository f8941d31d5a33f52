// The framed message in place of a page that cannot be read, at every page shape and zoom: in the page
// view and on the print preview's sheet the message is drawn whole (no run of text cut by a clip or
// by the widget's edge, every word of it there), at no less than the widget's own font size, with its
// frame inside the page's place and the text centred on that place (shifted only to stay in sight).
// What is painted is recorded by a paint device that notes text runs and outlined rectangles.
#include <QPaintEngine>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextItem>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "failed_page.h"
#include "image_viewer_view.h"
#include "page_printer.h"
#include "platform/string_table.h"
#include "print_preview_dlg.h"
#include "status_reporter.h"
#include "support/frame_fixture.h"

namespace zot::test {
namespace {

// A run of text as it lands on the device: its text, its box, its baseline, the clip it was drawn
// under (null: none) and its font's height in device pixels.
struct TextRun {
    QString text;
    QRectF box;
    qreal baseline = 0;
    QRectF clip;
    qreal pixel_size = 0;
};

// What was painted: the text runs and the outlined rectangles, in device coordinates.
struct Painted {
    std::vector<QRectF> outlines;
    std::vector<TextRun> texts;
};

// Notes what is painted instead of painting it.
class RecordingEngine : public QPaintEngine {
public:
    explicit RecordingEngine(Painted* painted) : QPaintEngine(QPaintEngine::AllFeatures), painted_(painted) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawRects(const QRectF* rects, int count) override
    {
        if (painter()->pen().style() == Qt::NoPen)
            return;
        for (int i = 0; i < count; ++i)
            painted_->outlines.push_back(painter()->combinedTransform().mapRect(rects[i]));
    }

    void drawTextItem(const QPointF& origin, const QTextItem& item) override
    {
        const QTransform transform = painter()->combinedTransform();
        TextRun run;
        run.text = item.text();
        run.box = transform.mapRect(
            QRectF(origin.x(), origin.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        run.baseline = transform.map(origin).y();
        if (painter()->hasClipping())
            run.clip = transform.mapRect(painter()->clipBoundingRect());
        const QFont font = item.font();
        const qreal logical = font.pixelSize() > 0 ? font.pixelSize()
                                                   : font.pointSizeF() * painter()->device()->logicalDpiY() / 72.0;
        run.pixel_size = logical * std::hypot(transform.m21(), transform.m22());
        painted_->texts.push_back(run);
    }

private:
    Painted* painted_;
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(QSize size, Painted* painted) : size_(size), engine_(painted) {}
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    QSize size_;
    mutable RecordingEngine engine_;
};

// What `widget` paints.
Painted Record(QWidget* widget)
{
    Painted painted;
    RecordingDevice device(widget->size(), &painted);
    widget->render(&device);
    return painted;
}

QString text(const QRectF& r)
{
    return QStringLiteral("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString without_spaces(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// What is wrong with one painted message (empty: nothing): `page` is the page's place, `place` the
// part of it in sight, `bounds` the widget.
QStringList MessageFaults(const Painted& painted, const QRectF& page, const QRectF& place, const QRectF& bounds,
                          qreal minimum_pixel_size, const QString& message)
{
    QStringList faults;
    QString words;
    QRectF message_box;
    qreal smallest = std::numeric_limits<qreal>::max();
    for (const TextRun& run : painted.texts) {
        words += run.text;
        message_box |= run.box;
        smallest = std::min(smallest, run.pixel_size);
        if (!bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(run.box))
            faults << QStringLiteral("\"%1\" at %2 goes beyond the widget").arg(run.text, text(run.box));
        if (!run.clip.isNull() && !run.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(run.box))
            faults << QStringLiteral("\"%1\" at %2 is cut by the clip %3").arg(run.text, text(run.box), text(run.clip));
    }
    if (without_spaces(words) != without_spaces(message))
        faults << QStringLiteral("the text drawn is \"%1\"").arg(words);
    if (smallest < minimum_pixel_size - 0.01)
        faults << QStringLiteral("text %1 px high, below %2 px").arg(smallest).arg(minimum_pixel_size);
    // Centred on the page's place, unless moved to stay inside the widget.
    const auto centred = [](qreal low, qreal high, qreal place_low, qreal place_high, qreal bound_low,
                            qreal bound_high) {
        return std::abs((low + high) / 2 - (place_low + place_high) / 2) <= 1 || low <= bound_low + 1 ||
               high >= bound_high - 1;
    };
    if (!message_box.intersects(place) ||
        !centred(message_box.left(), message_box.right(), place.left(), place.right(), bounds.left(), bounds.right()) ||
        !centred(message_box.top(), message_box.bottom(), place.top(), place.bottom(), bounds.top(), bounds.bottom()))
        faults << QStringLiteral("the message at %1 is not centred on the page's place in sight %2")
                      .arg(text(message_box), text(place));
    // The outline of a page of one pixel has no size.
    for (const QRectF& outline : painted.outlines)
        if (!page.adjusted(-1, -1, 1, 1).contains(outline.topLeft()) ||
            !page.adjusted(-1, -1, 1, 1).contains(outline.bottomRight()))
            faults << QStringLiteral("a frame at %1 lies outside the page at %2").arg(text(outline), text(page));
    if (painted.outlines.empty())
        faults << QStringLiteral("no frame");
    return faults;
}

// The lines of the painted message, top to bottom: its runs gathered by baseline, each line's runs
// left to right.
QStringList Lines(const Painted& painted)
{
    std::vector<const TextRun*> runs;
    for (const TextRun& run : painted.texts)
        runs.push_back(&run);
    std::sort(runs.begin(), runs.end(), [](const TextRun* a, const TextRun* b) {
        return std::abs(a->baseline - b->baseline) > 0.5 ? a->baseline < b->baseline : a->box.left() < b->box.left();
    });
    QStringList lines;
    qreal baseline = std::numeric_limits<qreal>::lowest();
    for (const TextRun* run : runs) {
        if (lines.isEmpty() || std::abs(run->baseline - baseline) > 0.5)
            lines << QString();
        baseline = run->baseline;
        lines.back() += run->text;
    }
    return lines;
}

// The character count of the narrowest of `lines`, spaces left out.
qsizetype NarrowestLine(const QStringList& lines)
{
    qsizetype narrowest = std::numeric_limits<qsizetype>::max();
    for (const QString& line : lines)
        narrowest = std::min(narrowest, without_spaces(line).size());
    return narrowest;
}

// What is wrong with how the message is broken into `lines` (empty: nothing): every word of
// `whole_words` stands in one line, and no line is shorter than `shortest` characters.
QStringList LineFaults(const QStringList& lines, const QStringList& whole_words, qsizetype shortest)
{
    QStringList faults;
    for (const QString& word : whole_words) {
        bool whole = false;
        for (const QString& line : lines)
            whole = whole || line.contains(word);
        if (!whole)
            faults << QStringLiteral("\"%1\" is split").arg(word);
    }
    if (NarrowestLine(lines) < shortest)
        faults << QStringLiteral("a line of %1 characters, below %2").arg(NarrowestLine(lines)).arg(shortest);
    if (!faults.isEmpty())
        faults << QStringLiteral("lines: \"%1\"").arg(lines.join(QStringLiteral("\" \"")));
    return faults;
}

struct PageShape {
    const char* name;
    uint32_t width;
    uint32_t height;
};

const PageShape kShapes[] = {
    {"tall thin 200 x 3000", 200, 3000},
    {"wide flat 3000 x 150", 3000, 150},
    {"letter 850 x 1100", 850, 1100},
    {"tiny 40 x 30", 40, 30},
    {"huge 12000 x 16000", 12000, 16000},
    {"icon 16 x 16", 16, 16},
    {"one pixel 1 x 1", 1, 1},
    {"strip 20 x 20000", 20, 20000},
};

struct Zoom {
    const char* name;
    uint32_t mode;
    uint32_t percent;
};

const Zoom kZooms[] = {
    {"Fit Page", IVZOOM_FIT_PAGE, 100}, {"Fit Width", IVZOOM_FIT_WIDTH, 100}, {"Fit Height", IVZOOM_FIT_HEIGHT, 100},
    {"100 %", IVZOOM_PERCENT, 100},     {"10 %", IVZOOM_PERCENT, 10},         {"400 %", IVZOOM_PERCENT, 400},
};

class FailedPageTest : public FrameTest {
protected:
    void TearDown() override { CIVStringTable::SetLanguage(CIVLanguage::english); }
};

// Over both languages: the English message breaks between words, the Japanese one after kana or a
// sign and before a word, never inside one, in lines of at least six characters (where the English
// wraps at its longest word, "application"), and at the size of the English.
TEST_F(FailedPageTest, PageViewShowsTheWholeMessageInThePagesPlaceAtEveryShapeAndZoom)
{
    Start(QSize(1000, 800));
    frame()->show();
    library.unreadable_page = 1;
    library.unreadable_page_result = ZOTIF_DAMAGED_DATA;
    CImageViewerView* view = frame()->image_view();
    // The smallest text: the view's own font.
    const qreal minimum = QFontInfo(view->viewport()->font()).pixelSize();
    struct Language {
        CIVLanguage language;
        QStringList whole_words;
        qsizetype shortest_line;
    };
    const Language languages[] = {
        {CIVLanguage::english, {QStringLiteral("application")}, 1},
        {CIVLanguage::japanese,
         {QStringLiteral("ファイル"), QStringLiteral("原因"), QStringLiteral("圧縮"), QStringLiteral("データ")},
         6},
    };
    // The English text's height per shape and zoom, which the Japanese text keeps.
    std::map<std::pair<int, int>, qreal> english_size;
    qsizetype narrowest_japanese = std::numeric_limits<qsizetype>::max();
    for (const Language& language : languages) {
        CIVStringTable::SetLanguage(language.language);
        const QString message = CIVStatusReporter::MessageFor(ZOTIF_DAMAGED_DATA);
        for (int s = 0; s < int(std::size(kShapes)); ++s) {
            const PageShape& shape = kShapes[s];
            library.page_width = shape.width;
            library.page_height = shape.height;
            OpenAndShow(shape.name);
            for (int z = 0; z < int(std::size(kZooms)); ++z) {
                const Zoom& zoom = kZooms[z];
                SCOPED_TRACE(testing::Message() << shape.name << ", " << zoom.name << ", " << message.toStdString());
                QSignalSpy installed(document(), &CImageViewerDoc::pageImageInstalled);
                document()->set_zoom(zoom.mode, zoom.percent);
                ASSERT_EQ(document()->UpdateDisplay(), ZOTIF_OK);
                ASSERT_TRUE(spin_until([&] { return installed.count() > 0; }));
                spin(20);
                ASSERT_TRUE(document()->shows_failed_page());
                const QRectF viewport = view->viewport()->rect();
                const QRectF page(CImageViewerView::kPageOrigin - view->horizontalScrollBar()->value(),
                                  CImageViewerView::kPageOrigin - view->verticalScrollBar()->value(),
                                  document()->page_width(), document()->page_height());
                const Painted painted = Record(view->viewport());
                const QStringList faults = MessageFaults(painted, page, page & viewport, viewport, minimum, message);
                EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
                const QStringList lines = Lines(painted);
                const QStringList line_faults = LineFaults(lines, language.whole_words, language.shortest_line);
                EXPECT_TRUE(line_faults.isEmpty()) << line_faults.join(u'\n').toStdString();
                qreal size = std::numeric_limits<qreal>::max();
                for (const TextRun& run : painted.texts)
                    size = std::min(size, run.pixel_size);
                if (language.language == CIVLanguage::english) {
                    english_size[{s, z}] = size;
                } else {
                    const qreal english = english_size[{s, z}];
                    EXPECT_GE(size, english - 0.01) << "the English text is larger";
                    narrowest_japanese = std::min(narrowest_japanese, NarrowestLine(lines));
                }
            }
        }
    }
    std::printf("narrowest Japanese line: %lld characters\n", static_cast<long long>(narrowest_japanese));
}

// Short Japanese messages on a page too narrow for a word: the column the words stand in holds at least
// about six characters, so a line breaks only where the next unbreakable piece would make it longer
// than six (紙の|字が|薄い。 and 字が|小さい。), never into scraps of two or three characters.
TEST_F(FailedPageTest, ShortJapaneseMessageOnANarrowPageKeepsLinesOfAboutSixCharacters)
{
    struct Row {
        const char* message;
        QStringList lines;
    };
    const Row rows[] = {
        {"紙の字が薄い。", {QStringLiteral("紙の字が"), QStringLiteral("薄い。")}},
        {"字が小さい。", {QStringLiteral("字が小さい。")}},
    };
    for (const Row& row : rows) {
        const QString message = QString::fromUtf8(row.message);
        SCOPED_TRACE(row.message);
        Painted painted;
        RecordingDevice device(QSize(400, 800), &painted);
        {
            QPainter painter(&device);
            // A page 40 pixels wide: no word fits across it.
            IVDrawFailedPageMessage(painter, QRectF(180, 50, 40, 700), QRectF(0, 0, 400, 800), message);
        }
        EXPECT_EQ(Lines(painted), row.lines);
    }
}

// The print preview's sheet of a page that cannot be rendered, in a large and in a small preview.
TEST_F(FailedPageTest, PrintPreviewSheetShowsTheWholeMessageInThePrintableArea)
{
    Start();
    library.unreadable_page = 1;
    library.unreadable_page_result = ZOTIF_DAMAGED_DATA;
    OpenAndShow();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((dir.path() / "preview.pdf").string()));
    printer.setResolution(300);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageMargins(QMarginsF(0.5, 1.0, 0.25, 0.5), QPageLayout::Inch);
    printer.setFullPage(false);
    for (QSize size : {QSize(560, 720), QSize(380, 480), QSize(1200, 1500)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        CIVPagePrinter job(*document(), app->reporter());
        job.OnBeginPrinting();
        CIVPrintPreviewDlg preview(*document(), job, printer, 1);
        preview.resize(size);
        preview.show();
        spin(20);
        QWidget* canvas = preview.canvas();
        // The printable area as the canvas shows it: the paper scaled into the canvas, 10 pixels in.
        const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
        const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
        const double scale = std::min((canvas->width() - 20) / paper.width(), (canvas->height() - 20) / paper.height());
        const QPointF corner((canvas->width() - paper.width() * scale) / 2,
                             (canvas->height() - paper.height() * scale) / 2);
        const QRectF area(corner + (printable.topLeft() - paper.topLeft()) * scale, printable.size() * scale);
        const qreal minimum = QFontInfo(canvas->font()).pixelSize();
        const QStringList faults =
            MessageFaults(Record(canvas), area, area, area, minimum, CIVStatusReporter::MessageFor(ZOTIF_DAMAGED_DATA));
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        job.OnEndPrinting();
    }
}

}  // namespace
}  // namespace zot::test
