// The page view: the fit arithmetic, what a resize asks for, where the page lands on the grey canvas,
// and scrolling by keys, wheel and drag.
#include <QScrollBar>
#include <QTest>

#include "image_viewer_view.h"
#include "support/frame_fixture.h"

namespace zot::test {
namespace {

// Value-initialised, so each attribute not set here is 0. The two resolutions are kept apart
// because the fit works in square pixels, which a page at 200 x 100 dpi does not have.
CIVPageAttributes page(uint32_t width, uint32_t height, uint32_t x_resolution, uint32_t y_resolution)
{
    CIVPageAttributes attributes{};
    attributes.width = width;
    attributes.height = height;
    attributes.x_resolution = x_resolution;
    attributes.y_resolution = y_resolution;
    return attributes;
}

// Each row goes through IVComputeFitSizes, and all six results are compared, with the row's name
// in any failure. Rows with odd sizes must still return true; only a resolution of 0 makes the
// function refuse.
TEST(FitSizes, SquarePixelsRotationClampAndGuards)
{
    // The expected values read fit width, fit height, fit page, actual size, then the two clamp
    // flags. In the first row 500 * 100 / 1000 gives 50, 1000 * 100 / 4000 gives 25, fit page
    // takes the smaller, and actual size is 96 * 100 / 200 = 48. Percentages are cut, not rounded:
    // 500 * 100 / 4000 = 12.5 reads 12. The floor of 10 is for the fits alone, so actual size may
    // come out as 0 at 60000 dpi.
    const struct {
        const char* what;
        CIVPageAttributes attributes;
        uint32_t rotation;
        int32_t client_width, client_height;
        CIVFitSizes expected;
    } cases[] = {
        // 1000 x 2000 at 200 x 100 dpi is fitted as 1000 x 4000.
        {"non-square pixels", page(1000, 2000, 200, 100), 0, 500, 1000, {50, 25, 25, 48, 0, 0}},
        // Turned by 90 the attributes read 2000 x 1000 at 100 x 200: fitted as 4000 x 1000.
        {"non-square pixels turned", page(2000, 1000, 100, 200), 90, 500, 1000, {12, 100, 12, 48, 0, 0}},
        {"turned by 180 like unturned", page(1000, 2000, 200, 100), 180, 500, 1000, {50, 25, 25, 48, 0, 0}},
        // 5000 wide in 400: 8 percent is raised to 10 and flagged; fit page takes the clamped value.
        {"one-tenth clamp", page(5000, 1000, 300, 300), 0, 400, 800, {10, 80, 10, 32, 1, 0}},
        {"both clamped", page(5000, 5000, 300, 300), 0, 400, 400, {10, 10, 10, 32, 1, 1}},
        {"A4 at 300 dpi actual size", page(2480, 3508, 300, 300), 0, 1240, 1754, {50, 50, 50, 32, 0, 0}},
        {"equal fits", page(1000, 1000, 96, 96), 0, 700, 700, {70, 70, 70, 100, 0, 0}},
        {"zero width and height", page(0, 0, 100, 100), 0, 500, 500, {100, 100, 100, 100, 0, 0}},
        // A quarter-turned page whose square-pixel width comes out 0: no division by zero.
        {"square width 0", page(1, 900, 300, 100), 90, 500, 500, {100, 55, 55, 100, 0, 0}},
        // Products beyond 32 bits do not wrap: 100000 x 60000 / 1 is a tall page, not a short one.
        {"no wrap", page(100000, 100000, 60000, 1), 0, 1000, 1000, {10, 10, 10, 0, 1, 1}},
        {"client smaller than the bars", page(1000, 1000, 100, 100), 0, -5, -5, {10, 10, 10, 96, 1, 1}},
    };
    // A false return would leave nothing in fit worth comparing, so ASSERT ends the test there.
    for (const auto& c : cases) {
        CIVFitSizes fit;
        ASSERT_TRUE(IVComputeFitSizes(c.attributes, c.rotation, c.client_width, c.client_height, &fit)) << c.what;
        EXPECT_EQ(fit.fit_width_percent, c.expected.fit_width_percent) << c.what;
        EXPECT_EQ(fit.fit_height_percent, c.expected.fit_height_percent) << c.what;
        EXPECT_EQ(fit.fit_page_percent, c.expected.fit_page_percent) << c.what;
        EXPECT_EQ(fit.actual_size_percent, c.expected.actual_size_percent) << c.what;
        EXPECT_EQ(fit.width_clamped, c.expected.width_clamped) << c.what;
        EXPECT_EQ(fit.height_clamped, c.expected.height_clamped) << c.what;
    }
    // Six distinct non-zero values, so that a write to the result before the resolution check
    // would show. Each resolution is zeroed in turn, as either one can end up as a divisor.
    CIVFitSizes untouched{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(IVComputeFitSizes(page(1000, 1000, 0, 100), 0, 500, 500, &untouched));
    EXPECT_FALSE(IVComputeFitSizes(page(1000, 1000, 100, 0), 0, 500, 500, &untouched));
    EXPECT_EQ(untouched.fit_width_percent, 1) << "a resolution of 0 leaves the values as they were";
}

using PageViewTest = FrameTest;

TEST_F(PageViewTest, PageCornerSitsAtTheViewportOriginWithTheGreyMarginAboveAndLeft)
{
    Start();
    OpenAndShow();
    CImageViewerView* view = frame()->image_view();
    // The fake's page 1 at 100 percent: red, stretched to 8 x 4.
    ASSERT_EQ(document()->page_width(), 8u);
    // The bars start at 50, the width of the grey margin, which puts the page's corner at viewport
    // pixel (0, 0).
    EXPECT_EQ(view->horizontalScrollBar()->value(), 50);
    EXPECT_EQ(view->verticalScrollBar()->value(), 50);
    // A page smaller than the view: the extent is the client area (as it was before the bars came)
    // plus 50, so the bars show and the margin can be reached.
    const QSize client = view->viewport()->size();
    EXPECT_GE(view->extent().width(), client.width() + 50);
    EXPECT_GE(view->extent().height(), client.height() + 50);
    // The viewport measured here has already lost the thickness of the bars, while the extent was
    // worked out without them. The extra 30 leaves room for that difference.
    EXPECT_LT(view->extent().width(), client.width() + 50 + 30);

    const QRgb red = qRgb(255, 0, 0);
    const QRgb grey = qRgb(0xC0, 0xC0, 0xC0);
    // The 8 x 4 page covers x 0 to 7 and y 0 to 3. Pixel (7, 3) is its last one, and (8, 0) and
    // (0, 4) are the first ones past its right and bottom edges.
    QImage shot = view->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixel(0, 0), red);
    EXPECT_EQ(shot.pixel(7, 3), red);
    EXPECT_EQ(shot.pixel(8, 0), grey);
    EXPECT_EQ(shot.pixel(0, 4), grey);

    // With both bars at 0 the whole margin is in view and the page's corner moves to (50, 50). The
    // pixels just left of it and just above it must still be grey.
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);
    shot = view->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixel(0, 0), grey);
    EXPECT_EQ(shot.pixel(49, 50), grey);
    EXPECT_EQ(shot.pixel(50, 49), grey);
    EXPECT_EQ(shot.pixel(50, 50), red);
}

