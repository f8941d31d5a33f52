// Open and Save As under a real window manager (run by under_wm.sh on an X screen of its own): opened
// again and again over folders whose entries widen the dialog's columns, by their commands and with the
// listing arriving while the window manager frames the dialog, each one is whole on the screen, read
// from the X server as the window manager has framed and placed it.
#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDebug>
#include <QFileSystemModel>
#include <QScreen>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_dialog.h"
#include "modal_dialogs.h"
#include "platform/string_table.h"
#include "screen_fit.h"
#include "support/frame_fixture.h"
#include "wm/x_server.h"

namespace zot::test {
namespace {

std::filesystem::path Touch(const std::filesystem::path& file, std::uintmax_t size = 4)
{
    std::ofstream(file, std::ios::binary) << "II*";
    std::filesystem::resize_file(file, size);
    return file;
}

const char kLongName[] = "The March letter to the tenants of the river houses.tif";

// A name of 55 characters, wider than the name column of a dialog that has not listed its folder.
void LongName(const std::filesystem::path& folder)
{
    Touch(folder / kLongName);
}

// Scans of 2 to 7 MB (sparse: only their sizes matter); the folder's path is long.
void LargeFiles(const std::filesystem::path& folder)
{
    for (int megabytes = 2; megabytes <= 7; ++megabytes)
        Touch(folder / ("scan" + std::to_string(megabytes) + ".tif"), std::uintmax_t(megabytes) * 1024 * 1024 + 123457);
}

// Hands a shown dialog the listing of its folder at the worst moment: while the window manager takes it
// into its frame and before it places it, at the first event from the X server at which Qt's idea of
// the window's place has left the place it was shown at (the frame's corner, before the frame is
// placed), else at the first event after the reparenting. The listing is that of an empty folder in
// which the 55-character name is selected: it needs a wider name column than the dialog was shown with.
class ListingAtTheWorstMoment : public QAbstractNativeEventFilter {
public:
    explicit ListingAtTheWorstMoment(CIVFileDialog& dialog) : dialog_(dialog)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ListingAtTheWorstMoment() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    // Where the dialog is shown, before the window manager has it.
    void Shown() { shown_at_ = dialog_.windowHandle()->geometry().topLeft(); }
    bool handed_over() const { return handed_over_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || handed_over_ || !shown_at_)
            return false;
        if (reparented_ || dialog_.windowHandle()->geometry().topLeft() != *shown_at_) {
            HandOver();
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        reparented_ = (event->response_type & 0x7f) == XCB_REPARENT_NOTIFY &&
                      reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == dialog_.winId();
        return false;
    }

private:
    void HandOver()
    {
        handed_over_ = true;
        auto* files = dialog_.findChild<QFileSystemModel*>();
        emit dialog_.currentChanged(dialog_.directory().filePath(QString::fromUtf8(kLongName)));
        emit files->directoryLoaded(files->rootPath());
        QCoreApplication::sendPostedEvents(&dialog_, QEvent::MetaCall);
    }

