// quillon's windows on a real X server with a window manager (Xvfb, and openbox, icewm, whose task bar
// takes the foot of the screen, or xfwm4): the main window, Zoom To, Go To, Open, Save As and Print
// Preview open whole inside the screen's work area, title bar and status bar included, smaller where
// the screen is smaller, and on a desktop scaled to 150 % or 200 % (by Xft.dpi on the root window, as
// desktops scale, or by Qt's own scale factor) at their 100 % sizes times the scale; and a main window
// that the user parked partly off the screen stays where the user left it when minimized and restored.
// Where the windows are is read from the X server (xwininfo) and the frame the window manager draws
// around them from the extents it publishes (_NET_FRAME_EXTENTS, read with xprop), not from what Qt
// believes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/string_table.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

QString text(const QRect& r)
{
    return QStringLiteral("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// An X server of one screen size, managed by openbox, icewm or xfwm4, ended with the test.
class XDesktop {
public:
    ~XDesktop()
    {
        // The server first: the window manager ends with its display, and xfwm4's session bus with xfwm4
        // (ending the bus's runner first would leave the bus running).
        End(server_, 0);
        End(window_manager_, 5000);
    }

    // Starts the server and the window manager `wm`; an empty string when both run, else what failed.
    QString Start(QSize screen, const QString& wm)
    {
        const bool xfwm4 = wm == QStringLiteral("xfwm4");
        QStringList tools{QStringLiteral("Xvfb"), wm, QStringLiteral("xdotool"), QStringLiteral("xwininfo"),
                          QStringLiteral("xprop")};
        if (xfwm4)
            tools << QStringLiteral("dbus-run-session");
        for (const QString& tool : tools)
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/install installs it)").arg(tool);
        // The server picks a free display and writes its number to its standard output. It is not reset
        // when its last client leaves, which would refuse connections for a moment and clear the root
        // window's properties (the font resolution set on it).
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        for (int waited = 0; !server_.canReadLine() && waited < 20000; waited += 100)
            server_.waitForReadyRead(100);
        const QString number = QString::fromLatin1(server_.readLine()).trimmed();
        if (number.isEmpty())
            return QStringLiteral("Xvfb did not start");
        display_ = u':' + number;
        QProcessEnvironment environment = Environment();
        // A home of its own, so that no user's preferences change the frames or the task bar.
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home_.path().string()));
        // xfwm4 reads its settings over a session bus, here one of its own, on which no accessibility bus
        // is started (it would outlive the session bus).
        if (xfwm4)
            environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        window_manager_.setProcessEnvironment(environment);
        if (xfwm4) {
            window_manager_.start(QStringLiteral("dbus-run-session"),
                                  {QStringLiteral("xfwm4"), QStringLiteral("--compositor=off")});
        } else {
            const bool openbox = wm == QStringLiteral("openbox");
            window_manager_.start(wm, openbox ? QStringList{QStringLiteral("--sm-disable")} : QStringList{});
        }
        // The window manager publishes the work area once it manages the screen (icewm once its task
        // bar has taken its place).
        for (int waited = 0; waited < 20000; waited += 100) {
            const QRect area = WorkArea();
            if (!area.isEmpty() && (wm != QStringLiteral("icewm") || area.height() < screen.height()))
                return QString();
            QThread::msleep(100);
        }
        return wm + QStringLiteral(" did not start");
    }

    // Scales the desktop as desktops do, by the font resolution (Xft.dpi) on the root window, which Qt
    // reads when it starts: 192 for 200 %, 144 for 150 %; 0 takes it away (100 %).
    void SetXftDpi(int dpi) const
    {
        const QString property = QStringLiteral("RESOURCE_MANAGER");
        if (dpi == 0)
            Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"), property});
        else
            Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-f"), property,
                                          QStringLiteral("8s"), QStringLiteral("-set"), property,
                                          QStringLiteral("Xft.dpi:\t%1\n").arg(dpi)});
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return environment;
    }

    // What `program` writes on this display, titles in UTF-8.
    QString Run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = Environment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The screen less the desktop's panels, as the window manager publishes it.
    QRect WorkArea() const
    {
        const QString area = Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(area);
        return m.hasMatch() ? QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                    m.captured(4).toInt())
                            : QRect();
    }

    // The visible windows of process `pid`, menus included.
    QStringList Windows(qint64 pid) const
    {
        return Run(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // The visible windows of process `pid` whose title is `title`.
    QStringList Windows(qint64 pid, const QString& title) const
    {
        QStringList found;
        for (const QString& id : Windows(pid))
            if (Run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_NAME")})
                    .contains(QStringLiteral("\"%1\"").arg(title)))
                found << id;
        return found;
    }

private:
    // Ends `process`, given `grace` milliseconds to end by itself.
    static void End(QProcess& process, int grace)
    {
        if (process.state() == QProcess::NotRunning || process.waitForFinished(grace))
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }

    TempDir home_;
    QProcess server_;
    QProcess window_manager_;
    QString display_;
};

// A window as the X server has it (its client area) and with the frame the window manager drew
// around it.
struct PlacedWindow {
    QRect client;
    QRect frame;
    bool viewable = false;
};

QString text(const PlacedWindow& w)
{
    return text(w.client) + QStringLiteral(", framed ") + text(w.frame);
}

// The window `id` as the X server has it; none before the window manager has framed it.
std::optional<PlacedWindow> Read(const XDesktop& desktop, const QString& id)
{
    const QString info = desktop.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const QString extents = desktop.Run(QStringLiteral("xprop"),
                                        {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
    const auto number = [&](const char* label) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label))).match(info);
        return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
    };
    const QRegularExpressionMatch e =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
    const auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y");
    const auto width = number("Width"), height = number("Height");
    if (!e.hasMatch() || !x || !y || !width || !height)
        return std::nullopt;
    const QRect client(*x, *y, *width, *height);
    const QMargins frame(e.captured(1).toInt(), e.captured(3).toInt(), e.captured(2).toInt(),
                         e.captured(4).toInt());
    return PlacedWindow{client, client.marginsAdded(frame), info.contains(QStringLiteral("IsViewable"))};
}

