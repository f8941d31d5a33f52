// The print dialogs, About and Print Preview under a real window manager (run by under_wm.sh on an X
// screen of its own, at 100 % or on a desktop scaled to 150 % or 200 %): Print and Print Setup grown
// by "Options >>", Printer Properties (opened from Print), About and Print Preview each lie whole in the
// screen's work area, frame included, with the buttons that end them whole and on the screen; each stays
// where it was placed until the keeper has let it go, and the keeper reads it where the X server has it,
// in Qt's scaled pixels; and where the user then drags it partly off the screen and makes it taller, it
// stays. Where the windows are is read from the X server as the window manager has framed and placed
// them, in the server's pixels.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#include "modal_dialogs.h"
#include "platform/window_frame.h"
#include "screen_fit.h"
#include "support/frame_fixture.h"
#include "view_commands.h"
#include "wm/x_server.h"

namespace zot::test {
namespace {

// What the user does in the dialog the command opened before the window is looked at.
enum class Then {
    nothing,
    // Presses "Options >>", which makes the dialog taller.
    options,
    // Presses Properties, and the window looked at is the Printer Properties dialog it opens.
    properties,
};

struct WindowRow {
    const char* name;
    uint32_t command;
    Then then;
    // The object names of the buttons that end the window, where it has no button box.
    QStringList buttons;
};

const WindowRow kWindows[] = {
    {"Print, Options >>", ID_FILE_PRINT, Then::options, {}},
    {"Print Setup, Options >>", ID_FILE_PRINT_SETUP, Then::options, {}},
    {"Printer Properties", ID_FILE_PRINT, Then::properties, {}},
    {"About", ID_APP_ABOUT, Then::nothing, {QStringLiteral("1")}},
    {"Print Preview", ID_FILE_PRINT_PREVIEW, Then::nothing,
     {QStringLiteral("58116"), QStringLiteral("58114"), QStringLiteral("58115"), QStringLiteral("58112")}},
};

QString text(const QRect& r)
{
    return QStringLiteral("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A window as the X server has it, and the window manager's frame around it.
struct Placement {
    QRect client;
    QRect frame;
    bool operator==(const Placement&) const = default;
};

class WindowFitTest : public FrameTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.connected()) << "no X server at DISPLAY";
        ASSERT_TRUE(spin_until([&] { return x.HasWindowManager(); })) << "no window manager on the display";
        area = x.WorkArea();
    }

    // Where `window` is once the window manager has it framed at the size Qt last asked for and it stays
    // put over three reads, a round of the event loop apart; none when that does not come within the
    // wait. With `let_go`, also once the keeper has let the window go.
    std::optional<Placement> Settle(QWidget& window, bool let_go)
    {
        const auto id = xcb_window_t(window.winId());
        const CIVScreenKeeper* keeper = CIVScreenKeeper::instance();
        std::optional<Placement> last;
        int same = 0;
        const bool settled = spin_until([&] {
            if (!window.windowHandle()->isExposed())
                return false;
            const Placement now{x.Client(id), x.Frame(id)};
            // The server's pixels are Qt's scaled pixels times the ratio, within a pixel either way.
            const QSizeF asked = QSizeF(window.size()) * window.windowHandle()->devicePixelRatio();
            const bool as_asked = std::abs(now.client.width() - asked.width()) <= 1 &&
                                  std::abs(now.client.height() - asked.height()) <= 1 &&
                                  now.frame != now.client;
            same = as_asked && last == now ? same + 1 : 0;
            last = now;
            return same >= 2 && !(let_go && keeper->Placing(&window));
        });
        if (!settled)
            return std::nullopt;
        return last;
    }

    // Checks `window` once placed: whole in the work area, left where it was placed, with each of the
    // buttons that end it whole, unscrolled and on the screen; then parks it by hand.
    void Judge(QWidget& window, const WindowRow& row)
    {
        const std::optional<Placement> first = Settle(window, false);
        const std::optional<Placement> placed = Settle(window, true);
        ASSERT_TRUE(first && placed) << "the window manager did not carry out the size Qt asked for, at "
                                     << QDebug::toString(window.geometry()).toStdString();
        const qreal ratio = window.windowHandle()->devicePixelRatio();
        std::printf("%s at %g: client %s, framed %s, work area %s\n", row.name, ratio,
                    text(placed->client).toUtf8().constData(), text(placed->frame).toUtf8().constData(),
                    text(area).toUtf8().constData());
        SCOPED_TRACE(testing::Message() << "framed at " << text(placed->frame).toStdString() << ", work area "
                                        << text(area).toStdString());
        EXPECT_TRUE(area.contains(placed->frame)) << "not whole in the work area";
        // Placed whole at once, and left there: the keeper had nothing to correct.
        EXPECT_EQ(text(first->frame).toStdString(), text(placed->frame).toStdString())
            << "moved after it was placed";
        // The keeper reads the window where the X server has it, in Qt's scaled pixels.
        const std::optional<CIVWindowFrame> read = CIVReadWindowFrame(window.windowHandle());
        ASSERT_TRUE(read && read->framed);
        const QRectF scaled(QPointF(placed->client.topLeft()) / ratio, QSizeF(placed->client.size()) / ratio);
        const QRectF read_at(read->client);
        for (qreal gap : {read_at.left() - scaled.left(), read_at.top() - scaled.top(),
                          read_at.right() - scaled.right(), read_at.bottom() - scaled.bottom()})
            EXPECT_LE(std::abs(gap), 1.0) << "read at " << text(read->client).toStdString();

        const QList<QAbstractButton*> buttons = EndingButtons(window, row);
        EXPECT_FALSE(buttons.isEmpty()) << "no buttons found";
        for (const QAbstractButton* button : buttons) {
            SCOPED_TRACE(button->text().toStdString());
            ASSERT_TRUE(button->isVisible());
            for (const QWidget* up = button->parentWidget(); up && up != &window; up = up->parentWidget())
                EXPECT_EQ(qobject_cast<const QAbstractScrollArea*>(up), nullptr) << "a button that scrolls";
            const QRect in_window(button->mapTo(&window, QPoint(0, 0)), button->size());
            EXPECT_TRUE(window.rect().contains(in_window))
                << "outside the window at " << text(in_window).toStdString();
            EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << "partly hidden";
            EXPECT_GE(button->height(), button->minimumSizeHint().height()) << "squeezed";
            const QRect on_screen(placed->client.topLeft() + (QPointF(in_window.topLeft()) * ratio).toPoint(),
                                  (QSizeF(in_window.size()) * ratio).toSize());
            EXPECT_TRUE(area.contains(on_screen)) << "off the work area at " << text(on_screen).toStdString();
        }
        ParkByHand(window, *placed);
    }

