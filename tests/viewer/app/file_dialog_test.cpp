// The Open dialog's preview (fitted into its area without a lower limit, rendered once per selection,
// again after the box is switched off and on, a message for what cannot be previewed, its engine
// thrown away each time), the Save As dialog's name check on the way to accepting, and the dialog's
// place when its columns widen it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDebug>
#include <QFileSystemModel>
#include <QAbstractFileIconProvider>
#include <QLabel>
#include <QMimeDatabase>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>

#include <chrono>
#include <filesystem>

#include "file_dialog.h"
#include "preview_renderer.h"
#include "screen_fit.h"
#include "support/fake_library.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "special_files.h"
#include "watchdog.h"

namespace zot::test {
namespace {

class FileDialogTest : public ::testing::Test {
protected:
    // Selects `path` as the user would and waits for the preview it brings, if any.
    bool Select(CIVFileDialog& dialog, const std::string& path, bool expect_preview)
    {
        QSignalSpy shown(&dialog, &CIVFileDialog::previewShown);
        emit dialog.currentChanged(QString::fromStdString(path));
        if (!expect_preview) {
            spin(50);
            return shown.isEmpty();
        }
        return spin_until([&] { return !shown.isEmpty(); });
    }
    // The calls each preview makes: open, page image, close.
    std::vector<uint32_t> CallKinds()
    {
        std::vector<uint32_t> kinds;
        for (const FakeCall& call : library.calls())
            kinds.push_back(call.kind);
        return kinds;
    }

