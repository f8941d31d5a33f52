// Running the JPEG decoding library over streams held in memory, for its tests: whole decodings with
// every row's result and an allocator that counts and fails allocations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/qvjpeg/jdl.h"
#include "support/jpeg_sample_compare.h"
#include "support/libjpeg_oracle.h"

namespace zot::test {

// Allocations through the C heap that are counted, and the n-th of them (1 = the first) refused.
struct counting_allocator {
  jdl_allocator allocator;
  int64_t outstanding = 0;
  int64_t calls = 0;
  int64_t fail_at = 0;

  counting_allocator();
};

struct jdl_run_options {
  jdl_color wanted = jdl_color_as_stored;
  int scale = 1;
  bool luminance_only = false;
  int32_t strip_rows = 0;
  bool generic_path = false;   // keeps a full-size baseline frame off the dispatched path
  bool rgb_output = false;     // the rows of a YCbCr stream asked for as RGB once the header is read
  bool account_bytes = false;  // the decoding held to its bytes (jdl_set_account_bytes)
  // Above 0: once decoding has started, the source hands out at most this many bytes a read; it ends
  // with a negative count (its state takes the context's user word, so the C heap serves instead of
  // `allocator`).
  int read_piece = 0;
  const std::vector<uint8_t>* tables = nullptr;  // a tables-only stream lent to the stream's context
  counting_allocator* allocator = nullptr;
};

struct jdl_run {
  jdl_result header = 0;
  jdl_result start = 0;
  jdl_result failure = 1;  // the first row result of 0 or below, 1 when there was none
  jdl_color output_color = 0;
  int dispatched = 0;      // the path taken
  int sampling_class = 0;  // of the dispatched path
  jpeg_samples image;
  std::vector<jdl_result> rows;  // the result of every row read
};

// Options for a full-size decoding on the dispatched path (the default) or the generic one.
jdl_run_options on_path(bool dispatched);
// " (dispatched)" or " (generic)", for messages.
std::string path_name(bool dispatched);

// Reads the header, starts and reads every row; stops at the first failure.
jdl_run jdl_decode(const std::vector<uint8_t>& stream, const jdl_run_options& options = {});

// Strip rows beyond the height: no old-style strip ever restarts, but the frame decodes on the generic
// path, which is how a caller of the library reaches it at full size.
void take_generic_path(jdl_context* c);

// A memory source over the bytes (the state comes from the C heap; the context reading it frees it).
jdl_source memory_source(const std::vector<uint8_t>& bytes);

// Decodes the stream on a path with each of its allocations failing in turn: every run fails with -1
// in the operation that needed the memory (the header, the start, or the rows that read tables between
// scans) or decodes completely, and nothing leaks.
void expect_allocation_failures_handled(const std::vector<uint8_t>& stream, bool dispatched = true);
// Decodes damaged copies of the stream (cut, flipped, inserted and deleted bytes): each ends with a
// result and no fault (the sanitizer build checks the memory accesses and the arithmetic), and a
// decoding that starts and does not fail delivers every row.
void expect_damaged_copies_decode_safely(const std::vector<uint8_t>& stream, uint64_t seed);

// Every sample within 1 of libjpeg's accurate transform, with no leaning either way
// (`within_decoder_tolerance`).
void expect_tolerance(const jpeg_samples& ours, const jpeg_samples& oracle, const std::string& what);

}  // namespace zot::test