// The window `id` once it has stopped moving in a state that `done` accepts: the same on `reads` reads
// in a row, a fifth of a second apart; or, when it does not within ten seconds (a busy machine may be
// slow to place or to move it), where it was last seen.
std::optional<PlacedWindow> Settled(const XDesktop& desktop, const QString& id,
                                    const std::function<bool(const PlacedWindow&)>& done, int reads = 2)
{
    std::optional<PlacedWindow> last;
    int same = 0;
    for (int waited = 0; waited < 10000; waited += 200) {
        const std::optional<PlacedWindow> now = Read(desktop, id);
        const bool still = now && last && now->frame == last->frame && now->client == last->client &&
                           now->viewable == last->viewable;
        same = still && done(*now) ? same + 1 : 0;
        last = now;
        if (same + 1 >= reads)
            return now;
        QThread::msleep(200);
    }
    return last;
}

// The window `id` once the window manager has framed it and it has stopped moving whole inside `area`,
// or where it was last seen (quillon moves a window whose frame the window manager put off the work
// area once it sees where it is).
std::optional<PlacedWindow> Placed(const XDesktop& desktop, const QString& id, const QRect& area)
{
    return Settled(desktop, id, [&](const PlacedWindow& w) { return w.viewable && area.contains(w.frame); });
}

// The one window of `pid` titled `title`, once shown and placed (see Placed).
std::optional<PlacedWindow> WaitForWindow(const XDesktop& desktop, qint64 pid, const QString& title,
                                          const QRect& area, QString* id)
{
    for (int waited = 0; waited < 20000; waited += 200) {
        const QStringList ids = desktop.Windows(pid, title);
        if (ids.size() == 1) {
            *id = ids.front();
            return Placed(desktop, *id, area);
        }
        QThread::msleep(200);
    }
    return std::nullopt;
}

// How the desktop is scaled for one run of the viewer.
struct Scaling {
    const char* name;
    double factor;
    // The font resolution on the root window (0: none, 96 dots per inch).
    int xft_dpi;
    // QT_SCALE_FACTOR, if set.
    const char* qt_scale_factor;
};

const Scaling kUnscaled{"100 %", 1.0, 0, nullptr};
const Scaling kXftDpi144{"150 % by Xft.dpi 144", 1.5, 144, nullptr};
const Scaling kXftDpi192{"200 % by Xft.dpi 192", 2.0, 192, nullptr};
const Scaling kQtScaleFactor2{"200 % by QT_SCALE_FACTOR=2", 2.0, 0, "2"};

