// Page view: drawing, scroll extent, fit percentages, keys, wheel and drag.
#include "image_viewer_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <limits>

#include "failed_page.h"
#include "platform/open_timer.h"
#include "status_reporter.h"

namespace zot {

namespace {

const QColor kCanvas(0xC0, 0xC0, 0xC0);
const QColor kFailedPageEdge(0x80, 0x80, 0x80);
constexpr int32_t kMinimumFit = 10;

int32_t to_int32(double value)
{
    return value >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                        : static_cast<int32_t>(value);
}

// One direction of the fit: the client length in percent of the page's square-pixel length.
int32_t fit_percent(uint32_t length, int32_t client, uint64_t square_length, uint32_t* clamped)
{
    if (length == 0 || square_length == 0)
        return 100;
    int32_t percent = to_int32(client * 100.0 / static_cast<double>(square_length));
    if (percent < kMinimumFit) {
        percent = kMinimumFit;
        *clamped = 1;
    }
    return percent;
}

int clamp_to_int(uint32_t value)
{
    return static_cast<int>(std::min<uint32_t>(value, std::numeric_limits<int>::max() / 2));
}

}  // namespace

bool IVComputeFitSizes(const CIVPageAttributes& attributes, uint32_t rotation, int32_t client_width,
                       int32_t client_height, CIVFitSizes* sizes)
{
    uint64_t width = 0;
    uint64_t height = 0;
    if (!IVSquarePixelSize(attributes, rotation, &width, &height))
        return false;
    CIVFitSizes fit;
    fit.fit_width_percent = fit_percent(attributes.width, client_width, width, &fit.width_clamped);
    fit.fit_height_percent = fit_percent(attributes.height, client_height, height, &fit.height_clamped);
    fit.fit_page_percent = std::min(fit.fit_width_percent, fit.fit_height_percent);
    // Physical size on a screen of 96 pixels per inch; a page with no square-pixel width keeps 100.
    if (width != 0)
        fit.actual_size_percent =
            to_int32(static_cast<double>(uint64_t(attributes.width) * 9600 / attributes.x_resolution / width));
    *sizes = fit;
    return true;
}

CImageViewerView::CImageViewerView(CImageViewerDoc& document, CIVStatusReporter& reporter, QWidget* parent)
    : QAbstractScrollArea(parent), document_(document), reporter_(reporter)
{
    viewport()->setCursor(Qt::ArrowCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    UpdateBars();
    connect(&document_, &CImageViewerDoc::pageImageInstalled, this, [this] { pixmap_stale_ = true; });
    connect(&document_, &CImageViewerDoc::imageClosed, this, [this] {
        pixmap_stale_ = true;
        pixmap_ = QPixmap();
    });
}

void CImageViewerView::OnUpdate(int hint)
{
    if (!document_.is_open())
        return;
    // A save empties the attribute cache: the current page's are asked for again, so that the
    // image-size pane shows them. After an open that page is page 1.
    const uint32_t page = hint == 1 ? document_.current_page() : 1;
    const uint32_t rotation = document_.rotation(page);
    if (hint != 1)
        document_.UpdateDisplay(1, document_.zoom_mode(), static_cast<int32_t>(document_.zoom_percent()),
                                static_cast<int32_t>(rotation));
    ZOTIFResult result = document_.image_file().RequestPageAttributes(page, rotation);
    if (result != ZOTIF_OK) {
        reporter_.Report(result);
        return;
    }
    if (hint != 1) {
        result = document_.image_file().RequestThumbnail(1, 128, 128, rotation);
        if (result != ZOTIF_OK)
            reporter_.Report(result);
    }
}

CIVViewMetrics CImageViewerView::Metrics() const
{
    CIVViewMetrics metrics;
    const QSize client = viewport()->size();
    metrics.client_width = static_cast<uint32_t>(std::max(0, client.width()));
    metrics.client_height = static_cast<uint32_t>(std::max(0, client.height()));
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    metrics.vertical_bar_width = static_cast<uint32_t>(bar);
    metrics.horizontal_bar_height = static_cast<uint32_t>(bar);
    metrics.vertical_bar_shown = verticalScrollBar()->isVisibleTo(this);
    metrics.horizontal_bar_shown = horizontalScrollBar()->isVisibleTo(this);
    return metrics;
}

void CImageViewerView::CalcFitSizes(uint32_t page, uint32_t rotation)
{
    // The fit is for the client area with both bars shown, as every page is shown.
    const CIVViewMetrics metrics = Metrics();
    int32_t client_width = static_cast<int32_t>(metrics.client_width);
    int32_t client_height = static_cast<int32_t>(metrics.client_height);
    if (!metrics.vertical_bar_shown)
        client_width -= static_cast<int32_t>(metrics.vertical_bar_width);
    if (!metrics.horizontal_bar_shown)
        client_height -= static_cast<int32_t>(metrics.horizontal_bar_height);
    CIVPageAttributes attributes{};
    if (document_.image_file().GetPageAttributesSync(page, rotation, &attributes) != ZOTIF_OK)
        return;
    CIVFitSizes fit;
    if (!IVComputeFitSizes(attributes, rotation, client_width, client_height, &fit))
        return;
    document_.fit = fit;
}

void CImageViewerView::ResetScrollForImage()
{
    const QSize client = viewport()->size();
    const int image_width = clamp_to_int(document_.page_width());
    const int image_height = clamp_to_int(document_.page_height());
    const QSize extent(std::max(client.width() + kPageOrigin, image_width + 2 * kPageOrigin),
                       std::max(client.height() + kPageOrigin, image_height + 2 * kPageOrigin));
    // Bars that appear or go with the new extent change the client area; that is no reason to fit.
    refit_enabled_ = 0;
    SetExtent(extent);
    refit_enabled_ = 1;
    horizontalScrollBar()->setValue(kPageOrigin);
    verticalScrollBar()->setValue(kPageOrigin);
    viewport()->update();
}

void CImageViewerView::ResetScrollEmpty()
{
    SetExtent(QSize(100, 100));
    viewport()->update();
}

void CImageViewerView::SetExtent(QSize extent)
{
    extent_ = extent;
    UpdateBars();
}

void CImageViewerView::UpdateBars()
{
    const QSize client = viewport()->size();
    // A page step of one client area keeps the thumb proportional; a line is a hundredth of the extent.
    QScrollBar* bars[] = {horizontalScrollBar(), verticalScrollBar()};
    const int extents[] = {extent_.width(), extent_.height()};
    const int clients[] = {client.width(), client.height()};
    for (int i = 0; i < 2; ++i) {
        bars[i]->setRange(0, std::max(0, extents[i] - clients[i]));
        bars[i]->setPageStep(std::max(1, clients[i]));
        bars[i]->setSingleStep(std::max(1, extents[i] / 100));
    }
}

bool CImageViewerView::in_fit_mode() const
{
    const uint32_t mode = document_.zoom_mode();
    return mode == IVZOOM_FIT_WIDTH || mode == IVZOOM_FIT_HEIGHT || mode == IVZOOM_FIT_PAGE;
}

void CImageViewerView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), kCanvas);
    if (!document_.is_open())
        return;
    const QRect target(kPageOrigin - horizontalScrollBar()->value(), kPageOrigin - verticalScrollBar()->value(),
                       clamp_to_int(document_.page_width()), clamp_to_int(document_.page_height()));
    if (document_.shows_failed_page()) {
        PaintFailedPage(painter, target);
        return;
    }
    if (document_.page_bytes() == nullptr)
        return;
    if (pixmap_stale_) {
        pixmap_stale_ = false;
        pixmap_ = QPixmap::fromImage(document_.page_image());
    }
    if (pixmap_.isNull())
        return;
    // Stretched to the display size that came with the image, which exceeds the bitmap when the
    // library capped it; no smoothing, as on screen before.
    painter.drawPixmap(target, pixmap_);
    CIVOpenTimer::PageDrawn();
    emit pageDrawn();
}

