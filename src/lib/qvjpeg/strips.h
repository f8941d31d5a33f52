// The strips of an old-style TIFF JPEG frame (see jdl_set_strip_rows and jdl_set_strip_source): how the
// decoder passes from one strip to the next, and the band decoding that tells how a page's strips are
// laid out.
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

// Where a band's decoding starts: the entropy decoder's state and, for the bytes the read-ahead buffer
// held, the source position of the first one it had not handed out.
struct jdl_band_start {
  jdl_entropy_state entropy;
  int position;
};

// The decoder's state at a band start, and the decoder put back into it (false when the source cannot
// return to the band's first byte).
jdl_band_start jdl_save_band_start(jdl_context* c);
bool jdl_restore_band_start(jdl_context* c, const jdl_band_start& s);

// Chooses how the strips are read once the frame is started: through, where they cannot stand apart;
// trying, where the caller keeps them apart and the first strip's decoding is to tell.
void jdl_strips_begin(jdl_context* c);

// Passes into the next strip at a band start where the strip before has ended.
jdl_result jdl_strips_next(jdl_context* c);

// Decodes the next band. While the first strip is tried, a band that ran out of the strip's bytes is
// decoded again from its start with the strips read through. Data that ended inside the band gives
// jdl_warning_data_ended.
jdl_result jdl_strips_decode_band(jdl_context* c);

}  // namespace zot
