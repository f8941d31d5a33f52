// The page view: the current page image 50 pixels in from the corner of a grey canvas, scrolled with
// the bars, the arrow keys, the wheel and by dragging; it computes the fit percentages of a page for
// the document's display update and asks for the first page of a newly opened file.
#pragma once

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPoint>

#include <cstdint>

#include "image_viewer_doc.h"

class QPainter;

namespace zot {

class CIVStatusReporter;

// The arithmetic of the fit: the page made square-pixelled and turned by `rotation` (its attributes
// are those of the turned page), fitted into the client area, each fit raised to at least 10 percent.
// False, with `sizes` untouched, when a resolution is 0.
bool IVComputeFitSizes(const CIVPageAttributes& attributes, uint32_t rotation, int32_t client_width,
                       int32_t client_height, CIVFitSizes* sizes);

class CImageViewerView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Where the page's top-left corner lies on the canvas.
    static constexpr int kPageOrigin = 50;

    CImageViewerView(CImageViewerDoc& document, CIVStatusReporter& reporter, QWidget* parent = nullptr);

    // The document changed: hint 0 after an open (show page 1, ask for its attributes and thumbnail),
    // hint 1 after a save (the current page's attributes only).
    void OnUpdate(int hint);
    // Computes the fit percentages of `page` at `rotation` into the document.
    void CalcFitSizes(uint32_t page, uint32_t rotation);
    // The client area and the scroll bars' room, for the document's fit requests.
    CIVViewMetrics Metrics() const;

    // A page image that answers the current request arrived: the extent covers it with a margin and
    // the view scrolls so that its corner is at the window's corner.
    void ResetScrollForImage();
    // The file closed: the empty 100 x 100 canvas.
    void ResetScrollEmpty();

    QSize extent() const { return extent_; }
    bool refit_enabled() const { return refit_enabled_ != 0; }

signals:
    // The page image was painted (for timing the way from the open command to the first page).
    void pageDrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetExtent(QSize extent);
    void UpdateBars();
    bool in_fit_mode() const;
    // The page that could not be rendered: its frame of the display size, marked with the failure.
    void PaintFailedPage(QPainter& painter, const QRect& target) const;

    CImageViewerDoc& document_;
    CIVStatusReporter& reporter_;
    QSize extent_{100, 100};
    QSize last_size_;
    uint32_t refit_enabled_ = 1;
    QPoint drag_anchor_;
    bool dragging_ = false;
    // The document's page image as a pixmap, made again after each newly installed image (not by
    // comparing addresses, which the allocator may hand out again).
    bool pixmap_stale_ = true;
    QPixmap pixmap_;
};

}  // namespace zot
