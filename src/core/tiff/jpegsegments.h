// Reading a JPEG stream's bytes in a TIFF file without decoding it: a forward reader over the file, and the
// walk over a stream's marker segments from SOI to its first SOS segment, as a decoder reads them.
#pragma once

#include <cstdint>

namespace zot {

class ZOT_InputStorage;

// Reads a file forward through a block of its bytes: a short range costs one small read, a long one (a
// megabyte of marker segments) ever larger blocks, so that it costs few reads of the file.
class ZOT_ForwardReader {
 public:
  ZOT_ForwardReader(ZOT_InputStorage* storage, uint64_t end) : storage_(storage), end_(end) {}
  // The byte at `at`, or -1 at or past the end.
  int at(uint64_t at);

 private:
  ZOT_InputStorage* storage_;
  uint64_t end_;
  uint64_t from_ = 0, held_ = 0;
  uint64_t chunk_ = 4096;
  uint8_t block_[65536];
};

// Whether a marker code opens a segment of its own length: tables, frame and scan headers, application
// data and comments.
bool jpeg_segment_marker(int code);

// One marker segment: its code, where its (first) 0xFF lies, where its length field starts and where the
// segment ends.
struct ZOT_JPEGSegment {
  int code = 0;
  uint64_t at = 0, body = 0, end = 0;
};

// The marker segments of a stream that starts with SOI at `start`, in order, within the bytes before
// `bound`, up to and including its first SOS segment. Stray bytes between segments are passed over, as a
// decoder passes over them; the walk ends at a marker that opens no segment (EOI, RST), at a segment that
// runs past `bound`, or at the end of the bytes.
class ZOT_JPEGSegments {
 public:
  ZOT_JPEGSegments(ZOT_InputStorage* storage, uint64_t start, uint64_t bound);
  // Whether the bytes open with SOI: there are segments to walk.
  bool opens_with_soi() const { return soi_; }
  // The next segment; false at the end of the walk.
  bool next(ZOT_JPEGSegment* segment);
  // The byte at `at` through the walk's reader (a segment's fields cost no read of their own), -1 where
  // the bytes hold none.
  int byte(uint64_t at) { return in_.at(at); }

 private:
  ZOT_ForwardReader in_;
  uint64_t bound_;
  uint64_t at_;
  bool soi_ = false;
  bool done_ = false;
};

}  // namespace zot
