// Start-up settings precedence and the recent-file list rules, on INI files in a temporary folder.
#include <gtest/gtest.h>

#include <QFile>

#include "recent_file_list.h"
#include "settings.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

// Each test makes the INI files it needs in its own TempDir. write() puts a file there and returns
// its path, load() reads a user and a system path into a new CIVSettings, and expect() compares
// the four values one by one. The precedence test goes on from step to step over the same two
// paths, so the order of its writes matters. The recent-file test changes one list, saves it and
// reads the file back into a second list.
QString write(const TempDir& dir, const std::string& name, const std::string& text)
{
    // A name such as "user/NORVALIS/Quillon.conf" needs its folders before the file can be
    // written; for a plain name the parent is the temporary folder itself.
    std::filesystem::create_directories((dir.path() / name).parent_path());
    return QString::fromStdString(dir.file(name, text));
}

struct Values {
    uint32_t thumbnail, display_kind, magnification, unit;
};

Values load(const QString& user, const QString& system)
{
    CIVSettings settings;
    EXPECT_EQ(settings.Load(user, system), 0);
    return {settings.Thumbnail, settings.DisplayKind, settings.Magnification, settings.Unit};
}

void expect(const Values& got, const Values& want, const char* what)
{
    // The label tells which step failed, since the reported line lies in this helper.
    EXPECT_EQ(got.thumbnail, want.thumbnail) << what;
    EXPECT_EQ(got.display_kind, want.display_kind) << what;
    EXPECT_EQ(got.magnification, want.magnification) << what;
    EXPECT_EQ(got.unit, want.unit) << what;
}

TEST(Settings, PrecedenceUserFileAloneSystemFileOtherwiseDefaults)
{
    TempDir dir;
    const QString user = QString::fromStdString((dir.path() / "user/NORVALIS/Quillon.conf").string());
    const QString system = QString::fromStdString((dir.path() / "system/NORVALIS/Quillon.conf").string());

    expect(load(user, system), {1, 0, 100, 2}, "no file at all: the defaults");

    write(dir, "system/NORVALIS/Quillon.conf", "[CurrentVersion]\nDisplayKind=1\nUnit=0\n");
    expect(load(user, system), {1, 1, 100, 0}, "only the system file");

    write(dir, "user/NORVALIS/Quillon.conf", "[General]\nThumbnail=0\n");
    // The system file still says DisplayKind=1 and Unit=0, yet the defaults 0 and 2 come back: the
    // files are not merged key by key.
    expect(load(user, system), {0, 0, 100, 2}, "once the user's file exists the system's no longer counts");

    // All four values differ from the defaults, so a key lost in saving or loading would show.
    CIVSettings changed;
    changed.Thumbnail = 0;
    changed.DisplayKind = 3;
    changed.Magnification = 250;
    changed.Unit = 1;
    changed.Save(user);
    expect(load(user, system), {0, 3, 250, 1}, "saved and read back");
}

TEST(Settings, ValuesThatAreNotUnsigned32BitNumbersAreIgnored)
{
    TempDir dir;
    const QString user = write(dir, "user.conf",
                               "[General]\nThumbnail=yes\nDisplayKind=4294967296\nMagnification=1, 2\nUnit=-1\n");
    expect(load(user, QString()), {1, 0, 100, 2}, "text, too large, a list, negative");

    const QString good = write(dir, "good.conf", "[General]\nMagnification=4294967295\nUnit= 1 \n");
    expect(load(good, QString()), {1, 0, 4294967295u, 1}, "the largest value and surrounding blanks");
}

TEST(RecentFileList, MostRecentFirstAtMostFourNoDuplicatesAndRemoval)
{
    TempDir dir;
    const QString file = QString::fromStdString((dir.path() / "recent.conf").string());
    CIVRecentFileList list(file);
    for (const char* path : {"/a.tif", "/b.tif", "/c.tif", "/d.tif", "/e.tif"})
        list.Add(QString::fromUtf8(path));
    EXPECT_EQ(list.entries(), QStringList({"/e.tif", "/d.tif", "/c.tif", "/b.tif"}));

    list.Add(QStringLiteral("/c.tif"));
    EXPECT_EQ(list.entries(), QStringList({"/c.tif", "/e.tif", "/d.tif", "/b.tif"}));
    // This new name makes five, so "/b.tif" drops off the end.
    list.Add(QStringLiteral("/C.tif"));
    EXPECT_EQ(list.entries().first(), QStringLiteral("/C.tif")) << "names differ by case on Linux";

    list.Remove(QStringLiteral("/e.tif"));
    list.Save();
    CIVRecentFileList again(file);
    again.Load();
    EXPECT_EQ(again.entries(), QStringList({"/C.tif", "/c.tif", "/d.tif"}));
}

}  // namespace
}  // namespace zot::test