// quillon over the fake library on `desktop`, scaled by `scaling`, showing a file of `dir`.
void StartViewer(QProcess& quillon, const XDesktop& desktop, const TempDir& dir, CIVLanguage language,
                 const Scaling& scaling)
{
    desktop.SetXftDpi(scaling.xft_dpi);
    const auto in_dir = [&](const char* name) {
        return QString::fromStdString((dir.path() / name).string());
    };
    QProcessEnvironment environment = desktop.Environment();
    environment.insert(QStringLiteral("QUILLON_LIBRARY"), QStringLiteral(FAKE_ZOT_PATH));
    environment.insert(QStringLiteral("QUILLON_PRINT_TO_PDF"), in_dir("out.pdf"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), in_dir("config"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), in_dir("system"));
    // Scaled by the row alone, not by the environment the tests run in.
    for (const char* variable : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                                 "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI"})
        environment.remove(QLatin1String(variable));
    if (scaling.qt_scale_factor != nullptr)
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(scaling.qt_scale_factor));
    quillon.setProcessEnvironment(environment);
    // Where Open and Save As open first: a folder of the same few entries on every run, which size the
    // dialogs' columns alike.
    quillon.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    const bool japanese = language == CIVLanguage::japanese;
    const QString lang = japanese ? QStringLiteral("--lang=ja") : QStringLiteral("--lang=en");
    quillon.start(QStringLiteral(QUILLON_PATH), {lang, QString::fromStdString(dir.file("a.tif"))});
}

// The main window of `quillon`, once shown and placed.
std::optional<PlacedWindow> MainWindow(const XDesktop& desktop, const QProcess& quillon, const QRect& area,
                                       QString* id)
{
    const QString title = QStringLiteral("a.tif - ") + CIVStringTable::Load(10001);
    return WaitForWindow(desktop, quillon.processId(), title, area, id);
}

struct ScreenCase {
    const char* wm;
    QSize screen;
    CIVLanguage language;
    // The runs of the viewer on the desktop, one for each scaling; the first at 100 %.
    std::vector<Scaling> scalings{kUnscaled};
};

std::string Name(const ScreenCase& c)
{
    return QStringLiteral("%1_%2x%3_%4")
        .arg(QLatin1String(c.wm))
        .arg(c.screen.width())
        .arg(c.screen.height())
        .arg(c.language == CIVLanguage::japanese ? QStringLiteral("ja") : QStringLiteral("en"))
        .toStdString();
}

void PrintTo(const ScreenCase& c, std::ostream* out)
{
    *out << Name(c);
}

// A window of the viewer, opened by keys from the main window (none for the main window itself).
struct WindowCase {
    const char* name;
    QStringList keys;
    // The size the window asks for at 100 %; none where it is laid out for its contents.
    QSize preferred;
};

// The keys are the same in both languages; Print Preview is on the File menu.
const WindowCase kWindows[] = {
    {"the main window", {}, QSize(1000, 800)},
    {"Zoom To", {QStringLiteral("ctrl+m")}, QSize()},
    {"Go To", {QStringLiteral("ctrl+j")}, QSize()},
    {"Open", {QStringLiteral("ctrl+o")}, QSize()},
    {"Save As", {QStringLiteral("ctrl+shift+s")}, QSize()},
    {"Print Preview", {QStringLiteral("alt+f"), QStringLiteral("v")}, QSize(560, 720)},
};
constexpr int kWindowCount = int(std::size(kWindows));

