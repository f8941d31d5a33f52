// The toolbar's fourteen pictures, drawn as shapes at whatever size and pixel ratio they are shown,
// so that they stay sharp on high-density screens. Disabled pictures are drawn in grey.
#pragma once

#include <QIcon>
#include <QIconEngine>

namespace zot {

class CIVToolIcon : public QIconEngine {
public:
    // Picture indexes in toolbar order: open, save, print, thumbnails, zoom out, fit page, fit width,
    // zoom in, rotate right, first, previous, next, last page, go to.
    enum Picture { open, save, print, thumbnails, zoom_out, fit_page, fit_width, zoom_in, rotate_right,
                   first_page, previous_page, next_page, last_page, go_to, count };

    explicit CIVToolIcon(Picture picture) : picture_(picture) {}

    static QIcon Make(Picture picture) { return QIcon(new CIVToolIcon(picture)); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override { return new CIVToolIcon(picture_); }
    QString key() const override { return QStringLiteral("CIVToolIcon"); }

private:
    Picture picture_;
};

}  // namespace zot
