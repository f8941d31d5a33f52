// quillon's window and its print preview on a real X server with a window manager (Xvfb, and openbox
// or icewm, whose task bar takes the foot of the screen): both open whole inside the screen's work
// area, title bar and status bar included, smaller where the screen is smaller and at their own sizes
// where it is large enough. Where the windows are is read from the X server (xwininfo) and the frame
// the window manager draws around them from the extents it publishes (_NET_FRAME_EXTENTS, read with
// xprop), not from what Qt believes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <optional>
#include <ostream>
#include <string>

#include "platform/string_table.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

QString text(const QRect& r)
{
    return QStringLiteral("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// An X server of one screen size, managed by openbox or icewm, ended with the test.
class XDesktop {
public:
    ~XDesktop()
    {
        for (QProcess* process : {&window_manager_, &server_}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

    // Starts the server and the window manager `wm`; an empty string when both run, else what failed.
    QString Start(QSize screen, const QString& wm)
    {
        for (const QString& tool : {QStringLiteral("Xvfb"), wm, QStringLiteral("xdotool"), QStringLiteral("xwininfo"),
                                    QStringLiteral("xprop")})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/install installs it)").arg(tool);
        // The server picks a free display and writes its number to its standard output.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        for (int waited = 0; !server_.canReadLine() && waited < 20000; waited += 100)
            server_.waitForReadyRead(100);
        const QString number = QString::fromLatin1(server_.readLine()).trimmed();
        if (number.isEmpty())
            return QStringLiteral("Xvfb did not start");
        display_ = u':' + number;
        QProcessEnvironment environment = Environment();
        // A home of its own, so that no user's preferences change the frames or the task bar.
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home_.path().string()));
        window_manager_.setProcessEnvironment(environment);
        window_manager_.start(wm, wm == QStringLiteral("openbox") ? QStringList{QStringLiteral("--sm-disable")}
                                                                   : QStringList{});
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
};

// The window `id` once the window manager has framed it and it has stopped moving whole inside `area`,
// or, when it does not come to lie whole there within ten seconds (quillon moves a window whose frame
// the window manager put off the work area once it sees where it is, which a busy machine may delay),
// where it was last seen.
std::optional<PlacedWindow> Placed(const XDesktop& desktop, const QString& id, const QRect& area)
{
    const auto read = [&]() -> std::optional<PlacedWindow> {
        const QString info = desktop.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        const QString extents = desktop.Run(QStringLiteral("xprop"), {QStringLiteral("-id"), id,
                                                                      QStringLiteral("_NET_FRAME_EXTENTS")});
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
        const QMargins frame(e.captured(1).toInt(), e.captured(3).toInt(), e.captured(2).toInt(), e.captured(4).toInt());
        return PlacedWindow{client, client.marginsAdded(frame)};
    };
    std::optional<PlacedWindow> last;
    for (int waited = 0; waited < 10000; waited += 200) {
        const std::optional<PlacedWindow> now = read();
        if (now && last && now->frame == last->frame && now->client == last->client && area.contains(now->frame))
            return now;
        last = now;
        QThread::msleep(200);
    }
    return last;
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

struct ScreenCase {
    const char* wm;
    QSize screen;
    CIVLanguage language;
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

class ScreenFitTest : public ::testing::TestWithParam<ScreenCase> {
protected:
    void TearDown() override { CIVStringTable::SetLanguage(CIVLanguage::english); }
};

// The main window prefers 1000 x 800, the print preview 560 x 720: on the small screen neither fits
// whole with its frame, on the large one both do.
TEST_P(ScreenFitTest, WindowAndPrintPreviewOpenWholeInsideTheScreensAvailableArea)
{
    const ScreenCase& c = GetParam();
    const bool japanese = c.language == CIVLanguage::japanese;
    CIVStringTable::SetLanguage(c.language);
    XDesktop desktop;
    const QString problem = desktop.Start(c.screen, QLatin1String(c.wm));
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const QRect area = desktop.WorkArea();
    ASSERT_FALSE(area.isEmpty());

    TempDir dir;
    QProcess quillon;
    QProcessEnvironment environment = desktop.Environment();
    environment.insert(QStringLiteral("QUILLON_LIBRARY"), QStringLiteral(FAKE_ZOT_PATH));
    environment.insert(QStringLiteral("QUILLON_PRINT_TO_PDF"), QString::fromStdString((dir.path() / "out.pdf").string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir.path() / "config").string()));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), QString::fromStdString((dir.path() / "system").string()));
    quillon.setProcessEnvironment(environment);
    quillon.start(QStringLiteral(QUILLON_PATH), {japanese ? QStringLiteral("--lang=ja") : QStringLiteral("--lang=en"),
                                                 QString::fromStdString(dir.file("a.tif"))});
    ASSERT_TRUE(quillon.waitForStarted());
    struct Shown {
        const char* name;
        QSize preferred;
        std::optional<PlacedWindow> placed;
    };
    QString main_id;
    Shown main_window{"the main window", QSize(1000, 800),
                      WaitForWindow(desktop, quillon.processId(),
                                    QStringLiteral("a.tif - ") + CIVStringTable::Load(10001), area, &main_id)};
    ASSERT_TRUE(main_window.placed) << "no main window";
    // File > Print Preview, from the keyboard (the same keys in both languages), once the menu is up.
    desktop.Run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), main_id});
    const qsizetype windows = desktop.Windows(quillon.processId()).size();
    desktop.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+f")});
    for (int waited = 0; desktop.Windows(quillon.processId()).size() == windows && waited < 10000; waited += 100)
        QThread::msleep(100);
    desktop.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("v")});
    QString preview_id;
    Shown preview{"the print preview", QSize(560, 720),
                  WaitForWindow(desktop, quillon.processId(), CIVStringTable::Load(57609).section(u'\n', 1), area,
                                &preview_id)};
    quillon.kill();
    quillon.waitForFinished(5000);
    ASSERT_TRUE(preview.placed) << "no print preview";

    for (const Shown& shown : {main_window, preview}) {
        SCOPED_TRACE(testing::Message() << shown.name << " at " << text(shown.placed->client).toStdString()
                                        << ", framed " << text(shown.placed->frame).toStdString() << ", work area "
                                        << text(area).toStdString());
        EXPECT_TRUE(area.contains(shown.placed->frame)) << "not whole on the screen";
        // A side that fits with its frame keeps its size; one that does not is shrunk to fit, by no
        // more than a title bar's height beyond the frame.
        const QSize client = shown.placed->client.size();
        const QSize frame = shown.placed->frame.size() - client;
        for (bool width : {true, false}) {
            const int preferred = width ? shown.preferred.width() : shown.preferred.height();
            const int room = width ? area.width() - frame.width() : area.height() - frame.height();
            const int got = width ? client.width() : client.height();
            if (preferred <= room)
                EXPECT_EQ(got, preferred) << (width ? "width" : "height");
            else
                EXPECT_GE(got, room - 40) << (width ? "width" : "height");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenFitTest,
                         testing::Values(ScreenCase{"openbox", QSize(1024, 700), CIVLanguage::english},
                                         ScreenCase{"openbox", QSize(1024, 700), CIVLanguage::japanese},
                                         ScreenCase{"openbox", QSize(1600, 1000), CIVLanguage::english},
                                         ScreenCase{"icewm", QSize(1024, 700), CIVLanguage::english},
                                         ScreenCase{"icewm", QSize(1024, 700), CIVLanguage::japanese},
                                         ScreenCase{"icewm", QSize(1600, 1000), CIVLanguage::english}),
                         [](const testing::TestParamInfo<ScreenCase>& info) { return Name(info.param); });

}  // namespace
}  // namespace zot::test
