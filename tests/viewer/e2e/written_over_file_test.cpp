// A 10-page file open in the viewer's document model over the real libzot.so, then written over in
// place (the same inode) by a valid 4-page TIFF file, padded to the opened file's size or at a size of
// its own: every read of the file the viewer makes (a page image, a thumbnail, attributes, a printed
// page, a page the other file lacks) reports the change, 1303, and hands out nothing of the other
// document. A file only touched, or written over with its own bytes, keeps answering every read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "image_file.h"
#include "platform/library_binding.h"
#include "status_reporter.h"
#include "support/end_to_end.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kOpenedPages = 10;

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// What a read gave: its result, and whether an image (or, for attributes, a page's size) came with it.
struct Answer {
    ZOTIFResult code = ZOTIF_ERROR;
    bool image = false;
};

// Waits for the answer of an asynchronous request: `collect` gives 1 until it is done.
ZOTIFResult Collected(const std::function<ZOTIFResult()>& collect)
{
    ZOTIFResult result;
    while ((result = collect()) == ZOTIF_NOT_FINISHED)
        std::this_thread::sleep_for(1ms);
    return result;
}

// The page view's request: page `page` fitted into its client area, collected as the document does.
Answer PageImage(CIVImageFile& file, uint32_t page)
{
    const ZOTIFResult asked = file.RequestPageFit(page, 800, 600, 0);
    if (asked != ZOTIF_OK)
        return {asked, false};
    ZOTBytes* bytes = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    const ZOTIFResult result =
        Collected([&] { return file.CollectPage(file.page_request_id(), &bytes, &width, &height); });
    return {result, bytes != nullptr};
}

// The thumbnail pane's request for a tile.
Answer Thumbnail(CIVImageFile& file, uint32_t page)
{
    uint32_t id = 0;
    const ZOTIFResult asked = file.CIVEngine::RequestThumbnail(&id, page, 128, 128, 0);
    if (asked != ZOTIF_OK)
        return {asked, false};
    ZOTBytes* bytes = nullptr;
    const ZOTIFResult result = Collected([&] { return file.CIVEngine::CollectThumbnail(id, &bytes); });
    const Answer answer{result, bytes != nullptr};
    if (bytes != nullptr)
        file.DeleteImageBytes(&bytes);
    return answer;
}

// The page view's fit computation and the Image Attributes dialog read these.
Answer Attributes(CIVImageFile& file, uint32_t page)
{
    CIVPageAttributes attributes{};
    const ZOTIFResult result = file.GetPageAttributesSync(page, 0, &attributes);
    return {result, attributes.width != 0 || attributes.height != 0};
}

// Printing and the print preview: the page at a 300 dpi printer's geometry, fitted to Letter paper.
Answer PrintImage(CIVImageFile& file, uint32_t page)
{
    CIVPrintGeometry geometry{};
    geometry.fit_to_paper = 1;
    geometry.physical_width = geometry.horz_res = 2550;
    geometry.physical_height = geometry.vert_res = 3300;
    geometry.logpixels_x = geometry.logpixels_y = 300;
    ZOTBytes* bytes = nullptr;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    const ZOTIFResult result = file.RenderPageForPrint(page, geometry, 0, &bytes, &x, &y, &width, &height);
    const Answer answer{result, bytes != nullptr};
    if (bytes != nullptr)
        file.DeleteImageBytes(&bytes);
    return answer;
}

struct Read {
    const char* name;
    std::function<Answer(CIVImageFile&)> ask;
};

const Read kReads[] = {
    {"page 2's image", [](CIVImageFile& f) { return PageImage(f, 2); }},
    {"page 2's thumbnail", [](CIVImageFile& f) { return Thumbnail(f, 2); }},
    {"page 2's attributes", [](CIVImageFile& f) { return Attributes(f, 2); }},
    {"page 2's print image", [](CIVImageFile& f) { return PrintImage(f, 2); }},
    // A page of the opened file that the other file does not have.
    {"page 7's image", [](CIVImageFile& f) { return PageImage(f, 7); }},
};

