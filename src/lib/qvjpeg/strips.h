// The strips of an old-style TIFF JPEG frame (see jdl_set_strip_rows and jdl_set_strip_source): how the
// decoder passes from one strip to the next.
#pragma once

#include "lib/qvjpeg/context.h"

namespace zot {

// Whether the entropy decoder has taken bits it padded in after the data ended: the data ran out inside
// what was decoded.
inline bool jdl_padding_taken(const jdl_context* c) {
  return c->entropy.padded_bits > c->entropy.bits_available;
}

// Whether what the entropy decoder holds and the read-ahead buffer holds after its last code ends a
// segment: fill bits (ones), then zero bytes of padding up to a marker or the end of what is held; no
// coded byte.
bool jdl_rest_ends_segment(const jdl_context* c);
// The same up to the end of the data (read on past what the buffer holds), after the frame's last row.
bool jdl_rest_ends_data(jdl_context* c);

// Chooses how the strips are read once the frame is started: apart, where the caller keeps them apart
// and they can stand apart; else through.
void jdl_strips_begin(jdl_context* c);

// Passes into the next strip at a band start where the strip before has ended.
jdl_result jdl_strips_next(jdl_context* c);

// Decodes the next band. Data that ended inside the band gives jdl_warning_data_ended.
jdl_result jdl_strips_decode_band(jdl_context* c);

}  // namespace zot
