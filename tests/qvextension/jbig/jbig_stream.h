// Test helpers for JBIG streams: decoding through zot's decoder, walking a stream's marker
// segments to check and rebuild it, and making and decoding streams with jbigkit's tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/jbigkit.h"
#include "support/pnm.h"

namespace zot::test {

using bytes = std::vector<uint8_t>;

struct jbig_decode_limits {
  int32_t plane_mode = 3;
  uint64_t max_lines = 1u << 20;             // decode_line calls at most
  size_t max_allocation = size_t{64} << 20;  // what the test allocator grants
  size_t max_stored = size_t{256} << 20;     // bytes of decoded rows kept, all planes; more are dropped
};

struct jbig_decoded {
  int32_t error = 0;         // first error of header, start, lines or finish
  int32_t finish_error = 0;  // what jbig_finish returned
  uint32_t width = 0;
  uint32_t height = 0;  // YD when decoding ended (after any NEWLEN)
  uint32_t planes = 0;
  uint64_t lines = 0;     // decode_line calls that produced a line
  bool complete = false;  // every line of every plane decoded
  int allocations = 0;    // allocation calls granted
  int releases = 0;
  std::vector<bilevel_image> plane_images;  // height rows each, plane 0 first
};

// Decodes a whole stream; every line lands in the row the decoder said it was decoding.
jbig_decoded decode_with_zot(const bytes& stream, const jbig_decode_limits& limits = {});

struct jbig_header {
  uint8_t dl = 0, d = 0, p = 1;
  uint32_t xd = 0, yd = 0, l0 = 0;
  uint8_t mx = 0, my = 0, order = 0, options = 0;
};
std::optional<jbig_header> parse_header(const bytes& stream);
bytes header_bytes(const jbig_header& h);

// A stream cut into its pieces: floating marker segments (NEWLEN, ATMOVE, COMMENT) and stripe data
// entities (data up to and with their SDNORM/SDRST), in stream order; trailing bytes that are
// neither are one last piece of kind other.
enum class jbig_piece_kind { stripe, newlen, atmove, comment, abort, other };
struct jbig_piece {
  jbig_piece_kind kind;
  bytes raw;
  uint8_t end_marker = 0;  // stripes: 0x02 or 0x03
  uint32_t value = 0;      // NEWLEN: YD; ATMOVE: YAT; COMMENT: length
  int8_t tx = 0;           // ATMOVE
  uint8_t ty = 0;
};
std::vector<jbig_piece> split_stream(const bytes& stream);
bytes join_stream(const jbig_header& h, const std::vector<jbig_piece>& pieces);

bytes newlen_segment(uint32_t yd);
bytes atmove_segment(uint32_t yat, int8_t tx, uint8_t ty);
bytes comment_segment(const std::string& text);

// jbigkit's encoder of several planes, through files in `dir` (encode_pbm, for one plane, and
// jbgtopbm's decoding are in support/jbigkit.h).
std::optional<bytes> encode_pgm(const std::string& dir, const std::vector<std::string>& args,
                                const gray_image& image);

}  // namespace zot::test
