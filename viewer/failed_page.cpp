// The framed message of a page that could not be rendered, laid out so that it reads whole at any
// page shape and zoom.
#include "failed_page.h"

#include <QFont>
#include <QFontInfo>
#include <QPainter>
#include <QPen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "status_reporter.h"

namespace zot {

namespace {

// No clip: the rectangle the text is drawn in is the one it was measured to need.
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextDontClip;

// The text height, in the painter's coordinates, at which the painter's own font shows on its device
// (in the print preview the painter draws printer pixels scaled down to the screen).
int normal_pixel_size(const QPainter& painter)
{
    const int device_pixels = QFontInfo(QFont(painter.font(), painter.device())).pixelSize();
    const QTransform transform = painter.combinedTransform();
    const qreal scale = std::hypot(transform.m21(), transform.m22());
    return static_cast<int>(std::ceil(device_pixels / (scale > 0 ? scale : 1)));
}

// The width of the widest piece of `text` that word wrapping cannot break: a word, or a character of
// Japanese text.
qreal widest_piece(const QString& text, const QFont& font, QPaintDevice* device)
{
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(0);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return widest;
}

// The size `text` takes in the painter's font: wrapped to `room_width` when its widest piece fits
// there, else to the width of that piece, so that no word is cut.
QSizeF text_size(QPainter& painter, qreal room_width, const QString& text)
{
    const qreal width = std::max(room_width, std::ceil(widest_piece(text, painter.font(), painter.device())) + 1);
    return painter.boundingRect(QRectF(0, 0, width, 0), kTextFlags, text).size();
}

// Where a run of `length` starting at `start` begins once moved inside `low` .. `high`.
qreal kept_within(qreal start, qreal length, qreal low, qreal high)
{
    return std::max(low, std::min(start, high - length));
}

// The font and the rectangle of the message: `preferred` pixels high, or as high as the painter's
// own font shows when that is more; centred on `page` and kept inside `bounds`, where only bounds too
// small for it at the normal size make it smaller.
struct MessageLayout {
    QFont font;
    QRectF text;
};

MessageLayout lay_out_message(QPainter& painter, const QRectF& page, const QRectF& bounds, int preferred,
                              qreal room_width, const QString& message)
{
    MessageLayout layout{painter.font(), QRectF()};
    layout.font.setPixelSize(std::max(normal_pixel_size(painter), preferred));
    painter.setFont(layout.font);
    QSizeF size = text_size(painter, room_width, message);
    while ((size.width() > bounds.width() || size.height() > bounds.height()) && layout.font.pixelSize() > 1) {
        const int pixels = layout.font.pixelSize();
        layout.font.setPixelSize(std::max(1, std::min(pixels - 1, pixels * 9 / 10)));
        painter.setFont(layout.font);
        size = text_size(painter, room_width, message);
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
    if (page.isEmpty())
        return;
    const QString message = CIVStatusReporter::MessageFor(failure);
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
    painter.drawText(layout.text, kTextFlags, message);
    painter.restore();
}

}  // namespace zot