TEST_F(PageViewTest, LargePageGetsAnExtentOfImagePlusMargins)
{
    // The page size has to be in place before the file is opened.
    library.UseFaxPages();
    Start();
    OpenAndShow();
    CImageViewerView* view = frame()->image_view();
    // 1728 x 2292 at 204 x 196 dpi at 100 percent: 1728 x 2385 square pixels.
    EXPECT_EQ(document()->page_width(), 1728u);
    // 2292 * 204 / 196 is 2385.5, cut to 2385.
    EXPECT_EQ(document()->page_height(), 2385u);
    // A page larger than the view has 50 on both sides: 1728 + 100 by 2385 + 100.
    EXPECT_EQ(view->extent(), QSize(1828, 2485));
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 1828 - view->viewport()->width());
    const QImage shot = view->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 255, 255)) << "the page's white corner, not the canvas";
}

TEST_F(PageViewTest, ResizeRequestsANewImageOnlyInFitModesAndOnlyOnce)
{
    Start();
    OpenAndShow();
    const int percent_requests = CallsOfKind(CIVREQ_PAGE_IMAGE);
    frame()->resize(900, 700);
    // The event loop has to run for a while, or a request made late by the resize would be missed
    // and the count would pass too early.
    spin(100);
    EXPECT_EQ(CallsOfKind(CIVREQ_PAGE_IMAGE), percent_requests) << "percent mode: a resize asks for nothing";

    document()->set_zoom(IVZOOM_ACTUAL_SIZE, 100);
    document()->UpdateDisplay();
    WaitForPage();
    const int actual_requests = CallsOfKind(CIVREQ_PAGE_IMAGE);
    frame()->resize(950, 650);
    spin(100);
    EXPECT_EQ(CallsOfKind(CIVREQ_PAGE_IMAGE), actual_requests) << "actual size: a resize asks for nothing";

    // The window grows in width and shrinks in height on each pass, so whichever side a mode fits
    // to has changed. The count is taken after the mode's own image has arrived, so that the one
    // extra request belongs to the resize.
    for (uint32_t mode : {IVZOOM_FIT_PAGE, IVZOOM_FIT_WIDTH, IVZOOM_FIT_HEIGHT}) {
        document()->set_zoom(mode, 100);
        document()->UpdateDisplay();
        WaitForPage();
        const int before = CallsOfKind(CIVREQ_PAGE_IMAGE);
        frame()->resize(frame()->width() + 40, frame()->height() - 30);
        WaitForPage();
        // Leaves time for a second request to turn up after the image is installed. Without it a
        // loop of image, new bars and new request could go unnoticed.
        spin(200);
        // The new image resets the extent and the bars; none of that asks again.
        EXPECT_EQ(CallsOfKind(CIVREQ_PAGE_IMAGE), before + 1) << "mode " << mode;
        const FakeCall last = library.calls().back();
        EXPECT_EQ(last.size_mode, 0u) << "a fit request";
        const CIVViewMetrics metrics = frame()->image_view()->Metrics();
        // The box leaves room for the vertical bar either way: a visible bar has already narrowed
        // the client area, and a hidden one is subtracted here. With a client width of 900 and a
        // hidden bar of 16, the box is 884 wide.
        if (mode != IVZOOM_FIT_HEIGHT) {
            EXPECT_EQ(last.box_width,
                      metrics.client_width - (metrics.vertical_bar_shown ? 0 : metrics.vertical_bar_width));
        }
        if (mode == IVZOOM_FIT_WIDTH) {
            EXPECT_EQ(last.box_height, 0u);
        }
    }
}

