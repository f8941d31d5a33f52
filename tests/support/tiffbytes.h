// Builds classic TIFF files in memory for tests, damaged ones included: IFDs of entries given as
// numbers, laid out in either byte order with out-of-line values after their IFD, data blocks right
// after the header, and links, entry counts and value fields that can be set to anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zot::test {

class TiffBytes {
 public:
  explicit TiffBytes(bool big_endian = false) : big_endian_(big_endian) {}

  // A block of bytes placed after the header; its file offset.
  uint32_t data(const std::vector<uint8_t>& bytes);
  // Starts a new IFD; later entries go into it.
  TiffBytes& ifd();
  // An entry of numbers of the type's element size (rationals take numerator and denominator as two
  // numbers, doubles their bit pattern).
  TiffBytes& entry(uint16_t tag, uint16_t type, const std::vector<uint64_t>& values);
  // A new IFD of one page in one strip: ImageWidth, ImageLength, BitsPerSample, Compression,
  // PhotometricInterpretation, StripOffsets, SamplesPerPixel, RowsPerStrip, StripByteCounts,
  // X/YResolution 72 and ResolutionUnit inch. Uncompressed pages get all their data; others 16 bytes.
  TiffBytes& page(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t photometric,
                  uint16_t compression = 1);
  // Drops the current IFD's entries with that tag number (to give the field another value after it).
  TiffBytes& without(uint16_t tag);
  // An ASCII entry with its terminating NUL.
  TiffBytes& ascii(uint16_t tag, const std::string& text);
  // An entry with the count and value field given as they are.
  TiffBytes& raw_entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value_field);
  // IFD i links to IFD j, or to any offset.
  TiffBytes& link(std::size_t i, std::size_t j);
  TiffBytes& next(std::size_t i, uint32_t offset);
  // IFD i's entry count is written as given.
  TiffBytes& entry_count(std::size_t i, uint16_t count);
  // The header's first IFD offset and version number as given.
  TiffBytes& first_offset(uint32_t offset);
  TiffBytes& version(uint16_t number);
  // Zero bytes after everything else.
  TiffBytes& trailer(std::size_t bytes);

  std::vector<uint8_t> bytes();
  // The file offset of IFD i (valid once bytes() has laid the file out).
  uint32_t ifd_offset(std::size_t i) const { return ifds_[i].offset; }

  // Element bytes of a TIFF field type (0 for unknown types).
  static uint32_t element_size(uint16_t type);

 private:
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> values;  // file order; empty for raw entries
    uint32_t value_field;         // raw entries only
    bool raw;
  };
  struct Ifd {
    std::vector<Entry> entries;
    enum { chain, to_ifd, given } link = chain;  // chain: the next IFD built, or 0 for the last
    uint32_t next = 0;
    bool has_count = false;
    uint16_t count = 0;
    uint32_t offset = 0;
  };

  void put(std::vector<uint8_t>& out, uint64_t value, uint32_t size) const;

  bool big_endian_;
  uint16_t version_ = 42;
  bool has_first_ = false;
  uint32_t first_ = 0;
  std::vector<uint8_t> data_;
  std::vector<Ifd> ifds_;
  std::size_t trailer_ = 0;
};

}  // namespace zot::test
