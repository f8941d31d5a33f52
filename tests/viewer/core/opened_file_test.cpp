// The opened-file comparison: a file whose time changed but whose bytes did not is the same file;
// other bytes, another file in its place or no file are changes. And the digest behind it, against
// libxxhash's own xxHash64 of the same bytes.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/content_digest.h"
#include "platform/opened_file.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bytes that differ everywhere, so that a digest of a shifted or cut piece differs too.
std::string pattern(std::size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

using XXH64Function = unsigned long long (*)(const void*, std::size_t, unsigned long long);

TEST(ContentDigest, EqualsLibxxhashWhateverThePiecesTheBytesComeIn)
{
    void* library = dlopen("libxxhash.so.0", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << "the oracle, libxxhash.so.0, is not installed";
    const auto oracle = reinterpret_cast<XXH64Function>(dlsym(library, "XXH64"));
    ASSERT_NE(oracle, nullptr);
    int checked = 0;
    for (const std::size_t size : {0, 1, 3, 4, 7, 8, 12, 31, 32, 33, 63, 64, 65, 100, 1000, (1 << 20) + 17}) {
        const std::string bytes = pattern(size, static_cast<uint32_t>(size));
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        for (const std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(32), std::size_t(4096), size}) {
            SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << piece);
            CIVContentDigest digest;
            for (std::size_t at = 0; at < size; at += piece)
                digest.Add(data + at, std::min(piece, size - at));
            EXPECT_EQ(digest.Value(), oracle(bytes.data(), size, 0));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 16 * 5);
    dlclose(library);
}

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Writes `bytes` into the file itself (the same inode), as an editor that saves in place does, and
// moves its time on by `later`, so that the write is seen whatever the clock's grain.
void write_in_place(const fs::path& path, const std::string& bytes, fs::file_time_type::duration later = 5s)
{
    const fs::file_time_type before = fs::last_write_time(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::last_write_time(path, before + later);
}

std::string with_byte_flipped(std::string bytes, std::size_t at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
}

struct ChangeCase {
    const char* name;
    std::function<void(const fs::path& file, const std::string& bytes)> change;
    CIVFileChange expected;
};

// 3 MiB and a few bytes: several reads, and a tail shorter than a stripe. Digested as it is taken.
constexpr std::size_t kFileSize = (3 << 20) + 13;
// Large enough to be digested on a thread of its own.
constexpr std::size_t kLargeFileSize = (5 << 20) + 13;

const ChangeCase kChangeCases[] = {
    {"unchanged", [](const fs::path&, const std::string&) {}, CIVFileChange::none},
    {"touched", [](const fs::path& f, const std::string&) { fs::last_write_time(f, fs::last_write_time(f) + 5s); },
     CIVFileChange::none},
    {"touched back in time",
     [](const fs::path& f, const std::string&) { fs::last_write_time(f, fs::last_write_time(f) - 3600s); },
     CIVFileChange::none},
    {"written over with its own bytes", [](const fs::path& f, const std::string& b) { write_in_place(f, b); },
     CIVFileChange::none},
    {"one byte changed in its first read",
     [](const fs::path& f, const std::string& b) { write_in_place(f, with_byte_flipped(b, 100)); },
     CIVFileChange::rewritten},
    {"one byte changed in its last read",
     [](const fs::path& f, const std::string& b) { write_in_place(f, with_byte_flipped(b, kFileSize - 1)); },
     CIVFileChange::rewritten},
    {"two bytes swapped",
     [](const fs::path& f, const std::string& b) {
         std::string swapped = b;
         std::size_t at = 2 << 20;
         while (swapped[at] == swapped[at + 1])
             ++at;
         std::swap(swapped[at], swapped[at + 1]);
         write_in_place(f, swapped);
     },
     CIVFileChange::rewritten},
    {"grown", [](const fs::path& f, const std::string& b) { write_in_place(f, b + "x"); }, CIVFileChange::rewritten},
    {"cut short", [](const fs::path& f, const std::string& b) { write_in_place(f, b.substr(0, b.size() - 1)); },
     CIVFileChange::rewritten},
    // The status-change time cannot be put back: it tells this write from a touch.
    {"one byte changed, its modification time put back",
     [](const fs::path& f, const std::string& b) {
         const fs::file_time_type before = fs::last_write_time(f);
         std::ofstream(f, std::ios::binary | std::ios::trunc) << with_byte_flipped(b, 100);
         fs::last_write_time(f, before);
     },
     CIVFileChange::rewritten},
    {"touched, then one byte changed",
     [](const fs::path& f, const std::string& b) {
         fs::last_write_time(f, fs::last_write_time(f) + 5s);
         write_in_place(f, with_byte_flipped(b, 4096));
     },
     CIVFileChange::rewritten},
    {"replaced by a copy of its bytes",
     [](const fs::path& f, const std::string& b) {
         std::ofstream(f.string() + ".new", std::ios::binary) << b;
         fs::rename(f.string() + ".new", f);
     },
     CIVFileChange::replaced},
    {"deleted", [](const fs::path& f, const std::string&) { fs::remove(f); }, CIVFileChange::missing},
};

TEST(OpenedFile, AChangedTimeAloneIsNoChangeOtherBytesAnotherFileOrNoFileAre)
{
    TempDir dir;
    int checked = 0;
    for (const ChangeCase& row : kChangeCases) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir.path() / "a.tif";
        const std::string bytes = pattern(kFileSize, 7);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_EQ(read(file), bytes);
        CIVOpenedFile opened;
        opened.Take(file.string());
        opened.WaitForDigest();
        row.change(file, bytes);
        EXPECT_EQ(opened.Compare(file.string()), row.expected);
        // Asked again (the answer is kept for the file's new time), the answer stands.
        EXPECT_EQ(opened.Compare(file.string()), row.expected);
        fs::remove(file);
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(std::size(kChangeCases)));
}

// The new time of a touched file stands for the opened bytes from then on: a later write of other
// bytes of the same size is still seen. A file large enough for the digest to be made on a thread.
TEST(OpenedFile, AWriteAfterATouchThatWasAcceptedIsStillSeen)
{
    TempDir dir;
    const fs::path file = dir.path() / "a.tif";
    const std::string bytes = pattern(kLargeFileSize, 9);
    std::ofstream(file, std::ios::binary) << bytes;
    CIVOpenedFile opened;
    opened.Take(file.string());
    opened.WaitForDigest();
    fs::last_write_time(file, fs::last_write_time(file) + 5s);
    ASSERT_EQ(opened.Compare(file.string()), CIVFileChange::none);
    write_in_place(file, with_byte_flipped(bytes, kLargeFileSize / 2));
    EXPECT_EQ(opened.Compare(file.string()), CIVFileChange::rewritten);
    // Put back as it was, the file is the opened one again.
    write_in_place(file, bytes);
    EXPECT_EQ(opened.Compare(file.string()), CIVFileChange::none);
}

// The file the library reads is the one taken, whatever name it has now: written over after it was
// renamed, it no longer holds the taken bytes, while its old name names no file.
TEST(OpenedFile, TheTakenFileIsFollowedUnderItsNewName)
{
    TempDir dir;
    const fs::path file = dir.path() / "a.tif";
    const fs::path renamed = dir.path() / "b.tif";
    const std::string bytes = pattern(1000, 3);
    std::ofstream(file, std::ios::binary) << bytes;
    CIVOpenedFile opened;
    opened.Take(file.string());
    fs::rename(file, renamed);
    EXPECT_TRUE(opened.Intact());
    EXPECT_EQ(opened.Compare(file.string()), CIVFileChange::missing);
    write_in_place(renamed, with_byte_flipped(bytes, 10));
    EXPECT_FALSE(opened.Intact());
    write_in_place(renamed, bytes);
    EXPECT_TRUE(opened.Intact());
}

// A file touched while its digest is made may have been written then too: it counts as changed.
TEST(OpenedFile, ATouchWhileTheDigestIsMadeCountsAsAChange)
{
    TempDir dir;
    const fs::path file = dir.path() / "a.tif";
    std::ofstream(file, std::ios::binary) << pattern(64 << 20, 5);
    CIVOpenedFile opened;
    opened.Take(file.string());
    fs::last_write_time(file, fs::last_write_time(file) + 5s);
    EXPECT_EQ(opened.Compare(file.string()), CIVFileChange::rewritten);
}

// A named pipe under the name is taken at once, without waiting for a writer, and has no bytes to
// compare: it stands as it was.
TEST(OpenedFile, ANamedPipeIsTakenWithoutWaiting)
{
    TempDir dir;
    const std::string pipe = (dir.path() / "pipe.tif").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    CIVOpenedFile opened;
    opened.Take(pipe);
    EXPECT_EQ(opened.Compare(pipe), CIVFileChange::none);
}

// Nothing taken, or forgotten (the document closed): no file to compare with.
TEST(OpenedFile, NothingTakenIsNeverChanged)
{
    TempDir dir;
    const std::string file = dir.file("a.tif", pattern(1000, 3));
    CIVOpenedFile opened;
    EXPECT_EQ(opened.Compare(file), CIVFileChange::none);
    opened.Take(file);
    opened.Forget();
    write_in_place(file, pattern(1000, 4));
    EXPECT_EQ(opened.Compare(file), CIVFileChange::none);
}

}  // namespace
}  // namespace zot::test