    // The user drags `window`, placed at `placed`, half off the right edge of the work area and makes it
    // taller by a quarter of the work area's height: it stays where the window manager put it then.
    void ParkByHand(QWidget& window, const Placement& placed)
    {
        const auto id = xcb_window_t(window.winId());
        const QRect& was = placed.client;
        x.Configure(id, QRect(area.right() + 1 - was.width() / 2, was.y(), was.width(),
                              was.height() + area.height() / 4));
        ASSERT_TRUE(spin_until([&] { return x.Client(id) != was; })) << "the window manager did not move it";
        // Were the keeper to take the user's doing for the program's, it would be placing the window now.
        const std::optional<Placement> parked = Settle(window, true);
        ASSERT_TRUE(parked);
        std::printf("  parked by hand at %s, framed %s\n", text(parked->client).toUtf8().constData(),
                    text(parked->frame).toUtf8().constData());
        EXPECT_FALSE(area.contains(parked->frame))
            << "brought back whole at " << text(parked->frame).toStdString();
    }

    // The buttons that end `window`: its button boxes' or, where it has none, those the row names.
    static QList<QAbstractButton*> EndingButtons(const QWidget& window, const WindowRow& row)
    {
        QList<QAbstractButton*> buttons;
        for (const QString& name : row.buttons)
            if (auto* button = window.findChild<QAbstractButton*>(name))
                buttons << button;
        if (row.buttons.isEmpty())
            for (const QDialogButtonBox* box : window.findChildren<QDialogButtonBox*>())
                if (box->isVisible())
                    for (QAbstractButton* button : box->buttons())
                        if (button->isVisible())
                            buttons << button;
        return buttons;
    }

    // Does in `dialog` what `row` says before the window is judged, and judges it.
    void Look(QDialog& dialog, const WindowRow& row)
    {
        if (row.then == Then::nothing) {
            Judge(dialog, row);
            return;
        }
        // The user presses a button of the dialog once it is placed.
        ASSERT_TRUE(Settle(dialog, true)) << "the dialog was not placed";
        if (row.then == Then::options) {
            QAbstractButton* options = nullptr;
            for (const QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>())
                for (QAbstractButton* button : box->buttons())
                    if (box->buttonRole(button) == QDialogButtonBox::ResetRole)
                        options = button;
            ASSERT_NE(options, nullptr) << "no Options button";
            options->click();
            Judge(dialog, row);
            return;
        }
        auto* properties = dialog.findChild<QPushButton*>(QStringLiteral("properties"));
        ASSERT_NE(properties, nullptr) << "no Properties button";
        ASSERT_TRUE(properties->isEnabled());
        bool ran = false;
        WhenModalUp<QDialog>([&](QDialog& shown) { Judge(shown, row); }, &ran, 10000, &dialog);
        properties->click();
        EXPECT_TRUE(ran) << "Printer Properties did not come up";
    }

    XServer x;
    QRect area;
};

TEST_F(WindowFitTest, PrintDialogsAboutAndPreviewLieWholeOnTheScreenWithTheirButtons)
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    const QSize scaled = (QSizeF(area.size()) / ratio).toSize();
    Start(QSize(std::min(1000, scaled.width() - 40), std::min(800, scaled.height() - 60)));
    app->set_dialogs(std::make_unique<CIVModalDialogs>(*app));
    dialogs = nullptr;
    QPrinter& printer = app->printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((dir.path() / "printed.pdf").string()));
    OpenAndShow();
    for (const WindowRow& row : kWindows) {
        SCOPED_TRACE(row.name);
        bool ran = false;
        WhenModalUp<QDialog>([&](QDialog& dialog) { Look(dialog, row); }, &ran);
        frame()->commands().Execute(row.command);
        EXPECT_TRUE(ran) << "no dialog came up";
    }
}

}  // namespace
}  // namespace zot::test