TEST_F(PageViewTest, ClampedFitIsAskedForAsAScaleOfItsPercentage)
{
    // In a window 600 wide, 600 * 100 / 8000 gives 7 percent, under the floor of 10.
    library.page_width = 8000;
    Start(QSize(600, 800));
    OpenAndShow();
    document()->set_zoom(IVZOOM_FIT_WIDTH, 100);
    document()->UpdateDisplay();
    WaitForPage();
    EXPECT_EQ(document()->fit.width_clamped, 1u);
    EXPECT_EQ(document()->fit.fit_width_percent, 10);
    const FakeCall last = library.calls().back();
    // A box request would scale the page to the window, below the floor. The request therefore
    // carries the raised percentage itself, 10 percent as 0.1.
    EXPECT_EQ(last.size_mode, 1u);
    EXPECT_DOUBLE_EQ(last.scale, 0.1);
}

TEST_F(PageViewTest, ArrowKeysWheelAndDragScrollWithinTheExtent)
{
    library.UseFaxPages();
    Start();
    OpenAndShow();
    CImageViewerView* view = frame()->image_view();
    QScrollBar* h = view->horizontalScrollBar();
    QScrollBar* v = view->verticalScrollBar();
    const int line = h->singleStep();
    // Qt's default step is 1, so a larger one shows that the view has set its own.
    ASSERT_GT(line, 1);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(h->value(), 50 + 2 * line);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(v->value(), 50 - v->singleStep());
    // Built by hand because the last argument marks it as an auto-repeat, which keyClick does not
    // do. One step down undoes the Up above and returns the bar to 50.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(view, &repeat);
    EXPECT_EQ(v->value(), 50) << "a held key scrolls again on every repeat";

    // An angle of -120 is one notch of an ordinary wheel, turned to scroll down. It goes to the
    // viewport, where a scroll area receives its wheel events.
    QWheelEvent wheel(QPointF(100, 100), view->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_GT(v->value(), 50);

    // Dragging right and down moves the page with the mouse; beyond the edges it stops at 0.
    h->setValue(300);
    // Starting at 300 leaves room to move both ways. The drag of (60, 30) lowers the bars by the
    // same amounts, to 240 and 270.
    v->setValue(300);
    QWidget* port = view->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(port, QPoint(160, 130));
    EXPECT_EQ(h->value(), 240);
    EXPECT_EQ(v->value(), 270);
    // These points lie far outside the viewport, as when the mouse leaves it with the button held.
    // The left button is therefore given in the event's button state.
    QMouseEvent far(QEvent::MouseMove, QPointF(5000, 5000), port->mapToGlobal(QPointF(5000, 5000)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &far);
    EXPECT_EQ(h->value(), 0);
    EXPECT_EQ(v->value(), 0);
    QMouseEvent back(QEvent::MouseMove, QPointF(-9000, -9000), port->mapToGlobal(QPointF(-9000, -9000)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &back);
    EXPECT_EQ(h->value(), h->maximum()) << "clamped to the extent and the range";
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // Read after the release, so that only a move that comes later can change it.
    const int after_release = h->value();
    QTest::mouseMove(port, QPoint(300, 300));
    EXPECT_EQ(h->value(), after_release) << "no drag after the button is up";
}

// The starting value is read rather than assumed, since no page has set the bars. The 40-pixel
// move would shift a loaded page.
TEST_F(PageViewTest, WithoutAFileADragDoesNothing)
{
    Start();
    CImageViewerView* view = frame()->image_view();
    const int before = view->horizontalScrollBar()->value();
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(view->viewport(), QPoint(10, 10));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(view->horizontalScrollBar()->value(), before);
}

}  // namespace
}  // namespace zot::test
