// The forward reader and the walk over a JPEG stream's marker segments.
#include "core/tiff/jpegsegments.h"

#include <algorithm>

#include "framework/io/inputstorage.h"

namespace zot {

int ZOT_ForwardReader::at(uint64_t at) {
  if (at >= end_) return -1;
  // A byte outside the held block, before it or after it, starts a new block at that very byte, so
  // going back costs another read.
  if (at < from_ || at >= from_ + held_) {
    const uint64_t n = std::min<uint64_t>(chunk_, end_ - at);
    const int64_t got =
        at <= INT64_MAX ? storage_->read_at(static_cast<int64_t>(at), block_, static_cast<int64_t>(n)) : 0;
    from_ = at;
    held_ = got > 0 ? static_cast<uint64_t>(got) : 0;
    // Doubles at each refill, from 4096 up to the 65536 bytes the block holds.
    chunk_ = std::min<uint64_t>(2 * chunk_, sizeof block_);
    if (held_ == 0) return -1;
  }
  return block_[at - from_];
}

// Leaves out 0xD0 to 0xD9 (RST, SOI, EOI), which have no length field; the -1 of a failed read is
// false too.
bool jpeg_segment_marker(int code) {
  return (code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xDF) || (code >= 0xE0 && code < 0xFF);
}

ZOT_JPEGSegments::ZOT_JPEGSegments(ZOT_InputStorage* storage, uint64_t start, uint64_t bound)
    : in_(storage, bound), bound_(bound), at_(start + 2) {
  soi_ = in_.at(start) == 0xFF && in_.at(start + 1) == 0xD8;
  done_ = !soi_;
}

bool ZOT_JPEGSegments::next(ZOT_JPEGSegment* segment) {
  if (done_) return false;
  // Set ahead of the checks, so that each false return below ends the walk for good.
  done_ = true;
  uint64_t at = at_;
  int b = in_.at(at);
  while (b >= 0 && b != 0xFF) b = in_.at(++at);
  uint64_t code_at = at + 1;
  int code = in_.at(code_at);
  while (code == 0xFF) code = in_.at(++code_at);
  const int high = in_.at(code_at + 1), low = in_.at(code_at + 2);
  if (b < 0 || !jpeg_segment_marker(code) || high < 0 || low < 0) return false;
  // The length counts its own two bytes: a code at 100 with length 16 ends the segment at 117.
  const uint64_t end = code_at + 1 + (static_cast<uint64_t>(high) << 8 | static_cast<uint64_t>(low));
  if (end > bound_) return false;
  *segment = {code, at, code_at + 1, end};
  at_ = end;
  done_ = code == 0xDA;
  return true;
}

}  // namespace zot
