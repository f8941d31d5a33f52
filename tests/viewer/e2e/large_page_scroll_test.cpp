// The whole window over the real libzot.so on an A3 600 dpi G4 page at 400 percent, whose image comes
// capped and is stretched on screen: after each way of scrolling (the scroll bar's track, arrow and
// thumb pressed and dragged as the pointer does it, the arrow keys, a dialog over the view, the wheel,
// dragging the page) what the window holds on screen is the canvas at the position the bars report.
#include <gtest/gtest.h>

#include <QDialog>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "image_viewer_app.h"
#include "image_viewer_view.h"
#include "main_frame.h"
#include "platform/library_binding.h"
#include "support/end_to_end.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "view_commands.h"

namespace zot::test {
namespace {

constexpr QRgb kCanvas = qRgb(0xC0, 0xC0, 0xC0);
constexpr int kOrigin = CImageViewerView::kPageOrigin;
// The width of the page that make_plaid_page.py writes.
constexpr int kPageWidth = 7016;

// A part of a scroll bar (arrow, thumb) in the bar's own coordinates, from the bar's style.
QRect bar_part(const QScrollBar* bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

// What the window showed of the viewport, and at which scroll position.
struct Sight {
    QImage screen;
    QPoint position;
};

class LargePageScrollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(CIVBindLibrary(TestLibraryPath().constData(), &exports_, &problem)) << problem;
        page_ = QString::fromStdString((dir_.path() / "a3.tif").string());
        ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral(PLAID_PAGE_MAKER), page_}), 0);
        app_ = std::make_unique<CImageViewerApp>(&exports_, QString(), &prompter_, ProfilePathsIn(dir_));
        ASSERT_TRUE(app_->InitInstance({}));
        frame()->resize(1000, 800);
        frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
    }

    void TearDown() override
    {
        if (app_ && app_->main_frame())
            app_->main_frame()->close();
    }

    CMainFrame* frame() { return app_->main_frame(); }
    CImageViewerView* view() { return frame()->image_view(); }
    QScrollBar* across() { return view()->horizontalScrollBar(); }
    QScrollBar* down() { return view()->verticalScrollBar(); }
    QPoint Position() { return QPoint(across()->value(), down()->value()); }

    // Opens the page and shows it at 400 percent, as Zoom To does.
    void ShowAt400()
    {
        ASSERT_TRUE(app_->OpenDocumentFile(page_)) << prompter_.shown.join(u'\n').toStdString();
        CImageViewerDoc* document = app_->document();
        document->set_zoom(IVZOOM_PERCENT, 400);
        ASSERT_EQ(document->UpdateDisplay(), ZOTIF_OK);
        ASSERT_TRUE(spin_until(
            [&] { return document->page_width() == 4 * kPageWidth && document->page_bytes() != nullptr; }, 30000))
            << prompter_.shown.join(u'\n').toStdString();
        spin(50);
        ASSERT_LT(document->page_image().width(), kPageWidth) << "the library caps the image; the view stretches it";
        page_on_canvas_ = QRect(kOrigin, kOrigin, int(document->page_width()), int(document->page_height()));
    }

    // A point of `widget` in the window's coordinates, where the pointer acts.
    QPoint InWindow(const QWidget* widget, QPoint point) { return widget->mapTo(frame(), point); }

    // The pointer pressed at `point` of `widget`, held for `hold_ms`, moved by (`right`, `down_by`) in
    // steps, and released after `while_held` has looked.
    void PressAndDrag(const QWidget* widget, QPoint point, int right, int down_by = 0, int hold_ms = 0,
                      const std::function<void()>& while_held = {})
    {
        QWindow* window = frame()->windowHandle();
        const QPoint start = InWindow(widget, point);
        QTest::mouseMove(window, start);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
        spin(hold_ms);
        for (int step = 1; step <= 6 && (right != 0 || down_by != 0); ++step) {
            QTest::mouseMove(window, start + QPoint(right * step / 6, down_by * step / 6));
            spin(5);
        }
        if (while_held)
            while_held();
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + QPoint(right, down_by));
        spin(30);
    }

    void Key(Qt::Key key)
    {
        QTest::keyClick(frame()->windowHandle(), key);
        spin(30);
    }

    // The wheel turned by `notches` (up when positive), one event a notch.
    void Wheel(int notches)
    {
        QWidget* port = view()->viewport();
        const QPointF at(300, 300);
        for (int turned = 0; turned < std::abs(notches); ++turned) {
            QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(port, &wheel);
        }
        spin(30);
    }

    // The viewport as the window holds it on screen (its backing store, not a fresh rendering).
    QImage Screen()
    {
        const QRect port(InWindow(view()->viewport(), QPoint(0, 0)), view()->viewport()->size());
        return frame()
            ->screen()
            ->grabWindow(frame()->winId(), port.x(), port.y(), port.width(), port.height())
            .toImage();
    }

    // The screen must be the canvas at the reported position: the grey exactly where the canvas lies
    // outside the page, the page's black and white inside it, and every canvas point as it looked from
    // every position seen before.
    void ExpectCanvasAtReportedPosition(const std::string& what)
    {
        SCOPED_TRACE(what);
        const Sight sight{Screen().convertToFormat(QImage::Format_RGB32), Position()};
        int wrong_margin = 0;
        QPoint first_wrong(-1, -1);
        for (int y = 0; y < sight.screen.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(sight.screen.constScanLine(y));
            for (int x = 0; x < sight.screen.width(); ++x) {
                const bool on_page = page_on_canvas_.contains(sight.position + QPoint(x, y));
                const QRgb pixel = row[x] | 0xFF000000u;
                const bool right = on_page ? pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255) : pixel == kCanvas;
                if (!right && wrong_margin++ == 0)
                    first_wrong = QPoint(x, y);
            }
        }
        ASSERT_EQ(wrong_margin, 0) << "pixels that are not the canvas at position " << sight.position.x() << ", "
                                   << sight.position.y() << "; the first at " << first_wrong.x() << ", "
                                   << first_wrong.y();
        for (const Sight& before : seen_) {
            const QPoint shift = sight.position - before.position;
            const QRect common = QRect(QPoint(0, 0), sight.screen.size()) & QRect(-shift, sight.screen.size());
            int differing = 0;
            for (int y = common.top(); y <= common.bottom(); ++y) {
                const auto* now = reinterpret_cast<const QRgb*>(sight.screen.constScanLine(y));
                const auto* then = reinterpret_cast<const QRgb*>(before.screen.constScanLine(y + shift.y()));
                for (int x = common.left(); x <= common.right(); ++x)
                    differing += ((now[x] ^ then[x + shift.x()]) & 0xFFFFFF) != 0 ? 1 : 0;
            }
            ASSERT_EQ(differing, 0) << "canvas points that looked otherwise from " << before.position.x() << ", "
                                    << before.position.y();
        }
        // Only what passed is compared with later.
        seen_.push_back(sight);
    }

    TempDir dir_;
    CIVExports exports_;
    ScriptedPrompter prompter_;
    std::unique_ptr<CImageViewerApp> app_;
    QString page_;
    QRect page_on_canvas_;
    std::vector<Sight> seen_;
};