    CIVFileDialog& dialog_;
    std::optional<QPoint> shown_at_;
    bool reparented_ = false;
    bool handed_over_ = false;
};

struct PlacingRow {
    const char* name;
    bool open_dialog;
    CIVLanguage language;
    // Makes the entries of the folder the dialog opens in, beside the document "a.tif"; none: the
    // dialog opens in an empty folder and gets its listing at the worst moment.
    void (*fill)(const std::filesystem::path& folder);
};

// Names longer than a 1024-pixel screen is wide: the dialog widens as far as the screen lets it.
void NamesWiderThanTheScreen(const std::filesystem::path& folder)
{
    Touch(folder / "The March letter to the tenants of the river houses about the repairs to the north stairs "
                   "and the roof over the laundry.tif");
    Touch(folder / "The April notice about the repairs to the north stairs.tif");
}

const PlacingRow kRows[] = {
    {"Open, English, a long name", true, CIVLanguage::english, LongName},
    {"Open, English, names wider than the screen", true, CIVLanguage::english, NamesWiderThanTheScreen},
    {"Save As, Japanese, large files", false, CIVLanguage::japanese, LargeFiles},
    {"Open, Japanese, listed at the worst moment", true, CIVLanguage::japanese, nullptr},
    {"Save As, English, listed at the worst moment", false, CIVLanguage::english, nullptr},
};

constexpr int kOpenings = 20;

class DialogPlacementTest : public FrameTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.connected()) << "no X server at DISPLAY";
        ASSERT_TRUE(spin_until([&] { return x.HasWindowManager(); })) << "no window manager on the display";
    }

    // Runs the dialog of `row` by its command, over the document's folder, and returns its frame where
    // the window manager has it once the folder is listed in it; empty when it did not come up.
    QRect OpenByCommand(const PlacingRow& row)
    {
        QRect placed;
        bool ran = false;
        WhenModalUp<CIVFileDialog>(
            [&](CIVFileDialog& dialog) {
                const auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
                placed = Placed(dialog, [&] { return details->model()->rowCount(details->rootIndex()) > 1; });
            },
            &ran);
        frame()->commands().Execute(row.open_dialog ? ID_FILE_OPEN : ID_FILE_SAVE_AS);
        return placed;
    }

    // Shows the dialog of `row` over the window in the empty folder `folder`, hands it its listing at the
    // worst moment, and returns its frame where the window manager has it then; empty when the moment
    // did not come or the listing did not widen a dialog shown narrower than the screen lets it be (on a
    // small screen it opens as wide as that).
    QRect OpenListedAtTheWorstMoment(const PlacingRow& row, const std::filesystem::path& folder)
    {
        const QString name = QString::fromStdString((folder / "a.tif").string());
        CIVFileDialog dialog(row.open_dialog, row.open_dialog ? QString() : name, library.exports(), &prompter,
                             frame());
        dialog.setDirectory(QString::fromStdString(folder.string()));
        // The window exists before it is shown, so that its events can be told from the others.
        dialog.winId();
        ListingAtTheWorstMoment listing(dialog);
        const int room = IVRoomOnScreen(&dialog).width();
        dialog.open();
        listing.Shown();
        const int shown_width = dialog.width();
        const bool could_widen = shown_width < room;
        const QRect placed = Placed(dialog, [&] { return listing.handed_over(); });
        EXPECT_TRUE(listing.handed_over()) << "the window manager reparented the dialog";
        const bool widened = dialog.width() > shown_width;
        if (could_widen) {
            EXPECT_TRUE(widened) << "widened for the listing, from " << shown_width << " in a room of "
                                 << room;
        }
        dialog.reject();
        return widened || !could_widen ? placed : QRect();
    }

    // The dialog's frame once it is listed and the window manager has carried out every resize and
    // move asked of it: the X server has the window at the size Qt last asked for (in device pixels, Qt's
    // scaled pixels times the device pixel ratio, within a pixel either way), and the window and its
    // frame stay put across a round of the event loop, in which a correction would be asked for.
    QRect Placed(const CIVFileDialog& dialog, const std::function<bool()>& listed)
    {
        if (!spin_until([&] { return dialog.windowHandle()->isExposed() && listed(); }))
            return QRect();
        const auto id = xcb_window_t(dialog.winId());
        QRect frame;
        QRect client;
        const bool settled = spin_until([&] {
            const QRect frame_now = x.Frame(id);
            const QRect client_now = x.Client(id);
            const QSizeF asked = QSizeF(dialog.size()) * dialog.windowHandle()->devicePixelRatio();
            const bool as_asked = std::abs(client_now.width() - asked.width()) <= 1 &&
                                  std::abs(client_now.height() - asked.height()) <= 1;
            const bool still = as_asked && client_now == client && frame_now == frame;
            frame = frame_now;
            client = client_now;
            return still;
        });
        EXPECT_TRUE(settled) << "the window at " << QDebug::toString(client).toStdString()
                             << " on the X server, sized " << QDebug::toString(dialog.size()).toStdString();
        return settled ? frame : QRect();
    }

    XServer x;
};

