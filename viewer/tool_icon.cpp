// Toolbar pictures on a 24 x 24 grid, scaled to the target.
#include "tool_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zot {

namespace {

// Draws toolbar pictures as vector shapes in fixed 24 x 24 coordinates. QIcon calls paint or
// pixmap; pixmap paints onto a transparent picture through paint, which maps the grid onto the
// target rectangle, picks the colours for the icon mode and hands over to draw. The helper
// functions leave their pen and brush set on the painter, so each step sets what it needs before
// drawing. Later shapes cover earlier ones, which makes the order of the calls part of the
// picture.
struct Palette {
    QColor ink;
    QColor paper;
    QColor accent;
    QColor folder;
};

// Active and Selected icons share the normal colours; only Disabled differs.
Palette colours(QIcon::Mode mode)
{
    if (mode == QIcon::Disabled)
        return {QColor(0x9A, 0x9A, 0x9A), QColor(0xEE, 0xEE, 0xEE), QColor(0xB4, 0xB4, 0xB4), QColor(0xD4, 0xD4, 0xD4)};
    return {QColor(0x20, 0x20, 0x20), Qt::white, QColor(0x1F, 0x5F, 0xBF), QColor(0xF0, 0xC0, 0x40)};
}

void sheet(QPainter& p, const Palette& c, QRectF r)
{
    // A page with a folded corner.
    QPainterPath path;
    // The fold follows the page's width, not its height: a page 11 wide gets a fold of 3.3, a
    // thumbnail 7.5 wide one of 2.25.
    const qreal fold = r.width() * 0.3;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setBrush(c.paper);
    p.setPen(QPen(c.ink, 1.2));
    p.drawPath(path);
    // The outline only cuts the corner off; this line, down from the cut and then right, draws the
    // flap.
    p.drawPolyline(QPolygonF({QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold),
                              QPointF(r.right(), r.top() + fold)}));
}

void magnifier(QPainter& p, const Palette& c, bool plus)
{
    p.setPen(QPen(c.ink, 2.6, Qt::SolidLine, Qt::RoundCap));
    // The handle goes first so that the lens covers its inner end. The rim passes through about
    // (14.1, 14.1) on the diagonal, and the handle's round cap reaches back a little inside it.
    p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
    p.setPen(QPen(c.ink, 1.6));
    p.setBrush(c.paper);
    p.drawEllipse(QPointF(9.5, 9.5), 6.5, 6.5);
    p.setPen(QPen(c.accent, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
    if (plus)
        p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
}

// Points towards `tip_x`: a tip right of the base, as 17 against 8, points right, and 7 against 16
// points left. The height, 5 to 19, matches bar().
void triangle(QPainter& p, const Palette& c, qreal tip_x, qreal base_x)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c.accent);
    p.drawPolygon(QPolygonF({QPointF(base_x, 5), QPointF(tip_x, 12), QPointF(base_x, 19)}));
}

void bar(QPainter& p, const Palette& c, qreal x)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c.accent);
    p.drawRect(QRectF(x, 5, 2.5, 14));
}

// Uses the pen and brush already set, so callers choose no pen and the accent colour first.
void arrow_head(QPainter& p, QPointF tip, QPointF back_a, QPointF back_b)
{
    p.drawPolygon(QPolygonF({tip, back_a, back_b}));
}