TEST_F(LargePageScrollTest, ScreenShowsTheCanvasAtTheReportedPositionAfterEveryWayOfScrolling)
{
    ShowAt400();
    ASSERT_EQ(Position(), QPoint(kOrigin, kOrigin));
    ExpectCanvasAtReportedPosition("the page installed");
    const int line = across()->singleStep();

    const struct {
        const char* what;
        std::function<void()> act;
        // The position after the step, from the one before it.
        std::function<bool(QPoint before, QPoint after)> expected;
    } steps[] = {
        // The track between the arrow and the thumb pages left, to the margin; the thumb is not
        // picked up, so the drag moves nothing.
        {"track beside the left arrow pressed, held and dragged right",
         [&] {
             const QRect arrow = bar_part(across(), QStyle::SC_ScrollBarSubLine);
             PressAndDrag(across(), QPoint(arrow.right() + 1, arrow.center().y()), 120, 0, 600,
                          [&] { ExpectCanvasAtReportedPosition("with the button still held"); });
         },
         [](QPoint before, QPoint after) { return after == QPoint(0, before.y()); }},
        {"Left at the left end", [&] { Key(Qt::Key_Left); }, [](QPoint b, QPoint a) { return a == b; }},
        {"Zoom To opened over the view and cancelled",
         [&] {
             bool looked = false;
             QTimer::singleShot(100, [&] {
                 auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                 ASSERT_NE(dialog, nullptr) << "the Zoom To dialog is open";
                 ExpectCanvasAtReportedPosition("under the dialog");
                 looked = true;
                 dialog->reject();
             });
             frame()->commands().Execute(ID_VIEW_ZOOM);
             spin(30);
             EXPECT_TRUE(looked);
         },
         [](QPoint b, QPoint a) { return a == b; }},
        {"Right", [&] { Key(Qt::Key_Right); }, [&](QPoint b, QPoint a) { return a == b + QPoint(line, 0); }},
        {"thumb pressed at its left pixel and dragged right",
         [&] {
             const QRect thumb = bar_part(across(), QStyle::SC_ScrollBarSlider);
             PressAndDrag(across(), QPoint(thumb.left(), thumb.center().y()), 120);
         },
         [](QPoint b, QPoint a) { return a.x() > b.x() + 1000 && a.y() == b.y(); }},
        {"track right of the thumb pressed",
         [&] {
             const QRect thumb = bar_part(across(), QStyle::SC_ScrollBarSlider);
             PressAndDrag(across(), QPoint(thumb.right() + 10, thumb.center().y()), 0);
         },
         [&](QPoint b, QPoint a) { return a == b + QPoint(across()->pageStep(), 0); }},
        {"left arrow held",
         [&] {
             const QRect arrow = bar_part(across(), QStyle::SC_ScrollBarSubLine);
             PressAndDrag(across(), arrow.center(), 0, 0, 700);
         },
         [&](QPoint b, QPoint a) { return a.x() < b.x() - line && a.y() == b.y(); }},
        {"wheel down", [&] { Wheel(-1); }, [](QPoint b, QPoint a) { return a.x() == b.x() && a.y() > b.y(); }},
        {"wheel up past the top", [&] { Wheel(3); }, [](QPoint b, QPoint a) { return a == QPoint(b.x(), 0); }},
        {"Down", [&] { Key(Qt::Key_Down); },
         [&](QPoint b, QPoint a) { return a == b + QPoint(0, down()->singleStep()); }},
        {"page dragged left and up", [&] { PressAndDrag(view()->viewport(), QPoint(500, 400), -90, -40); },
         [](QPoint b, QPoint a) { return a == b + QPoint(90, 40); }},
        {"page dragged right", [&] { PressAndDrag(view()->viewport(), QPoint(100, 400), 800); },
         [](QPoint b, QPoint a) { return a == QPoint(std::max(0, b.x() - 800), b.y()); }},
    };
    for (const auto& step : steps) {
        const QPoint before = Position();
        step.act();
        EXPECT_TRUE(step.expected(before, Position())) << step.what << ": from " << before.x() << ", " << before.y()
                                                       << " to " << Position().x() << ", " << Position().y();
        ExpectCanvasAtReportedPosition(step.what);
    }
}

}  // namespace
}  // namespace zot::test
