// Saving over the real libzot.so after the open file was deleted, replaced, written over or only
// touched on disk: Ctrl+S names a change, writes nothing and offers Save As, which writes the pages that
// were opened; the close prompt's Save As under the file's own name writes them there. A file written
// over at its own size with its old time put back is named as changed too, not by the library's refusal. A file whose
// time changed but whose bytes did not is no changed file: it saves in place and under a new name as
// an untouched one does. Pages are read back with libtiff's tiffinfo.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "image_viewer_app.h"
#include "image_viewer_view.h"
#include "main_frame.h"
#include "platform/file_system.h"
#include "platform/library_binding.h"
#include "platform/string_table.h"
#include "support/end_to_end.h"
#include "support/frame_fixture.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "view_commands.h"

namespace zot::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What happens to the open file on disk before the user saves.
enum class Change {
    deleted,
    replaced_by_other,
    replaced_by_same_bytes,
    written_over,
    written_over_same_size,
    written_over_other_file_old_time,
    written_over_same_bytes,
    touched,
    unchanged
};

const char* name_of(Change change)
{
    switch (change) {
    case Change::deleted: return "deleted";
    case Change::replaced_by_other: return "replaced by another file";
    case Change::replaced_by_same_bytes: return "replaced by a new file of the same bytes";
    case Change::written_over: return "written over in place by another file";
    case Change::written_over_same_size: return "written over in place, one byte other, same size";
    case Change::written_over_other_file_old_time:
        return "written over in place by another file at the same size, its old time put back";
    case Change::written_over_same_bytes: return "written over in place with its own bytes";
    case Change::touched: return "touched";
    case Change::unchanged: return "unchanged";
    }
    return "";
}

// What a save in place (Ctrl+S) does after a change: saves at once; names the change and offers Save
// As, which writes the opened pages that the library still reads; or names it and writes nothing, as
// the opened pages are no longer in the file.
enum class Outcome { saved, offers_save_as, refused };

struct ChangeRow {
    Change change;
    Outcome outcome;
};

const ChangeRow kChangeRows[] = {
    {Change::deleted, Outcome::offers_save_as},
    {Change::replaced_by_other, Outcome::offers_save_as},
    {Change::replaced_by_same_bytes, Outcome::offers_save_as},
    {Change::written_over, Outcome::refused},
    {Change::written_over_same_size, Outcome::refused},
    {Change::written_over_other_file_old_time, Outcome::refused},
    {Change::written_over_same_bytes, Outcome::saved},
    {Change::touched, Outcome::saved},
    {Change::unchanged, Outcome::saved},
};

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The first directory of a TIFF file as libtiff's tiffinfo prints it.
QString first_page(const std::string& path)
{
    QProcess tiffinfo;
    tiffinfo.start(QStringLiteral("tiffinfo"), {QString::fromStdString(path)});
    if (!tiffinfo.waitForFinished(10000))
        return QString();
    const QString info = QString::fromUtf8(tiffinfo.readAllStandardOutput());
    return info.section(QStringLiteral("TIFF Directory at offset"), 1, 1);
}

// The opened file's page 1 (240 pixels wide) turned right: Orientation 6.
void ExpectOpenedPagesTurned(const std::string& path)
{
    const QString page = first_page(path);
    EXPECT_TRUE(page.contains(QStringLiteral("Image Width: 240 "))) << path << "\n" << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("row 0 rhs, col 0 top"))) << path << "\n" << page.toStdString();
}

class ChangedFileSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(CIVBindLibrary(ZOT_LIBRARY_PATH, &exports_, &problem)) << problem;
        opened_bytes_ = Make(THREE_PAGE_MAKER, "three.tif", true);
        other_bytes_ = Make(SAMPLE_MAKER, "sample.tif", false);
        ASSERT_FALSE(opened_bytes_.empty());
        ASSERT_NE(opened_bytes_, other_bytes_);
        // A readable 2-page file, padded to the opened file's size: the library refuses to save it as
        // the 3 pages that were opened.
        const QString two_pages = QString::fromStdString((dir_.path() / "two.tif").string());
        ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral(GRAY_PAGES_MAKER), two_pages,
                                                                         QStringLiteral("2"), QStringLiteral("100")}),
                  0);
        same_size_bytes_ = read(two_pages.toStdString());
        ASSERT_LT(same_size_bytes_.size(), opened_bytes_.size());
        same_size_bytes_.resize(opened_bytes_.size(), '\0');
    }
    void TearDown() override { Stop(); }

    std::string Make(const char* maker, const char* name, bool python)
    {
        const QString path = QString::fromStdString((dir_.path() / name).string());
        const int status = python
                               ? QProcess::execute(QStringLiteral("/usr/bin/python3"), {QString(maker), path})
                               : QProcess::execute(QString(maker), {path});
        EXPECT_EQ(status, 0) << maker;
        return read(path.toStdString());
    }

    // The viewer with `file` open (a copy of the 3-page file) and its page 1 turned right.
    void StartWithTurnedPage(const std::string& file)
    {
        write(file, opened_bytes_);
        app_ = std::make_unique<CImageViewerApp>(&exports_, QString(), &prompter_, ProfilePathsIn(dir_));
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs_ = scripted.get();
        app_->set_dialogs(std::move(scripted));
        ASSERT_TRUE(app_->InitInstance({}));
        frame()->resize(800, 600);
        frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
        ASSERT_TRUE(app_->OpenDocumentFile(QString::fromStdString(file)));
        QAction* rotate = frame()->commands().action(ID_ROTATE_RIGHT);
        ASSERT_TRUE(spin_until([&] { return rotate->isEnabled(); }));
        rotate->trigger();
        ASSERT_TRUE(spin_until([&] { return document()->rotations_unsaved(); }));
        ASSERT_EQ(document()->rotation(1), 90u);
        spin(50);
        prompter_.shown.clear();
    }

    void Stop()
    {
        if (app_ && app_->main_frame()) {
            prompter_.answer = CIVAnswer::no;
            app_->main_frame()->close();
        }
        app_.reset();
    }

    // Does to `file` what `change` says. A write in place, and a touch, move the file's time on by a
    // few seconds, so that the change is seen whatever the clock's grain.
    void Apply(Change change, const std::string& file)
    {
        const std::string fresh = file + ".new";
        const fs::file_time_type opened_time = fs::exists(file) ? fs::last_write_time(file) : fs::file_time_type();
        std::string same_size = opened_bytes_;
        same_size.back() = static_cast<char>(same_size.back() ^ 0x5A);
        switch (change) {
        case Change::deleted: ASSERT_EQ(std::remove(file.c_str()), 0); break;
        case Change::replaced_by_other:
        case Change::replaced_by_same_bytes:
            write(fresh, change == Change::replaced_by_other ? other_bytes_ : opened_bytes_);
            fs::rename(fresh, file);
            break;
        case Change::written_over: write(file, other_bytes_); break;
        case Change::written_over_same_size: write(file, same_size); break;
        case Change::written_over_same_bytes: write(file, opened_bytes_); break;
        case Change::written_over_other_file_old_time:
            write(file, same_size_bytes_);
            fs::last_write_time(file, opened_time);
            break;
        case Change::touched: break;
        case Change::unchanged: return;
        }
        if (change == Change::written_over_same_size || change == Change::written_over_same_bytes ||
            change == Change::touched)
            fs::last_write_time(file, opened_time + 5s);
    }

    // The message shown for `change`: the missing file's or the changed file's, with the question
    // whose Yes runs Save As where the opened pages can still be saved.
    static QString MessageFor(const ChangeRow& row)
    {
        if (row.outcome == Outcome::refused)
            return CIVStringTable::Load(1303);
        const QString statement = CIVStringTable::Load(row.change == Change::deleted ? 1001 : 1303);
        return statement + u'\n' + CIVStringTable::Load(1020);
    }

    // Runs `check` once per row of the change table, on a viewer with `file` open, its page 1 turned
    // and the row's change done to it; fails when no row was checked.
    void ForEachChange(const std::function<void(const ChangeRow& row, const std::string& file)>& check)
    {
        int checked = 0;
        for (const ChangeRow& row : kChangeRows) {
            SCOPED_TRACE(name_of(row.change));
            const std::string file = (dir_.path() / "a.tif").string();
            StartWithTurnedPage(file);
            Apply(row.change, file);
            check(row, file);
            Stop();
            ++checked;
        }
        EXPECT_EQ(checked, static_cast<int>(std::size(kChangeRows)));
    }

    // The messages shown, one after another.
    std::string Shown() const { return prompter_.shown.join(u'|').toStdString(); }

    void PressCtrlS() { QTest::keyClick(frame()->image_view(), Qt::Key_S, Qt::ControlModifier); }

    CMainFrame* frame() { return app_->main_frame(); }
    CImageViewerDoc* document() { return app_->document(); }

    TempDir dir_;
    CIVExports exports_;
    ScriptedPrompter prompter_;
    ScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<CImageViewerApp> app_;
    std::string opened_bytes_;
    std::string other_bytes_;
    std::string same_size_bytes_;
};

