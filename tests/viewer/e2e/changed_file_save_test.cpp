// Saving over the real libzot.so after the open file was deleted, replaced or written over on disk:
// Ctrl+S names the cause, writes nothing and offers Save As, which writes the pages that were opened;
// the close prompt's Save As under the file's own name writes them there. Pages are read back with
// libtiff's tiffinfo.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// What happens to the open file on disk before the user saves.
enum class Change { deleted, replaced_by_other, replaced_by_same_bytes, written_over, unchanged };

const char* name_of(Change change)
{
    switch (change) {
    case Change::deleted: return "deleted";
    case Change::replaced_by_other: return "replaced by another file";
    case Change::replaced_by_same_bytes: return "replaced by a new file of the same bytes";
    case Change::written_over: return "written over in place by another file";
    case Change::unchanged: return "unchanged";
    }
    return "";
}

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

    // Does to `file` what `change` says.
    void Apply(Change change, const std::string& file)
    {
        const std::string fresh = file + ".new";
        switch (change) {
        case Change::deleted: ASSERT_EQ(std::remove(file.c_str()), 0); break;
        case Change::replaced_by_other:
        case Change::replaced_by_same_bytes:
            write(fresh, change == Change::replaced_by_other ? other_bytes_ : opened_bytes_);
            fs::rename(fresh, file);
            break;
        case Change::written_over: write(file, other_bytes_); break;
        case Change::unchanged: break;
        }
    }

    // The message shown for `change`: the missing file's or the changed file's, with the question
    // whose Yes runs Save As where the opened pages can still be saved.
    static QString MessageFor(Change change)
    {
        if (change == Change::written_over)
            return CIVStringTable::Load(1303);
        const QString statement = CIVStringTable::Load(change == Change::deleted ? 1001 : 1303);
        return statement + u'\n' + CIVStringTable::Load(1020);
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
};

const Change kChanges[] = {Change::deleted, Change::replaced_by_other, Change::replaced_by_same_bytes,
                           Change::written_over};

// Ctrl+S: the cause is named and nothing is written to the path; No, and Yes with the Save As dialog
// cancelled, keep the rotations unsaved; Yes with a new name saves the opened pages there.
TEST_F(ChangedFileSave, CtrlSNamesTheChangeWritesNothingAndOffersSaveAs)
{
    for (const Change change : kChanges) {
        SCOPED_TRACE(name_of(change));
        const std::string file = (dir_.path() / "a.tif").string();
        StartWithTurnedPage(file);
        Apply(change, file);
        const bool there = CIVFileExists(file);
        const std::string on_disk = read(file);
        const bool offers_save_as = change != Change::written_over;
        const std::string saved = (dir_.path() / "saved.tif").string();
        std::remove(saved.c_str());

        prompter_.answer = CIVAnswer::no;
        PressCtrlS();
        prompter_.answer = CIVAnswer::yes;
        dialogs_->save_as_name.clear();
        PressCtrlS();
        EXPECT_EQ(Shown(), (QStringList{MessageFor(change), MessageFor(change)}.join(u'|').toStdString()));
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
        Stop();
    }
    // The control: an unchanged file is saved in place at once, without a message.
    const std::string file = (dir_.path() / "b.tif").string();
    StartWithTurnedPage(file);
    PressCtrlS();
    EXPECT_EQ(Shown(), "");
    EXPECT_FALSE(document()->rotations_unsaved());
    ExpectOpenedPagesTurned(file);
}

// Closing with unsaved rotations, Yes, and the Save As dialog's suggested name (the file's own): the
// opened pages are written under that name whether the file there went or is another file now; a
// file written over in place has no opened pages left to save, and the window stays open.
TEST_F(ChangedFileSave, ClosePromptSavesTheOpenedPagesUnderTheFilesOwnName)
{
    for (const Change change : {Change::deleted, Change::replaced_by_other, Change::replaced_by_same_bytes,
                                Change::written_over, Change::unchanged}) {
        SCOPED_TRACE(name_of(change));
        const std::string file = (dir_.path() / "a.tif").string();
        StartWithTurnedPage(file);
        Apply(change, file);
        const std::string on_disk = read(file);
        prompter_.answer = CIVAnswer::yes;
        dialogs_->save_as_name = document()->path();
        const bool closed = frame()->close();
        if (change == Change::written_over) {
            EXPECT_FALSE(closed);
            EXPECT_EQ(Shown(),
                      (QStringList{CIVStringTable::Load(1200), MessageFor(change)}.join(u'|').toStdString()));
            EXPECT_TRUE(document()->rotations_unsaved());
            EXPECT_EQ(read(file), on_disk);
        } else {
            EXPECT_TRUE(closed);
            EXPECT_EQ(Shown(), CIVStringTable::Load(1200).toStdString());
            ExpectOpenedPagesTurned(file);
        }
        Stop();
    }
}

}  // namespace
}  // namespace zot::test
