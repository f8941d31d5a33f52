// The engine's guard around every read of the open file, over the fake library on a real file: a file
// written over in place, before a read reaches the library or while the library reads it, gets the
// read answered 1303 with no image and no attributes handed out; a file only touched, deleted or
// replaced under its name keeps being read (the library reads the opened file by its descriptor), and
// a touched file's bytes are compared once, not at every read.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine.h"
#include "support/fake_library.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOpenedBytes = std::string("II*\0", 4) + std::string(60, 'a');

// Writes `bytes` into the file itself (the same inode) and moves its time on, so that the write is
// seen whatever the clock's grain.
void write_in_place(const fs::path& path, const std::string& bytes)
{
    const fs::file_time_type before = fs::last_write_time(path);
    std::fstream(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc) << bytes;
    fs::last_write_time(path, before + 5s);
}

void touch(const fs::path& path)
{
    fs::last_write_time(path, fs::last_write_time(path) + 5s);
}

// The reads an engine is asked for, each collected as its requester does.
enum class ReadKind { attributes, thumbnail, page_image, print_image };

const ReadKind kReadKinds[] = {ReadKind::attributes, ReadKind::thumbnail, ReadKind::page_image, ReadKind::print_image};

const char* name_of(ReadKind kind)
{
    switch (kind) {
    case ReadKind::attributes: return "attributes";
    case ReadKind::thumbnail: return "thumbnail";
    case ReadKind::page_image: return "page image";
    case ReadKind::print_image: return "print image";
    }
    return "";
}

struct Answer {
    ZOTIFResult code = ZOTIF_ERROR;
    // An image, or attributes with a page size, came with it.
    bool handed_out = false;
};

// When the file changes: before the read is asked for, or while the library is reading for it.
enum class When { before, during };

struct ChangeRow {
    const char* name;
    std::function<void(const fs::path&)> change;
    When when;
    bool opened_bytes_read;
};

const ChangeRow kChanges[] = {
    {"touched", touch, When::before, true},
    {"deleted", [](const fs::path& f) { fs::remove(f); }, When::before, true},
    {"replaced under its name",
     [](const fs::path& f) {
         std::ofstream(f.string() + ".new", std::ios::binary) << "other";
         fs::rename(f.string() + ".new", f);
     },
     When::before, true},
    {"written over with its own bytes", [](const fs::path& f) { write_in_place(f, kOpenedBytes); }, When::before, true},
    {"written over at the same size",
     [](const fs::path& f) { write_in_place(f, std::string("II*\0", 4) + std::string(60, 'b')); }, When::before, false},
    {"written over at another size", [](const fs::path& f) { write_in_place(f, "II*"); }, When::before, false},
    {"touched while read", touch, When::during, true},
    {"written over while read",
     [](const fs::path& f) { write_in_place(f, std::string("II*\0", 4) + std::string(60, 'b')); }, When::during, false},
};

class ChangedFileReads : public ::testing::Test {
protected:
    void TearDown() override { library.ReleaseAll(); }

    fs::path OpenFresh()
    {
        const fs::path path = dir.path() / "a.tif";
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << kOpenedBytes;
        EXPECT_EQ(engine.OpenFile(path.c_str(), 0), ZOTIF_OK);
        return path;
    }

    uint32_t Ask(ReadKind kind)
    {
        uint32_t id = 0;
        ZOTIFResult asked = ZOTIF_ERROR;
        switch (kind) {
        case ReadKind::attributes: asked = engine.RequestAttributes(&id, 2, 0, false); break;
        case ReadKind::thumbnail: asked = engine.RequestThumbnail(&id, 2, 128, 128, 0); break;
        case ReadKind::page_image: asked = engine.RequestImageFit(&id, 2, 800, 600, 0, nullptr, false, false); break;
        case ReadKind::print_image: {
            CIVPrintGeometry geometry{};
            geometry.fit_to_paper = 1;
            geometry.physical_width = geometry.horz_res = 850;
            geometry.physical_height = geometry.vert_res = 1100;
            geometry.logpixels_x = geometry.logpixels_y = 100;
            asked = engine.QueueImageFit(&id, 2, 850, 1100, 0, &geometry);
            break;
        }
        }
        EXPECT_EQ(asked, ZOTIF_OK);
        return id;
    }