void CImageViewerView::PaintFailedPage(QPainter& painter, const QRect& target) const
{
    painter.fillRect(target, Qt::white);
    painter.setPen(kFailedPageEdge);
    painter.drawRect(target.adjusted(0, 0, -1, -1));
    // The message is marked across the part of the page in sight, so that it can be read at any
    // zoom and scroll position, as the print preview marks it across the sheet; where the page is too
    // small for it, it stands across the page's edges, inside the view.
    IVDrawFailedPage(painter, target.intersected(viewport()->rect()), viewport()->rect(), document_.page_failure());
}

void CImageViewerView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateBars();
    // The viewport's own resizes (bars coming and going) reach here too; only the view's size counts.
    if (size() == last_size_)
        return;
    last_size_ = size();
    if (refit_enabled_ && document_.is_open() && in_fit_mode())
        document_.UpdateDisplay();
}

void CImageViewerView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Up: verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_Down: verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    default: break;
    }
    // Every key, the arrows included, goes on to the window (page keys are the frame's).
    event->ignore();
}

void CImageViewerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !document_.is_open() || QWidget::mouseGrabber() != nullptr)
        return;
    dragging_ = true;
    drag_anchor_ =
        QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()) + event->position().toPoint();
}

void CImageViewerView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    const QPoint target = drag_anchor_ - event->position().toPoint();
    horizontalScrollBar()->setValue(std::clamp(target.x(), 0, extent_.width()));
    verticalScrollBar()->setValue(std::clamp(target.y(), 0, extent_.height()));
}

void CImageViewerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

}  // namespace zot