    TempDir dir;
    FakeLibrary library;
    ScriptedPrompter prompter;
    // The application's keeper of windows on the screen, which the dialogs rely on.
    CIVScreenKeeper keeper;
};

TEST_F(FileDialogTest, PreviewFitsPage1IntoTheAreaBelowATenth)
{
    library.page_width = 6000;
    library.page_height = 4000;
    library.x_resolution = library.y_resolution = 300;
    CIVFileDialog dialog(true, QString(), library.exports(), &prompter);
    EXPECT_FALSE(dialog.preview_box()->isChecked()) << "off when the dialog opens";
    const std::string file = dir.file("wide.tif");
    ASSERT_TRUE(Select(dialog, file, false)) << "nothing is rendered while the box is off";
    EXPECT_TRUE(library.calls().empty());

    // The preview is rendered away from the user-interface thread: with the library held, checking
    // the box returns and the dialog's events go on.
    library.Hold();
    QSignalSpy shown(&dialog, &CIVFileDialog::previewShown);
    dialog.preview_box()->setChecked(true);
    ASSERT_TRUE(library.WaitEntered(1));
    spin(20);
    EXPECT_TRUE(shown.isEmpty());
    library.ReleaseAll();
    ASSERT_TRUE(spin_until([&] { return !shown.isEmpty(); }));
    ASSERT_FALSE(dialog.picture()->pixmap().isNull());
    EXPECT_EQ(dialog.picture()->pixmap().size(), QSize(150, 100)) << "6000 x 4000 in 150 x 150";
    EXPECT_TRUE(dialog.message()->isHidden());
    const std::vector<FakeCall> calls = library.calls();
    ASSERT_EQ(CallKinds(), (std::vector<uint32_t>{CIVREQ_OPEN, CIVREQ_PAGE_IMAGE, CIVREQ_CLOSE}));
    EXPECT_EQ(calls[1].page, 1u);
    EXPECT_EQ(library.live_images(), 0);
}

TEST_F(FileDialogTest, EachSelectionIsRenderedOnceAndAgainAfterTheBoxIsSwitchedBackOn)
{
    CIVFileDialog dialog(true, QString(), library.exports(), &prompter);
    dialog.preview_box()->setChecked(true);
    const std::string first = dir.file("a.tif");
    const std::string second = dir.file("b.tif");
    ASSERT_TRUE(Select(dialog, first, true));
    ASSERT_TRUE(Select(dialog, first, false)) << "the same file is not rendered twice";
    ASSERT_TRUE(Select(dialog, second, true));
    EXPECT_EQ(dialog.renderer()->rendered_count(), 2);

    dialog.preview_box()->setChecked(false);
    EXPECT_TRUE(dialog.picture()->pixmap().isNull());
    EXPECT_TRUE(dialog.previewed_path.isEmpty());
    QSignalSpy shown(&dialog, &CIVFileDialog::previewShown);
    dialog.preview_box()->setChecked(true);
    ASSERT_TRUE(spin_until([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(dialog.renderer()->rendered_count(), 3);
    EXPECT_EQ(dialog.previewed_path, QString::fromStdString(second));
}

TEST_F(FileDialogTest, WhatCannotBeOpenedShowsTheMessageInsteadOfAPicture)
{
    CIVFileDialog dialog(true, QString(), library.exports(), &prompter);
    dialog.preview_box()->setChecked(true);
    ASSERT_TRUE(Select(dialog, dir.file("good.tif"), true));
    ASSERT_FALSE(dialog.picture()->pixmap().isNull());
    library.open_result = ZOTIF_UNKNOWN_FORMAT;
    ASSERT_TRUE(Select(dialog, dir.file("notes.txt", "plain text"), true));
    EXPECT_TRUE(dialog.picture()->pixmap().isNull());
    EXPECT_FALSE(dialog.message()->isHidden());
    EXPECT_EQ(dialog.message()->text(), QStringLiteral("Cannot preview the image."));
    EXPECT_TRUE(prompter.shown.isEmpty()) << "no message box: the dialog goes on";
    EXPECT_EQ(library.live_images(), 0);
}

TEST_F(FileDialogTest, APipeSocketOrDeviceIsRefusedAtOnceWithoutReachingTheLibrary)
{
    SpecialFiles special;
    ASSERT_TRUE(special.complete());
    CIVFileDialog dialog(true, QString(), library.exports(), &prompter);
    dialog.preview_box()->setChecked(true);
    for (const auto& entry : special.entries()) {
        SCOPED_TRACE(entry.what);
        Watchdog watchdog(std::chrono::seconds(10), "previewing " + entry.path);
        QSignalSpy shown(&dialog, &CIVFileDialog::previewShown);
        emit dialog.currentChanged(QString::fromStdString(entry.path));
        if (entry.what == "folder") {
            EXPECT_TRUE(shown.isEmpty()) << "a folder is somewhere to go, not a selection";
            continue;
        }
        EXPECT_EQ(shown.count(), 1) << "said before the selection returns";
        EXPECT_TRUE(dialog.picture()->pixmap().isNull());
        EXPECT_FALSE(dialog.message()->isHidden());
        EXPECT_EQ(dialog.message()->text(), QStringLiteral("Cannot preview the image."));
    }
    EXPECT_TRUE(library.calls().empty());
    EXPECT_EQ(dialog.renderer()->rendered_count(), 0);
}

TEST_F(FileDialogTest, SaveAsKeepsTheDialogOpenForARefusedName)
{
    CIVFileDialog dialog(false, QString::fromStdString((dir.path() / "scan.tif").string()), library.exports(), &prompter);
    dialog.selectFile(QString::fromStdString((dir.path() / "a;b.tif").string()));
    dialog.accept();
    EXPECT_EQ(dialog.result(), 0) << "not accepted";
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0], QString::fromStdString((dir.path() / "a;b.tif").string()) +
                                     QStringLiteral("\nThe above-mentioned file name is invalid."));

    dialog.selectFile(QString::fromStdString((dir.path() / "a b").string()));
    dialog.accept();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialog.selectedFiles(), QStringList{QString::fromStdString((dir.path() / "a b.tif").string())})
        << "the default extension is added";
    EXPECT_EQ(prompter.shown.size(), 1);
}

struct PlacingRow {
    const char* name;
    // Whether the columns widen the dialog before the window manager places it (which it does from the
    // size it was shown at), or after.
    bool widened_first;
    // Where the window manager puts the frame: against the screen's right edge, or near its top left.
    bool at_right_edge;
};

const PlacingRow kPlacingRows[] = {
    {"widened before it is placed, room beside it", true, false},
    {"widened after it is placed, room beside it", false, false},
    {"widened before it is placed, against the right edge", true, true},
    {"widened after it is placed, against the right edge", false, true},
};

// Wherever the window manager places the dialog, widening it for its columns leaves it there, unless it
// would then leave the screen: then it moves just far enough to be wholly on it. Until the window
// manager has placed the dialog, its place is not yet known: a widening before that is checked against
// the place it is given.
TEST_F(FileDialogTest, WidenedForItsColumnsTheDialogStaysWhereThePlacingPutItAndOnTheScreen)
{
    const std::filesystem::path folder = dir.path() / "empty";
    std::filesystem::create_directories(folder);
    for (const PlacingRow& row : kPlacingRows) {
        SCOPED_TRACE(row.name);
        CIVFileDialog dialog(false, QString::fromStdString((folder / "a.tif").string()), library.exports(), &prompter);
        auto* files = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(files, nullptr);
        // The folder is listed before the dialog is shown, so that only the widening below fits it.
        QSignalSpy listed(files, &QFileSystemModel::directoryLoaded);
        ASSERT_TRUE(spin_until([&] { return !listed.isEmpty(); }));
        // Shown, and placed by Qt; the window system has not yet handled it.
        dialog.show();
        const QRect screen = dialog.screen()->availableGeometry();
        const int shown_width = dialog.frameGeometry().width();
        const QPoint place = row.at_right_edge ? QPoint(screen.left() + screen.width() - shown_width, screen.top() + 30)
                                               : screen.topLeft() + QPoint(20, 30);
        // A longer name to save under needs a wider name column: the folder lists nothing, so the
        // name is what the column is fitted to when the listing is done.
        const QString longer_name =
            QString::fromStdString((folder / "The March letter to the tenants by the river.tif").string());
        const auto widen = [&] {
            emit dialog.currentChanged(longer_name);
            emit files->directoryLoaded(QString::fromStdString(folder.string()));
            QCoreApplication::sendPostedEvents(&dialog, QEvent::MetaCall);
        };
        if (row.widened_first)
            widen();
        dialog.windowHandle()->setFramePosition(place);
        spin(50);
        if (!row.widened_first) {
            widen();
            spin(50);
        }
        const QRect frame = dialog.frameGeometry();
        ASSERT_GT(frame.width(), shown_width) << "widened for the name";
        EXPECT_TRUE(screen.contains(frame)) << QDebug::toString(frame).toStdString() << " on a screen of "
                                            << QDebug::toString(screen).toStdString();
        EXPECT_EQ(frame.topLeft(), row.at_right_edge ? QPoint(screen.left() + screen.width() - frame.width(), place.y())
                                                     : place)
            << QDebug::toString(frame).toStdString();
    }
}

// The icons and types of the listed files come from their names and from what the listing read of them
// on the file system model's own thread, not from the file system asked again on the user-interface
// thread, once per file as the listing arrives (which on a slow disk or network folder holds the whole
// interface). Told apart here by files listed and then replaced by a folder, a pipe or nothing: each
// is still named as the TIFF file the listing read.
TEST_F(FileDialogTest, ListedFilesAreNamedAndDrawnFromTheListingWithoutAskingTheFileSystemAgain)
{
    const QString tiff = QMimeDatabase().mimeTypeForName(QStringLiteral("image/tiff")).comment();
    for (bool open : {true, false}) {
        CIVFileDialog dialog(open, QString(), library.exports(), &prompter);
        const QAbstractFileIconProvider* icons = dialog.iconProvider();
        ASSERT_NE(icons, nullptr);
        const std::filesystem::path folder = dir.path() / (open ? "open" : "save");
        std::filesystem::create_directories(folder);
        for (const char* replacement : {"folder", "pipe", "nothing"}) {
            SCOPED_TRACE(std::string(open ? "Open, " : "Save As, ") + replacement);
            const std::filesystem::path file = folder / (std::string(replacement) + ".tif");
            dir.file(file.string());
            QFileInfo listed(QString::fromStdString(file.string()));
            listed.stat();
            const QString listed_type = icons->type(listed);
            std::filesystem::remove(file);
            if (std::string(replacement) == "folder") {
                std::filesystem::create_directory(file);
            } else if (std::string(replacement) == "pipe") {
                ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
            }
            EXPECT_EQ(listed_type, tiff);
            EXPECT_EQ(icons->type(listed), tiff) << "not the type of what is there now";
        }
    }
}

}  // namespace
}  // namespace zot::test