// Ctrl+S after a change: the cause is named and nothing is written to the path; No, and Yes with the
// Save As dialog cancelled, keep the rotations unsaved; Yes with a new name saves the opened pages
// there. After no change, or one of time alone, the file is saved in place at once without a message.
TEST_F(ChangedFileSave, CtrlSSavesAnUnchangedFileAndNamesARealChange)
{
    ForEachChange([&](const ChangeRow& row, const std::string& file) {
        if (row.outcome == Outcome::saved) {
            PressCtrlS();
            EXPECT_EQ(Shown(), "");
            EXPECT_FALSE(document()->rotations_unsaved());
            EXPECT_EQ(document()->path().toStdString(), file);
            ExpectOpenedPagesTurned(file);
            return;
        }
        const bool there = CIVFileExists(file);
        const std::string on_disk = read(file);
        const bool offers_save_as = row.outcome == Outcome::offers_save_as;
        const std::string saved = (dir_.path() / "saved.tif").string();
        std::remove(saved.c_str());

        prompter_.answer = CIVAnswer::no;
        PressCtrlS();
        prompter_.answer = CIVAnswer::yes;
        dialogs_->save_as_name.clear();
        PressCtrlS();
        EXPECT_EQ(Shown(), (QStringList{MessageFor(row), MessageFor(row)}.join(u'|').toStdString()));
        EXPECT_EQ(dialogs_->opened.count(QStringLiteral("SaveAs")), offers_save_as ? 1 : 0);
        EXPECT_TRUE(document()->rotations_unsaved());
        EXPECT_EQ(document()->rotation(1), 90u);

        dialogs_->save_as_name = QString::fromStdString(saved);
        PressCtrlS();
        EXPECT_EQ(CIVFileExists(file), there) << "nothing written to the path";
        EXPECT_EQ(read(file), on_disk);
        if (offers_save_as) {
            EXPECT_FALSE(document()->rotations_unsaved());
            EXPECT_EQ(document()->path().toStdString(), saved);
            ExpectOpenedPagesTurned(saved);
        } else {
            EXPECT_TRUE(document()->rotations_unsaved());
            EXPECT_FALSE(CIVFileExists(saved));
        }
    });
}

// Save As to a new name after a change: the opened pages are written there, without a message, as
// long as the library still reads them; a file written over in place has none left, and nothing is
// written.
TEST_F(ChangedFileSave, SaveAsToANewNameWritesTheOpenedPagesUnlessTheFileWasWrittenOver)
{
    ForEachChange([&](const ChangeRow& row, const std::string&) {
        const std::string saved = (dir_.path() / "saved.tif").string();
        std::remove(saved.c_str());
        dialogs_->save_as_name = QString::fromStdString(saved);
        frame()->commands().Execute(ID_FILE_SAVE_AS);
        if (row.outcome == Outcome::refused) {
            EXPECT_EQ(Shown(), CIVStringTable::Load(1303).toStdString());
            EXPECT_TRUE(document()->rotations_unsaved());
            EXPECT_FALSE(CIVFileExists(saved));
        } else {
            EXPECT_EQ(Shown(), "");
            EXPECT_FALSE(document()->rotations_unsaved());
            EXPECT_EQ(document()->path().toStdString(), saved);
            ExpectOpenedPagesTurned(saved);
        }
    });
}

// Closing with unsaved rotations, Yes, and the Save As dialog's suggested name (the file's own): the
// opened pages are written under that name whether the file there went, is another file now or was
// only touched; a file written over in place has no opened pages left to save, and the window stays
// open.
TEST_F(ChangedFileSave, ClosePromptSavesTheOpenedPagesUnderTheFilesOwnName)
{
    ForEachChange([&](const ChangeRow& row, const std::string& file) {
        const std::string on_disk = read(file);
        prompter_.answer = CIVAnswer::yes;
        dialogs_->save_as_name = document()->path();
        const bool closed = frame()->close();
        if (row.outcome == Outcome::refused) {
            EXPECT_FALSE(closed);
            EXPECT_EQ(Shown(), (QStringList{CIVStringTable::Load(1200), MessageFor(row)}.join(u'|').toStdString()));
            EXPECT_TRUE(document()->rotations_unsaved());
            EXPECT_EQ(read(file), on_disk);
        } else {
            EXPECT_TRUE(closed);
            EXPECT_EQ(Shown(), CIVStringTable::Load(1200).toStdString());
            ExpectOpenedPagesTurned(file);
        }
    });
}

}  // namespace
}  // namespace zot::test