class XDesktopTest : public ::testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override
    {
        CIVStringTable::SetLanguage(GetParam().language);
        const QString problem = desktop.Start(GetParam().screen, QLatin1String(GetParam().wm));
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        area = desktop.WorkArea();
        ASSERT_FALSE(area.isEmpty());
    }
    void TearDown() override { CIVStringTable::SetLanguage(CIVLanguage::english); }

    // Presses `keys` one after another in the active window of `quillon`, each after the previous one
    // has opened a window (a menu).
    void Press(const QProcess& quillon, const QStringList& keys)
    {
        for (qsizetype k = 0; k < keys.size(); ++k) {
            const qsizetype windows = desktop.Windows(quillon.processId()).size();
            desktop.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys[k]});
            if (k + 1 == keys.size())
                break;
            for (int waited = 0; desktop.Windows(quillon.processId()).size() == windows && waited < 10000;
                 waited += 100)
                QThread::msleep(100);
        }
    }

    // Opens the window of `window` from the main window `main_id` and returns where it is once placed;
    // none when no new framed window came up. The window is left open, its id in `id`.
    std::optional<PlacedWindow> Open(const QProcess& quillon, const QString& main_id,
                                     const WindowCase& window, QString* id)
    {
        desktop.Run(QStringLiteral("xdotool"),
                    {QStringLiteral("windowactivate"), QStringLiteral("--sync"), main_id});
        const QStringList before = desktop.Windows(quillon.processId());
        Press(quillon, window.keys);
        // The new window the window manager frames (a menu has no frame).
        for (int waited = 0; waited < 20000; waited += 200) {
            for (const QString& shown : desktop.Windows(quillon.processId()))
                if (!before.contains(shown) && Read(desktop, shown)) {
                    *id = shown;
                    return Placed(desktop, shown, area);
                }
            QThread::msleep(200);
        }
        return std::nullopt;
    }

    // Closes the window `id` of `quillon` by its Escape key, and waits for it to go.
    void Close(const QProcess& quillon, const QString& id)
    {
        desktop.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        const auto open = [&] { return desktop.Windows(quillon.processId()).contains(id); };
        for (int waited = 0; open() && waited < 10000; waited += 100)
            QThread::msleep(100);
        EXPECT_FALSE(open()) << "closed by Escape";
    }

    XDesktop desktop;
    QRect area;
};

// Each side of the window `placed` wants `wanted` pixels: one that fits in the work area with the frame
// has about that size (within the rounding of one scaled pixel), one that does not is shrunk to fit, by
// no more than a title bar's height beyond the frame.
void ExpectSize(const PlacedWindow& placed, QSizeF wanted, double factor, const QRect& area)
{
    const QSize client = placed.client.size();
    const QSize frame = placed.frame.size() - client;
    for (bool width : {true, false}) {
        const double want = width ? wanted.width() : wanted.height();
        const int room = width ? area.width() - frame.width() : area.height() - frame.height();
        const int got = width ? client.width() : client.height();
        if (want <= room)
            EXPECT_LT(std::abs(got - want), factor) << (width ? "width" : "height") << ", wanted " << want;
        else
            EXPECT_GE(got, room - 40 * factor) << (width ? "width" : "height") << ", wanted " << want;
    }
}

class ScreenFitTest : public XDesktopTest {};