// What happens to the opened file, on its own inode, after it was opened.
enum class Change { touched, own_bytes, other_file_same_size, other_file_other_size };

struct ChangeRow {
    const char* name;
    Change change;
    // The answer of every read: the file still holds the opened pages, or it does not.
    bool opened_pages_kept;
};

const ChangeRow kChanges[] = {
    {"touched", Change::touched, true},
    {"written over with its own bytes", Change::own_bytes, true},
    {"written over by a 4-page file padded to its size", Change::other_file_same_size, false},
    {"written over by a 4-page file of its own size", Change::other_file_other_size, false},
};

class WrittenOverFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(CIVBindLibrary(TestLibraryPath().constData(), &exports_, &problem)) << problem;
        opened_bytes_ = Make("opened.tif", kOpenedPages, 20);
        other_bytes_ = Make("other.tif", 4, 100);
        ASSERT_LT(other_bytes_.size(), opened_bytes_.size());
    }

    std::string Make(const char* name, uint32_t pages, int shade)
    {
        const fs::path path = dir_.path() / name;
        EXPECT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                    {QStringLiteral(GRAY_PAGES_MAKER), QString::fromStdString(path.string()),
                                     QString::number(pages), QString::number(shade)}),
                  0);
        return read(path);
    }

    // The opened file, made an hour ago.
    fs::path PutOpenedFile()
    {
        const fs::path path = dir_.path() / "doc.tif";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << opened_bytes_;
        fs::last_write_time(path, fs::last_write_time(path) - 1h);
        return path;
    }

    // Writes into the file itself: `cat other.tif 1<> doc.tif` when the size is kept, `cat other.tif >
    // doc.tif` when not.
    void Apply(Change change, const fs::path& path)
    {
        const fs::file_time_type opened_time = fs::last_write_time(path);
        switch (change) {
        case Change::touched: fs::last_write_time(path, opened_time + 5s); break;
        case Change::own_bytes: std::ofstream(path, std::ios::binary | std::ios::trunc) << opened_bytes_; break;
        case Change::other_file_same_size: {
            std::string padded = other_bytes_;
            padded.resize(opened_bytes_.size(), '\0');
            std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << padded;
            break;
        }
        case Change::other_file_other_size:
            std::ofstream(path, std::ios::binary | std::ios::trunc) << other_bytes_;
            break;
        }
    }

    TempDir dir_;
    CIVExports exports_;
    std::string opened_bytes_;
    std::string other_bytes_;
};

TEST_F(WrittenOverFile, EveryReadOfAFileWrittenOverReports1303AndHandsOutNothing)
{
    int checked = 0;
    for (const ChangeRow& row : kChanges) {
        SCOPED_TRACE(row.name);
        const fs::path path = PutOpenedFile();
        CIVImageFile file(&exports_, nullptr);
        uint32_t pages = 0;
        ASSERT_EQ(file.Open(path.c_str(), &pages), ZOTIF_OK);
        ASSERT_EQ(pages, kOpenedPages);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        Apply(row.change, path);
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino) << "written in place";
        ASSERT_EQ(read(path) == opened_bytes_, row.opened_pages_kept);

        for (const Read& r : kReads) {
            SCOPED_TRACE(r.name);
            const Answer answer = r.ask(file);
            if (row.opened_pages_kept) {
                EXPECT_EQ(answer.code, ZOTIF_OK);
                EXPECT_TRUE(answer.image);
            } else {
                EXPECT_EQ(answer.code, IVSTATUS_FILE_CHANGED);
                EXPECT_FALSE(answer.image) << "nothing of the other document";
            }
            ++checked;
        }
        file.Close();
    }
    EXPECT_EQ(checked, static_cast<int>(std::size(kChanges) * std::size(kReads)));
}

}  // namespace
}  // namespace zot::test