void draw(QPainter& p, CIVToolIcon::Picture picture, const Palette& c)
{
    switch (picture) {
    case CIVToolIcon::open: {
        p.setPen(QPen(c.ink, 1.2));
        // The darker back of the folder is drawn first; the lighter front, slanted and starting
        // lower, then covers most of it.
        p.setBrush(c.folder.darker(115));
        p.drawPolygon(QPolygonF({QPointF(2, 5), QPointF(9, 5), QPointF(11, 7), QPointF(20, 7), QPointF(20, 19),
                                 QPointF(2, 19)}));
        p.setBrush(c.folder);
        p.drawPolygon(QPolygonF({QPointF(2, 19), QPointF(6, 10), QPointF(23, 10), QPointF(20, 19)}));
        break;
    }
    case CIVToolIcon::save:
        p.setPen(QPen(c.ink, 1.2));
        p.setBrush(c.accent);
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 1.5, 1.5);
        p.setBrush(c.paper);
        p.drawRect(QRectF(6.5, 3, 11, 7));
        p.setBrush(c.ink);
        p.drawRect(QRectF(14, 4.5, 2, 4));
        p.setBrush(c.paper);
        // Ends at 21 like the body around it (13.5 + 7.5 and 3 + 18), so the label sits on the
        // lower edge.
        p.drawRect(QRectF(6, 13.5, 12, 7.5));
        break;
    case CIVToolIcon::print:
        // Drawn from back to front: the sheet going in, the printer's body over its lower end,
        // then the sheet coming out over the body.
        sheet(p, c, QRectF(6.5, 2.5, 11, 9));
        p.setPen(QPen(c.ink, 1.2));
        p.setBrush(c.accent.lighter(160));
        p.drawRoundedRect(QRectF(2.5, 9.5, 19, 8), 1.5, 1.5);
        p.setBrush(c.paper);
        p.drawRect(QRectF(6.5, 14.5, 11, 7));
        p.setPen(QPen(c.ink, 1));
        p.drawLine(QPointF(8.5, 17), QPointF(15.5, 17));
        p.drawLine(QPointF(8.5, 19.2), QPointF(13.5, 19.2));
        break;
    case CIVToolIcon::thumbnails:
        // Columns start at 3.5 and 12.5, rows at 2.5 and 12.5, so the last page ends at (20,
        // 21.5), inside the grid.
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                sheet(p, c, QRectF(3.5 + column * 9, 2.5 + row * 10, 7.5, 9));
        break;
    case CIVToolIcon::zoom_out: magnifier(p, c, false); break;
    case CIVToolIcon::zoom_in: magnifier(p, c, true); break;
    case CIVToolIcon::fit_page: {
        sheet(p, c, QRectF(7, 6, 10, 12));
        p.setPen(QPen(c.accent, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF corners[] = {{2.5, 2.5}, {21.5, 2.5}, {21.5, 21.5}, {2.5, 21.5}};
        for (int i = 0; i < 4; ++i) {
            // Both arms run inwards from their corner: for i = 2, at (21.5, 21.5), both offsets
            // are -4, and the line goes from (21.5, 17.5) through the corner to (17.5, 21.5).
            const qreal dx = i == 0 || i == 3 ? 4 : -4;
            const qreal dy = i < 2 ? 4 : -4;
            p.drawPolyline(QPolygonF({corners[i] + QPointF(0, dy), corners[i], corners[i] + QPointF(dx, 0)}));
        }
        break;
    }
    case CIVToolIcon::fit_width: {
        sheet(p, c, QRectF(5, 3, 14, 18));
        p.setPen(QPen(c.accent, 1.8));
        p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        arrow_head(p, QPointF(1.5, 12), QPointF(6, 8.5), QPointF(6, 15.5));
        arrow_head(p, QPointF(22.5, 12), QPointF(18, 8.5), QPointF(18, 15.5));
        break;
    }
    case CIVToolIcon::rotate_right: {
        p.setPen(QPen(c.accent, 2.4, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // Three quarters of a circle turning clockwise, the head at its end.
        p.drawArc(QRectF(4, 5, 15, 15), 180 * 16, -270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        arrow_head(p, QPointF(16.5, 17.2), QPointF(22, 11.5), QPointF(14.2, 10.8));
        break;
    }
    case CIVToolIcon::first_page:
        // The bar covers 5 to 7.5 and the tip stands at 8, which leaves a gap of half a unit;
        // last_page has the same gap between 16 and 16.5.
        bar(p, c, 5);
        triangle(p, c, 8, 18);
        break;
    case CIVToolIcon::previous_page: triangle(p, c, 7, 16); break;
    case CIVToolIcon::next_page: triangle(p, c, 17, 8); break;
    case CIVToolIcon::last_page:
        triangle(p, c, 16, 6);
        bar(p, c, 16.5);
        break;
    case CIVToolIcon::go_to: {
        sheet(p, c, QRectF(3, 2.5, 13, 17));
        p.setPen(QPen(c.accent, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 15), QPointF(18, 15));
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        arrow_head(p, QPointF(23, 15), QPointF(17, 10.5), QPointF(17, 19.5));
        break;
    }
    // Not a picture but the number of them, so nothing is drawn.
    case CIVToolIcon::count: break;
    }
}

}  // namespace

void CIVToolIcon::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State)
{
    // The painter belongs to the caller, who gets its transform, pen and brush back unchanged.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    // Scaling after the translation keeps the offset in target units. A 48 x 48 target gives a
    // factor of 2, so pens widen along with the shapes: 1.2 becomes 2.4.
    painter->scale(rect.width() / 24.0, rect.height() / 24.0);
    draw(*painter, picture_, colours(mode));
    painter->restore();
}

QPixmap CIVToolIcon::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    // `size` is in device pixels here: QIcon asks for the size times the screen's pixel ratio.
    QPixmap picture(size);
    // A new pixmap has undefined contents, and the shapes leave much of the square uncovered.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return picture;
}

}  // namespace zot
