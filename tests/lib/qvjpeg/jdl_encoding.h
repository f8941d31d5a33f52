// Contexts of the JPEG library started for encoding, for its tests: header streams that describe the
// frame to encode, the encoding start with its options, and a whole encoder built on the row feeders,
// down-samplers, MCU builders and reciprocal tables, finished by the forward DCT kernel.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "jdl_decoding.h"
#include "lib/qvjpeg/encoding.h"
#include "support/jpeg_fixtures.h"

namespace zot::test {

using sampling_factors = std::vector<std::pair<int, int>>;

inline const sampling_factors k444 = {{1, 1}, {1, 1}, {1, 1}};
inline const sampling_factors k422 = {{2, 1}, {1, 1}, {1, 1}};
inline const sampling_factors k420 = {{2, 2}, {1, 1}, {1, 1}};
inline const sampling_factors k411 = {{4, 1}, {1, 1}, {1, 1}};

// A baseline stream libjpeg makes of a picture of the frame (components taken as they are: gray, YCbCr
// or CMYK), whose header describes the frame; empty when libjpeg refuses it.
byte_vector dct_header(int width, int height, int components, const sampling_factors& sampling = {});
// SOI, SOF3, a DHT, SOS with the predictor and point transform, EOI.
byte_vector lossless_header(int precision, int width, int height, int components, int predictor,
                            int point_transform);

struct encode_options {
  int quality = 75;
  bool two_tables = true;
  int color_transform = 0;
  bool whole_image = false;
  bool generic_path = false;  // strip rows beyond the height: the dispatched-path flag stays 0
  bool record = true;         // give the context a reciprocal-table record
};

// The default options with a colour-transform flag (and the whole-image flag).
inline encode_options with_transform(int flag, bool whole_image = false) {
  encode_options o;
  o.color_transform = flag;
  o.whole_image = whole_image;
  return o;
}

// A context over a header stream with its encoding options set, memory counted; destroyed with it.
class encoding_context {
 public:
  encoding_context(const byte_vector& stream, const encode_options& options = {}, int64_t fail_at = 0);
  ~encoding_context();
  encoding_context(const encoding_context&) = delete;
  encoding_context& operator=(const encoding_context&) = delete;

  jdl_result start() { return jdl_start(c); }
  // Destroys the context now; the allocator's count then shows what it left behind.
  void destroy();

  counting_allocator allocator;
  jdl_reciprocal_record record{};
  jdl_context* c = nullptr;
  jdl_result header = 0;

 private:
  byte_vector stream_;
};

// Encodes a picture (W x n samples a row, n the frame's components) through a context started for a
// DCT frame: per band the rows are fed (the last one repeated below the picture), 4:1:1 chroma is
// down-sampled, and every MCU is built and transformed with fdct_quantize and the record's reciprocal
// tables. The blocks come back in MCU-padded grids with the context's quantisation tables.
libjpeg_coefficients encode_blocks(jdl_context* c, const jdl_reciprocal_record& record,
                                   const jpeg_samples& picture);

// The blocks as a baseline stream: the header of `model` (a stream of the same frame) with the
// context's quantisation tables, one interleaved scan.
byte_vector encoded_stream(const jdl_context* c, const byte_vector& model,
                           const libjpeg_coefficients& blocks);

// Peak signal-to-noise ratio of b against a in dB (same sizes).
double psnr(const jpeg_samples& a, const jpeg_samples& b);

}  // namespace zot::test