// Each run shows the main window and opens the dialogs one after another, each closed before the next.
// The main window prefers 1000 x 800, the print preview 560 x 720: on the small screen neither fits whole
// with its frame, on the large one both do at 100 %; the dialogs are laid out for their contents, and
// scaled, each wants its size at 100 % times the scale.
TEST_P(ScreenFitTest, WindowsOpenWholeInTheWorkAreaAtTheirSizesTimesTheScale)
{
    const ScreenCase& c = GetParam();
    ASSERT_EQ(c.scalings.front().factor, 1.0);
    std::vector<QSize> at_100(kWindowCount);
    for (const Scaling& scaling : c.scalings) {
        SCOPED_TRACE(scaling.name);
        TempDir dir;
        QProcess quillon;
        StartViewer(quillon, desktop, dir, c.language, scaling);
        ASSERT_TRUE(quillon.waitForStarted());
        std::vector<std::optional<PlacedWindow>> placed(kWindowCount);
        QString main_id;
        placed[0] = MainWindow(desktop, quillon, area, &main_id);
        ASSERT_TRUE(placed[0]) << "no main window";
        for (int w = 1; w < kWindowCount; ++w) {
            QString id;
            placed[w] = Open(quillon, main_id, kWindows[w], &id);
            if (!placed[w])
                break;
            Close(quillon, id);
        }
        quillon.kill();
        quillon.waitForFinished(5000);

        for (int w = 0; w < kWindowCount; ++w) {
            const WindowCase& window = kWindows[w];
            ASSERT_TRUE(placed[w]) << window.name << " did not open";
            std::printf("%s, %s: %s at %s\n", Name(c).c_str(), scaling.name, window.name,
                        text(*placed[w]).toUtf8().constData());
            SCOPED_TRACE(testing::Message() << window.name << " at " << text(*placed[w]).toStdString()
                                            << ", work area " << text(area).toStdString());
            EXPECT_TRUE(area.contains(placed[w]->frame)) << "not whole on the screen";
            if (scaling.factor == 1.0)
                at_100[w] = placed[w]->client.size();
            const QSize wanted = window.preferred.isValid() ? window.preferred : at_100[w];
            ExpectSize(*placed[w], QSizeF(wanted) * scaling.factor, scaling.factor, area);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenFitTest,
    testing::Values(ScreenCase{"openbox", QSize(1024, 700), CIVLanguage::english},
                    ScreenCase{"openbox", QSize(1024, 700), CIVLanguage::japanese},
                    ScreenCase{"openbox", QSize(1600, 1000), CIVLanguage::english,
                               {kUnscaled, kXftDpi192, kQtScaleFactor2, kXftDpi144}},
                    ScreenCase{"icewm", QSize(1024, 700), CIVLanguage::english},
                    ScreenCase{"icewm", QSize(1024, 700), CIVLanguage::japanese},
                    ScreenCase{"icewm", QSize(1600, 1000), CIVLanguage::english,
                               {kUnscaled, kXftDpi192, kQtScaleFactor2}},
                    ScreenCase{"xfwm4", QSize(1024, 700), CIVLanguage::english}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return Name(info.param); });

class WindowRestoreTest : public XDesktopTest {};

// The user parks the main window, a while after it opened, most of it off the right edge of the
// screen, then minimizes it and restores it: it comes back where the user left it.
TEST_P(WindowRestoreTest, AMainWindowParkedPartlyOffTheScreenStaysThereWhenMinimizedAndRestored)
{
    TempDir dir;
    QProcess quillon;
    StartViewer(quillon, desktop, dir, GetParam().language, kUnscaled);
    ASSERT_TRUE(quillon.waitForStarted());
    QString id;
    ASSERT_TRUE(MainWindow(desktop, quillon, area, &id)) << "no main window";
    // The user parks it once it has settled whole on the screen: the keeper lets a window go as soon as
    // it sees it whole, and looks at it again within a tenth of a second of each correction it makes;
    // three reads a fifth of a second apart that find it whole and unmoved outlast that.
    const std::optional<PlacedWindow> opened = Settled(
        desktop, id, [&](const PlacedWindow& w) { return w.viewable && area.contains(w.frame); }, 3);
    ASSERT_TRUE(opened && area.contains(opened->frame)) << "settled whole";
    const QString x = QString::number(area.right() + 1 - area.width() / 4);
    desktop.Run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), id, x,
                                            QString::number(area.top() + 40)});
    const auto viewable = [](const PlacedWindow& w) { return w.viewable; };
    const std::optional<PlacedWindow> parked = Settled(desktop, id, viewable, 3);
    ASSERT_TRUE(parked);
    EXPECT_FALSE(area.contains(parked->frame))
        << "parked partly off the screen at " << text(*parked).toStdString() << " (opened at "
        << text(*opened).toStdString() << ")";

    desktop.Run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), id});
    const std::optional<PlacedWindow> minimized =
        Settled(desktop, id, [](const PlacedWindow& w) { return !w.viewable; });
    ASSERT_TRUE(minimized && !minimized->viewable) << "minimized";
    desktop.Run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    const std::optional<PlacedWindow> restored = Settled(desktop, id, viewable, 3);
    quillon.kill();
    quillon.waitForFinished(5000);
    ASSERT_TRUE(restored && restored->viewable) << "restored";
    std::printf("%s: parked at %s, restored at %s\n", Name(GetParam()).c_str(),
                text(*parked).toUtf8().constData(), text(*restored).toUtf8().constData());
    EXPECT_EQ(text(restored->frame).toStdString(), text(parked->frame).toStdString())
        << "where the user left it";
}

INSTANTIATE_TEST_SUITE_P(Restores, WindowRestoreTest,
                         testing::Values(ScreenCase{"openbox", QSize(1024, 700), CIVLanguage::english},
                                         ScreenCase{"xfwm4", QSize(1024, 700), CIVLanguage::english}),
                         [](const testing::TestParamInfo<ScreenCase>& info) { return Name(info.param); });

}  // namespace
}  // namespace zot::test
