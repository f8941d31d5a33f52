// A TIFF directory walker of the tests' own, written from the TIFF 6.0 file format and sharing nothing
// with the library, so that what it finds does not depend on how the library classifies tags. It reads a
// classic TIFF file of either byte order, follows the page chain and every pointer to further
// directories (SubIFDs, GlobalParameters, Exif, GPS, Interoperability, KodakIFD, KDC_IFD, any IFD-typed
// field and the next links of those directories; DNG camera profiles, whose offsets count from the
// profile's start) to any depth, and for every field that places data in the file records the bytes it
// leads to. A comparison of a source file with its saved copy then says, as text, everything the copy
// lost or changed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zot::test {

// One entry as the file holds it.
struct WalkedEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  // The value: every element written most significant byte first (so that the same value reads the same
  // in both byte orders), rationals as two 4-byte halves; for a type the walker does not know, the four
  // bytes of the value field as they stand. Empty when the value lies outside the file.
  std::vector<uint8_t> value;
  // A value of single bytes (BYTE, ASCII, SBYTE, UNDEFINED) of more than 1 MiB stored apart is not kept
  // whole: `value` holds its first 64 bytes and `digest` stands for all of them (two 64-bit mixes of
  // every byte, which a changed, lost or moved byte changes); {0, 0} for every other value.
  std::array<uint64_t, 2> digest = {0, 0};
  bool inside = true;  // the value lies within the file

  // The value as unsigned numbers (BYTE, SHORT, LONG, IFD and their signed twins); none for other types.
  std::vector<uint64_t> numbers() const;
};

// A block of bytes a data field leads to: a strip or tile, the JPEG stream of 513/514, a free range of
// 288/289, an old-style JPEG table of 519/520/521.
struct WalkedBlock {
  uint16_t tag = 0;    // the offset field: 273, 324, 513, 288, 519, 520 or 521
  uint32_t index = 0;  // which of its values
  uint64_t offset = 0;
  uint64_t length = 0;
  // The length was worked out from the image's size because the directory gives none (uncompressed
  // strips without StripByteCounts).
  bool estimated = false;
  std::vector<uint8_t> bytes;  // the part within the file
};

// The directories a pointer value leads to: the one it names and those its next links chain on to. A
// chain that comes back to a directory already walked ends there, naming that directory.
struct WalkedChain {
  std::vector<std::size_t> directories;  // indices into TiffWalk::directories
  std::string loops_to;
};

struct WalkedDirectory {
  std::string path;  // "page 0", "page 0 > SubIFDs[0]", "page 0 > SubIFDs[0] #1" (second in its chain)
  uint64_t offset = 0;
  uint32_t next = 0;
  std::vector<WalkedEntry> entries;  // in file order
  std::vector<WalkedBlock> blocks;
  std::map<uint16_t, std::vector<WalkedChain>> children;  // by pointer tag, one chain per value

  const WalkedEntry* find(uint16_t tag) const;
};

struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;
  std::string what;
};

struct TiffWalk {
  bool is_tiff = false;  // a classic TIFF header of either byte order
  bool big_endian = false;
  uint64_t file_size = 0;
  std::vector<WalkedDirectory> directories;
  std::vector<std::size_t> pages;  // the page chain, indices into directories
  std::vector<ByteRange> used;     // header, directories, values stored apart, data blocks
  std::vector<ByteRange> free;     // what FreeOffsets and FreeByteCounts mark
  // Places that lie (partly) outside the file: directories, values, blocks, pointers.
  std::vector<std::string> outside;
};

TiffWalk walk_tiff(const std::vector<uint8_t>& file);

// What a save may change in a page's own directory.
struct CopyAllowances {
  bool turned = false;  // Orientation may differ or be added
  // FillOrder may differ; then the copy's strips hold the source's bytes bit-reversed.
  bool fill_order_reversed = false;
  // Fields the copy may leave out wherever they are.
  std::vector<uint16_t> may_drop;
  // Of a field that points at directories, the values that lead to none (0, outside the file, or a
  // directory of 0 entries, which readers refuse) may be left out, and a chain may end before a directory
  // of 0 entries; the copy then keeps the others in their order.
  bool unreadable_children_dropped = false;
  // Fields of offsets (data places, directory pointers) may be LONG in the copy where the source has them
  // as SHORT: what they lead to is compared all the same.
  bool offsets_widened = false;
  // A page strip the source gives no length (count 0, or compressed data without StripByteCounts) may
  // have one in the copy: the reader found it, and what its bytes must be is the caller's to check.
  bool lengths_found = false;
};

// Every difference between the source's pages and the copy's, page i against page i, as one line each:
// a field lost, added or changed in type, count or value; for fields that place data or directories,
// what they lead to instead of the offsets (a data block's bytes, a child directory or a member of its
// chain, a camera profile's directory). Free space (288/289) may be dropped; StripByteCounts may be added
// where the source has none.
std::vector<std::string> compare_copy(const TiffWalk& source, const TiffWalk& copy,
                                      const CopyAllowances& allowed);

// What is wrong with a file on its own: places outside the file, free ranges over bytes in use, and
// directories of 0 entries.
std::vector<std::string> file_faults(const TiffWalk& walk);

}  // namespace zot::test
