// The framed message of a page that could not be rendered, laid out so that it reads whole at any
// page shape and zoom.
#include "failed_page.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <vector>

#include "status_reporter.h"

namespace zot {

namespace {

// The lines are broken here, not by the painter; no clip: the rectangle the text is drawn in is the one
// it was measured to need.
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextDontClip;

// A line holds at least about this many of the message's characters, however narrow the page.
constexpr int kShortestLine = 6;

// The text height, in the painter's coordinates, at which the painter's own font shows on its device
// (in the print preview the painter draws printer pixels scaled down to the screen).
int normal_pixel_size(const QPainter& painter)
{
    const int device_pixels = QFontInfo(QFont(painter.font(), painter.device())).pixelSize();
    const QTransform transform = painter.combinedTransform();
    const qreal scale = std::hypot(transform.m21(), transform.m22());
    return static_cast<int>(std::ceil(device_pixels / (scale > 0 ? scale : 1)));
}

// What a character is to line breaking inside Japanese text: kana, part of a word (kanji, katakana,
// letters and digits), or a sign or space. The prolonged sound mark belongs to the run it extends.
enum class Kind { kana, word, sign };

Kind kind_of(char32_t c, Kind before)
{
    if (c == U'\u30FC')
        return before;
    switch (QChar::script(c)) {
    case QChar::Script_Hiragana: return Kind::kana;
    case QChar::Script_Han:
    case QChar::Script_Katakana: return Kind::word;
    default: return QChar::isLetterOrNumber(c) ? Kind::word : Kind::sign;
    }
}

// The pieces of `text` that a line may not break: the script's own line breaking (which keeps
// Japanese signs such as 。 off the start of a line), and in Japanese, which has no spaces, no break
// inside a word or between a word and the kana that follow it (ファイル, 原因, 開く, ファイルを): a
// line breaks only after kana or a sign and before a word, or where a sign allows. Each piece keeps
// the spaces after it.
QStringList unbreakable_pieces(const QString& text)
{
    std::vector<Kind> kinds(static_cast<size_t>(text.size()), Kind::sign);
    Kind before = Kind::sign;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : text.at(i).unicode();
        const qsizetype length = QChar::requiresSurrogates(c) ? 2 : 1;
        before = kind_of(c, before);
        for (qsizetype j = i; j < i + length; ++j)
            kinds[static_cast<size_t>(j)] = before;
        i += length;
    }
    QStringList pieces;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    while (breaks.toNextBoundary() != -1 && breaks.position() < text.size()) {
        const qsizetype at = breaks.position();
        const Kind left = kinds[static_cast<size_t>(at - 1)];
        const Kind right = kinds[static_cast<size_t>(at)];
        if (left != Kind::sign && right != Kind::sign && !(left == Kind::kana && right == Kind::word))
            continue;
        pieces << text.mid(start, at - start);
        start = at;
    }
    pieces << text.mid(start);
    return pieces;
}

// `text` broken into lines, joined by newlines: no wider than `room_width` where its pieces fit
// there, else as wide as its widest piece, and never narrower than a line of kShortestLine of its
// characters (as wide as they average), so that no word is cut and no line is a word's scrap.
QString break_into_lines(const QString& text, const QFontMetricsF& metrics, qreal room_width)
{
    const QStringList pieces = unbreakable_pieces(text);
    qreal widest = 0;
    for (const QString& piece : pieces)
        widest = std::max(widest, metrics.horizontalAdvance(piece.trimmed()));
    const qreal shortest = metrics.horizontalAdvance(text) * kShortestLine / std::max<qsizetype>(1, text.size());
    const qreal width = std::max({room_width, widest, shortest});
    QStringList lines;
    QString line;
    for (const QString& piece : pieces) {
        if (!line.isEmpty() && metrics.horizontalAdvance((line + piece).trimmed()) > width) {
            lines << line.trimmed();
            line.clear();
        }
        line += piece;
    }
    lines << line.trimmed();
    return lines.join(u'\n');
}

// Where a run of `length` starting at `start` begins once moved inside `low` .. `high`.
qreal kept_within(qreal start, qreal length, qreal low, qreal high)
{
    return std::max(low, std::min(start, high - length));
}

// The font, the lines and the rectangle of the message: `preferred` pixels high, or as high as the
// painter's own font shows when that is more; centred on `page` and kept inside `bounds`, where only
// bounds too small for it at that size make it smaller, as large as fits.
struct MessageLayout {
    QFont font;
    QString lines;
    QRectF text;
};

MessageLayout lay_out_message(QPainter& painter, const QRectF& page, const QRectF& bounds, int preferred,
                              qreal room_width, const QString& message)
{
    MessageLayout layout{painter.font(), QString(), QRectF()};
    layout.font.setPixelSize(std::max(normal_pixel_size(painter), preferred));
    // The painter measures the lines, with the fonts that stand in for the characters its font lacks.
    const auto lay_out = [&] {
        painter.setFont(layout.font);
        layout.lines = break_into_lines(message, QFontMetricsF(layout.font, painter.device()), room_width);
        return painter.boundingRect(QRectF(), kTextFlags, layout.lines).size();
    };
    QSizeF size = lay_out();
    while ((size.width() > bounds.width() || size.height() > bounds.height()) && layout.font.pixelSize() > 1) {
        const int pixels = layout.font.pixelSize();
        layout.font.setPixelSize(std::max(1, std::min(pixels - 1, pixels * 9 / 10)));
        size = lay_out();
    }
    const QPointF corner(
        kept_within(page.center().x() - size.width() / 2, size.width(), bounds.left(), bounds.right()),
        kept_within(page.center().y() - size.height() / 2, size.height(), bounds.top(), bounds.bottom()));
    layout.text = QRectF(corner, size);
    return layout;
}

}  // namespace

void IVDrawFailedPage(QPainter& painter, const QRectF& page, const QRectF& bounds, ZOTIFResult failure)
{
    IVDrawFailedPageMessage(painter, page, bounds, CIVStatusReporter::MessageFor(failure));
}

void IVDrawFailedPageMessage(QPainter& painter, const QRectF& page, const QRectF& bounds,
                             const QString& message)
{
    if (page.isEmpty())
        return;
    // Sized by the shorter side, the frame stays on the page at any shape.
    const qreal margin = std::min(page.width(), page.height()) / 10;
    const QRectF frame = page.adjusted(margin, margin, -margin, -margin);
    const int preferred = static_cast<int>(std::min(page.height() / 40, page.width() / 20));
    painter.save();
    const MessageLayout layout =
        lay_out_message(painter, page, bounds, preferred, std::max<qreal>(0, frame.width() - margin), message);
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), std::max<qreal>(1, margin / 40)));
    painter.drawRect(frame);
    // White under the text, so that it reads where it stands across the frame or the page's edges.
    const qreal padding = layout.font.pixelSize() / 4.0;
    painter.fillRect(layout.text.adjusted(-padding, -padding, padding, padding).intersected(bounds), Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(layout.text, kTextFlags, layout.lines);
    painter.restore();
}

}  // namespace zot