// Each dialog is opened 20 times in each language over a folder whose entries widen its columns (a long
// file name; names longer than the screen is wide; large files under a long path), by its command, and
// 20 times with the listing arriving at the worst moment; every time it lies whole on the screen's work
// area, frame included.
TEST_F(DialogPlacementTest, OpenAndSaveAsOpenWholeOnTheScreenOverFoldersThatWidenThem)
{
    const std::filesystem::path base =
        dir.path() / "Scanned letters of the tenants' association" / "2024 spring and summer correspondence";
    for (const PlacingRow& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path folder = base / row.name;
        std::filesystem::create_directories(folder);
        if (row.fill)
            row.fill(folder);
        CIVStringTable::SetLanguage(row.language);
        CIVStringTable::InstallFrameworkTexts();
        // In device pixels, as the X server counts; the main window is sized in Qt's scaled pixels.
        const QRect screen = x.WorkArea();
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        const QSize scaled = (QSizeF(screen.size()) / ratio).toSize();
        Start(QSize(std::min(1000, scaled.width() - 40), std::min(800, scaled.height() - 60)));
        app->set_dialogs(std::make_unique<CIVModalDialogs>(*app));
        dialogs = nullptr;
        if (row.fill) {
            OpenAndShow(Touch(folder / "a.tif").c_str());
            // Open opens in the folder a file dialog showed last.
            QFileDialog().setDirectory(QString::fromStdString(folder.string()));
        } else {
            OpenAndShow("a.tif");
        }
        std::vector<QRect> off_screen;
        QRect last;
        for (int opening = 0; opening < kOpenings; ++opening) {
            const QRect placed = row.fill ? OpenByCommand(row) : OpenListedAtTheWorstMoment(row, folder);
            last = placed;
            ASSERT_FALSE(placed.isEmpty()) << "opening " << opening + 1 << ": the dialog came up and was listed";
            if (!screen.contains(placed))
                off_screen.push_back(placed);
        }
        std::printf("%s: %d of %d openings whole on the work area %s, the last framed at %s\n", row.name,
                    kOpenings - static_cast<int>(off_screen.size()), kOpenings, QDebug::toString(screen).toUtf8().constData(),
                    QDebug::toString(last).toUtf8().constData());
        EXPECT_TRUE(off_screen.empty()) << off_screen.size() << " of " << kOpenings
                                        << " openings not whole on the work area "
                                        << QDebug::toString(screen).toStdString() << ", the first at "
                                        << QDebug::toString(off_screen.empty() ? QRect() : off_screen[0]).toStdString();
        app.reset();
    }
    CIVStringTable::SetLanguage(CIVLanguage::english);
    CIVStringTable::InstallFrameworkTexts();
}

// The user has typed the start of a folder's name into File name, and its completion list is open, when
// the program widens the dialog from two thirds of the width the screen lets it have to all of it, and
// the keeper moves it to keep it whole: the list follows the field, under it (or over it) and as wide,
// or closes.
TEST_F(DialogPlacementTest, TheCompletionListFollowsTheFileNameFieldOrClosesWhenTheDialogWidens)
{
    const std::filesystem::path folder = dir.path() / "correspondence";
    std::filesystem::create_directories(folder / "letters of the tenants");
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    const QSize scaled = (QSizeF(x.WorkArea().size()) / ratio).toSize();
    Start(QSize(std::min(1000, scaled.width() - 40), std::min(800, scaled.height() - 60)));
    app->set_dialogs(std::make_unique<CIVModalDialogs>(*app));
    dialogs = nullptr;
    OpenAndShow(Touch(folder / "a.tif").c_str());
    QFileDialog().setDirectory(QString::fromStdString(folder.string()));
    bool ran = false;
    WhenModalUp<CIVFileDialog>(
        [&](CIVFileDialog& dialog) {
            const auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_FALSE(Placed(dialog, [&] { return details->model()->rowCount(details->rootIndex()) > 1; })
                             .isEmpty());
            // Narrower first where the dialog opened as wide as the screen lets it.
            const int room = IVRoomOnScreen(&dialog).width();
            dialog.resize(std::max(dialog.minimumWidth(), room * 2 / 3), dialog.height());
            ASSERT_FALSE(Placed(dialog, [] { return true; }).isEmpty());
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name && name->completer());
            QWidget* list = name->completer()->popup();
            name->setFocus();
            QTest::keyClicks(name, QStringLiteral("lett"));
            ASSERT_TRUE(spin_until([&] { return list->isVisible(); })) << "the completion list opened";
            const int width = dialog.width();
            dialog.resize(room, dialog.height());
            ASSERT_GT(dialog.width(), width);
            ASSERT_FALSE(Placed(dialog, [] { return true; }).isEmpty());
            ASSERT_TRUE(spin_until([&] { return !CIVScreenKeeper::instance()->Placing(&dialog); }));
            const QRect field(name->mapToGlobal(QPoint(0, 0)), name->size());
            const QRect shown = list->geometry();
            std::printf("the field at %s, the list %s at %s\n", QDebug::toString(field).toUtf8().constData(),
                        list->isVisible() ? "open" : "closed", QDebug::toString(shown).toUtf8().constData());
            if (!list->isVisible())
                return;
            EXPECT_EQ(shown.left(), field.left()) << "beside the field";
            EXPECT_EQ(shown.width(), field.width()) << "as wide as the field";
            EXPECT_TRUE(shown.top() == field.bottom() - 1 || shown.bottom() == field.top() - 1)
                << "under or over the field";
        },
        &ran);
    frame()->commands().Execute(ID_FILE_OPEN);
    EXPECT_TRUE(ran) << "Open did not come up";
}

}  // namespace
}  // namespace zot::test
