// The framed message of a page that could not be rendered.
#include "failed_page.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>

#include "status_reporter.h"

namespace zot {

void IVDrawFailedPage(QPainter& painter, const QRectF& area, ZOTIFResult failure)
{
    if (area.isEmpty())
        return;
    const qreal margin = area.width() / 10;
    const QRectF frame = area.adjusted(margin, margin, -margin, -margin);
    QFont font = painter.font();
    font.setPixelSize(std::max(1, static_cast<int>(area.height() / 40)));
    painter.save();
    painter.setFont(font);
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), std::max<qreal>(1, area.width() / 400)));
    painter.drawRect(frame);
    painter.setPen(Qt::black);
    painter.drawText(frame.adjusted(margin / 2, margin / 2, -margin / 2, -margin / 2),
                     Qt::AlignCenter | Qt::TextWordWrap, CIVStatusReporter::MessageFor(failure));
    painter.restore();
}

}  // namespace zot
