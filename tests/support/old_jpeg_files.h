// Files of many old-style JPEG pages laid out by hand, for the save and measuring tests: the blocks of the
// file (interchange streams, strips, tables, other values) and the pages' directories in any order, the
// pages leading to blocks of their own or shared with other pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/jpeg_fixtures.h"

namespace zot::test {

// The coded data of one page made from a baseline stream of restart intervals (`cjpeg -restart 1`): the
// interchange stream from SOI to the end of SOS, and each restart interval as a strip, the last one
// followed by EOI. Without `keep_restarts` the stream has no DRI segment and the strips no RST marker (as
// old-style writers stored them); with it the stream keeps DRI and every strip but the last ends with its
// RST marker. `tables` holds the payloads of JPEGQTables, JPEGDCTables and JPEGACTables (one-component
// streams only; else empty). Empty strips when the stream is not of that kind.
struct OldJpegData {
  byte_vector stream;
  std::vector<byte_vector> strips;
  std::vector<byte_vector> tables;
  uint32_t width = 0, height = 0, rows = 0;
  uint16_t components = 0, h = 1, v = 1;
};
OldJpegData old_jpeg_data(const byte_vector& cjpeg_stream, bool keep_restarts = false);

// A little-endian file built item by item in file order: blocks of bytes and directories. A directory's
// values are numbers or places of blocks (plus a number); directories link to one another in the order
// they were added, the header to the first.
class LaidOutFile {
 public:
  struct Value {
    uint64_t number = 0;
    int64_t block = -1;  // the offset of this block plus `number`, when not -1
  };
  struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    std::vector<Value> values;
    // When not 0: the count written, the one value being the place of values stored as a block.
    uint32_t count = 0;
  };

  // The block's index.
  std::size_t block(const byte_vector& bytes);
  void directory(std::vector<Entry> entries);
  byte_vector bytes() const;

 private:
  struct Item {
    bool is_directory = false;
    std::size_t index = 0;  // into blocks_ or directories_
  };
  std::vector<byte_vector> blocks_;
  std::vector<std::vector<Entry>> directories_;
  std::vector<Item> items_;
};

// Entries of numbers, of places of blocks, or of `count` values of `type` that block `block` holds.
LaidOutFile::Entry numbers(uint16_t tag, uint16_t type, const std::vector<uint64_t>& values);
LaidOutFile::Entry places(uint16_t tag, const std::vector<std::size_t>& blocks);
LaidOutFile::Entry values_in(uint16_t tag, uint16_t type, uint32_t count, std::size_t block);

// The directory of an old-style JPEG page of `data` whose stream is block `stream` (or, with `tables`
// blocks of three, the tables form) and whose strips are `strips`: StripByteCounts with the strips'
// lengths, 0 for each, or absent; and `more` entries after them.
std::vector<LaidOutFile::Entry> old_jpeg_page(const OldJpegData& data, std::size_t stream,
                                              const std::vector<std::size_t>& strips, old_jpeg_counts counts,
                                              const std::vector<std::size_t>& tables = {},
                                              const std::vector<LaidOutFile::Entry>& more = {});

}  // namespace zot::test
