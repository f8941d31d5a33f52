// Run-length (qv_rle) lines over engine buffers: a reader that checks every run it hands out, and the
// writer of one line. A line is pairs of unsigned 32-bit (start, end) in machine byte order, each an
// inclusive run of 1-valued pixels, ascending and separated by at least one 0 pixel, closed by the pair
// (0xFFFFFFFF, 0xFFFFFFFF); lines follow each other and may be split across units at multiples of 8.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

namespace zot {

class ZOT_Manager;
class ZOT_SrcBuffer;
class ZOT_DstBuffer;

inline constexpr uint32_t kRunLineEnd = 0xFFFFFFFFu;

// Bytes of the longest line of that width, closing pair included: ((width + 1) / 2) x 8 + 8.
constexpr uint64_t run_line_bytes64(uint32_t width) {
  return (uint64_t{width} + 1) / 2 * 8 + 8;
}

class ZOT_RunLineReader {
 public:
  explicit ZOT_RunLineReader(ZOT_Manager* manager) : manager_(manager), runs_(manager) {}
  ZOT_RunLineReader(const ZOT_RunLineReader&) = delete;
  ZOT_RunLineReader& operator=(const ZOT_RunLineReader&) = delete;

  // Reads lines of `width` pixels from the source, whose unit becomes the longest line; false after a
  // report when that unit does not fit 32 bits.
  bool initiate(ZOT_SrcBuffer* src, uint32_t width);
  // The next line's runs; false with no runs at the end of the data, and after a report (0x80400000)
  // when a unit is not whole pairs, the data ends inside a line, or a run lies outside the line,
  // overlaps, touches or precedes the one before.
  bool next_line();
  // Gives back the unit in hand.
  void finish();

  // start, end, start, end ... of the current line.
  const uint32_t* runs() const { return runs_.data(); }
  uint32_t values() const { return static_cast<uint32_t>(runs_.size()); }

 private:
  bool fail(const char* text);

  ZOT_Manager* manager_;
  ZOT_SrcBuffer* src_ = nullptr;
  uint32_t width_ = 0;
  const uint8_t* unit_ = nullptr;
  uint32_t unit_length_ = 0;
  uint32_t offset_ = 0;
  ZOT_Vector<uint32_t> runs_;
};

// Writes `count` values (start, end pairs) and the closing pair to the destination, in one unit when they
// fit its unit size, else spread over units of whole pairs; false when a unit is missing or a commit fails.
bool write_run_line(ZOT_DstBuffer* dst, const uint32_t* values, uint32_t count);

}  // namespace zot
