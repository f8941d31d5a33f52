// Page 0 of a TIFF file read whole and saved as the exports do it, through a storage that counts the bytes
// read from the file and under a manager that counts the memory held: what a page costs, to hold beside
// what its twin costs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <framework/zot_inputstoragedecorator>

namespace zot::test {

// An input storage that counts the bytes read through it and the reads that fetch them.
class CountingInput : public ZOT_InputStorageDecorator {
 public:
  using ZOT_InputStorageDecorator::ZOT_InputStorageDecorator;
  int get() override {
    const int c = ZOT_InputStorageDecorator::get();
    if (c >= 0) ++bytes;
    return c;
  }
  int64_t read(void* data, int64_t n) override { return counted(ZOT_InputStorageDecorator::read(data, n)); }
  int64_t read_at(int64_t pos, void* data, int64_t n) override {
    return counted(ZOT_InputStorageDecorator::read_at(pos, data, n));
  }
  uint64_t bytes = 0;
  uint64_t calls = 0;  // reads of more than one byte

 private:
  int64_t counted(int64_t got) {
    if (got > 1) ++calls;
    if (got > 0) bytes += static_cast<uint64_t>(got);
    return got;
  }
};

// What a counted read of a page gave (not tiffpage.h's PageRead: two structs of one name would share
// one destructor in a program that uses both).
struct CountedRead {
  bool ok = false;
  uint64_t bytes_read = 0;
  uint64_t calls = 0;
  uint64_t peak = 0;  // the most memory the request held at once
  std::vector<uint8_t> lines;
};

// Page 0 of the file at `path` read whole at its own size.
CountedRead read_counted_page(const std::string& path);

struct PageSave {
  bool ok = false;
  uint64_t bytes_read = 0;  // from the source, by the copy and its read-back together
  uint64_t calls = 0;
  uint64_t peak = 0;
};

// Page 0 saved into `out` as the save does it: its coded strips copied with its Orientation turned by
// `turn` (0 to 3 quarter turns clockwise), then the copy read back against the source.
PageSave save_counted_page(const std::string& path, const std::string& out, uint32_t turn = 0);

}  // namespace zot::test