    Answer Collect(ReadKind kind, uint32_t id)
    {
        EXPECT_EQ(engine.WaitImage(id, 10000), ZOTIF_OK);
        Answer answer;
        if (kind == ReadKind::attributes) {
            CIVPageAttributes attributes{};
            answer.code = engine.CollectAttributes(id, &attributes);
            answer.handed_out = attributes.width != 0 || attributes.height != 0;
            return answer;
        }
        ZOTBytes* bytes = nullptr;
        answer.code = engine.CollectImage(id, &bytes, nullptr, nullptr, nullptr, nullptr,
                                          kind == ReadKind::thumbnail ? CIVREQ_THUMBNAIL : CIVREQ_PAGE_IMAGE);
        answer.handed_out = bytes != nullptr;
        if (bytes != nullptr)
            engine.DeleteImageBytes(&bytes);
        return answer;
    }

    bool LibraryCalledFor(uint32_t id)
    {
        for (const FakeCall& call : library.calls())
            if (call.request_id == id)
                return true;
        return false;
    }

    TempDir dir;
    FakeLibrary library;
    RecordingSink sink;
    CIVEngine engine{library.exports(), &sink};
};

TEST_F(ChangedFileReads, AReadOfAFileWrittenOverIsAnswered1303WithNothingHandedOut)
{
    int checked = 0;
    for (const ChangeRow& row : kChanges) {
        for (const ReadKind kind : kReadKinds) {
            SCOPED_TRACE(testing::Message() << row.name << ", " << name_of(kind));
            const fs::path path = OpenFresh();
            uint32_t id = 0;
            if (row.when == When::before) {
                row.change(path);
                id = Ask(kind);
            } else {
                library.Hold();
                const int entered = static_cast<int>(library.calls().size());
                id = Ask(kind);
                ASSERT_TRUE(library.WaitEntered(entered + 1));
                row.change(path);
                library.ReleaseAll();
            }
            const Answer answer = Collect(kind, id);
            if (row.opened_bytes_read) {
                EXPECT_EQ(answer.code, ZOTIF_OK);
                EXPECT_TRUE(answer.handed_out);
            } else {
                EXPECT_EQ(answer.code, IVSTATUS_FILE_CHANGED);
                EXPECT_FALSE(answer.handed_out);
                // Asked after the change, the read never reaches the library.
                EXPECT_EQ(LibraryCalledFor(id), row.when == When::during);
            }
            EXPECT_EQ(library.live_images(), 0) << "every image made was freed";
            engine.CloseFile();
            ++checked;
        }
    }
    EXPECT_EQ(checked, static_cast<int>(std::size(kChanges) * std::size(kReadKinds)));
}

// Every read looks at the file's state; its bytes are read again only when that state is new.
TEST_F(ChangedFileReads, TheBytesAreComparedOnceForEachNewStateOfTheFile)
{
    const fs::path path = OpenFresh();
    const auto read_all_kinds = [&](ZOTIFResult expected) {
        for (int round = 0; round < 3; ++round)
            for (const ReadKind kind : kReadKinds) {
                SCOPED_TRACE(name_of(kind));
                EXPECT_EQ(Collect(kind, Ask(kind)).code, expected);
            }
    };
    read_all_kinds(ZOTIF_OK);
    EXPECT_EQ(engine.opened_file().comparisons(), 0) << "an unchanged file is only looked at";
    touch(path);
    read_all_kinds(ZOTIF_OK);
    EXPECT_EQ(engine.opened_file().comparisons(), 1);
    write_in_place(path, std::string("II*\0", 4) + std::string(60, 'b'));
    read_all_kinds(IVSTATUS_FILE_CHANGED);
    EXPECT_EQ(engine.opened_file().comparisons(), 2);
    // Put back as it was opened, the file reads again.
    write_in_place(path, kOpenedBytes);
    read_all_kinds(ZOTIF_OK);
    EXPECT_EQ(engine.opened_file().comparisons(), 3);
}

}  // namespace
}  // namespace zot::test
