// Old-style TIFF JPEG strips: a frame whose strips the caller keeps apart is read either strip by strip,
// each an independent segment from its own first byte, or through, as one stream; decoding the first
// strip tells which.
#include "lib/qvjpeg/strips.h"

#include "lib/qvjpeg/markers.h"
#include "lib/qvjpeg/output.h"
#include "lib/qvjpeg/sequential.h"

namespace zot {

namespace {

constexpr int kSOI = 0xD8;
constexpr int kSOS = 0xDA;

void read_on(jdl_context* c, bool on) {
  if (c->strips.read_on != nullptr) c->strips.read_on(c->source_handle, on ? 1 : 0);
}

// Strips can stand apart only in a sequential frame of interleaved scans, decoded band by band, whose
// strips end where bands end.
bool strips_may_stand_apart(const jdl_context* c) {
  const int band_rows = c->band_height / static_cast<int>(c->scale);
  return c->sof == 0xC0 && c->scan_list == nullptr && c->subimage_index < 0 && c->dispatched == 0 &&
         (c->producer == jdl_produce_sequential || c->producer == jdl_produce_luma) && band_rows > 0 &&
         c->strip_rows < c->height && c->strip_rows % band_rows == 0;
}

// Whether a byte the read-ahead buffer holds, and the one after it, start a marker: 0xFF followed by a
// code (not a stuffed 0). A 0xFF at the end of what the buffer holds counts as one.
bool marker_at(const jdl_context* c, int pos) {
  return pos + 1 >= c->buffer_count || c->buffer[pos + 1] != 0;
}

// What the bits the entropy decoder holds past its last code are: coded data; the end of a segment (the
// 0xFF of a marker it met, after nothing but zero bytes); or fill bits and zero bytes so far, the input
// going on.
enum class HeldBits { coded, segment_end, open };

HeldBits held_bits(const jdl_context* c, bool fill_to_end = false) {
  const jdl_entropy_state& e = c->entropy;
  const int data = e.bits_available - e.padded_bits;  // the padded bits lie below the data's
  if (data < 0) return HeldBits::coded;
  const int partial = data % 8;
  if (partial > 0) {
    const uint64_t ones = (uint64_t{1} << partial) - 1;
    if (((e.bit_buffer >> (e.bits_available - partial)) & ones) != ones) return HeldBits::coded;
  }
  // Whole bytes already in the bit buffer; the reader stops after the 0xFF of a marker it meets (or, with
  // `fill_to_end`, after 0xFF fill that runs up to the input's end).
  const int bytes = (data - partial) / 8;
  const bool ff_ends = e.input_state == jdl_marker_met || (fill_to_end && e.input_state == jdl_input_ended);
  for (int k = 0; k < bytes; ++k) {
    const int b = static_cast<int>((e.bit_buffer >> (e.bits_available - partial - 8 * (k + 1))) & 0xFF);
    if (b == 0xFF && k + 1 == bytes && ff_ends) return HeldBits::segment_end;
    if (b != 0) return HeldBits::coded;
  }
  return e.input_state != jdl_input_open ? HeldBits::segment_end : HeldBits::open;
}

// Whether the read-ahead buffer's bytes from its position on are zero bytes up to a marker (*marker
// then true) or to the end of what it holds.
bool buffered_zeros(const jdl_context* c, bool* marker) {
  for (int pos = c->buffer_pos; pos < c->buffer_count; ++pos) {
    const int b = c->buffer[pos];
    if (b == 0xFF) {
      *marker = marker_at(c, pos);
      return *marker;
    }
    if (b != 0) return false;
  }
  return true;
}

// Whether what a strip holds after its rows ends a segment: the rest of the last byte is fill bits
// (ones), and what follows is nothing, a marker or zero bytes (a writer's padding). Anything else is more
// coded data: in the first strip, the next rows' (the strip's bytes end inside the coded rows of the
// strips after it).
bool rest_ends_segment(const jdl_context* c) {
  const HeldBits held = held_bits(c);
  bool marker = false;
  return held == HeldBits::segment_end || (held == HeldBits::open && buffered_zeros(c, &marker));
}

// Whether the strip holds nothing but zero bytes of padding after the marker its rows ended at: a strip
// that holds more coded bytes after it (a scan cut at byte points past an RST marker) is no segment of
// its own, whatever marker ends its rows. Looked at without moving the input.
bool only_padding_after_marker(jdl_context* c) {
  for (int pos = c->buffer_pos; pos < c->buffer_count; ++pos) {
    if (c->buffer[pos] != 0) return false;
  }
  const int at = jdl_src_tell(c);
  uint8_t chunk[256];
  bool zeros = true;
  for (int got = 0; zeros && (got = jdl_src_read(c, chunk, static_cast<int>(sizeof chunk))) > 0;) {
    for (int i = 0; i < got && zeros; ++i) zeros = chunk[i] == 0;
  }
  return jdl_src_seek(c, at) >= 0 && zeros;
}

// The strips are one stream from here on: the bits padded in at the first strip's end are dropped and
// the input goes on in the next strip.
void read_through(jdl_context* c) {
  jdl_entropy_state& e = c->entropy;
  e.bit_buffer >>= e.padded_bits;
  e.bits_available -= e.padded_bits;
  e.padded_bits = 0;
  if (e.input_state == jdl_input_ended) e.input_state = jdl_input_open;
  if (e.decode_status == jdl_input_ended) e.decode_status = jdl_ok;
  c->strip_mode = jdl_strips_through;
  read_on(c, true);
}

// A strip that opens with a scan header starts a scan of the frame's components over again, with the
// tables it names.
jdl_result read_strip_scan(jdl_context* c) {
  if (c->buffer_count < 5 || c->buffer[4] != c->scan.components) return jdl_error_malformed;
  c->buffer_pos = 2;
  const jdl_result r = jdl_read_sos(c);
  if (r <= 0) return r;
  for (uint32_t i = 0; i < c->component_count; ++i) {
    if (!c->in_scan[i]) return jdl_error_malformed;
  }
  return jdl_ok;
}

// The marker a strip read apart may open with: the RST that closes the interval before, which is passed
// over (one of another number tells of intervals lost), or its scan's SOS segment. A whole stream among
// strips of the frame's data is damaged data, as a strip of the frame's data among whole streams is. The
// interval the last strip ended closes as if its RST were there.
jdl_result open_segment(jdl_context* c) {
  const int expected = c->entropy.next_restart;
  c->entropy.next_restart = (expected + 1) & 7;
  if (!jdl_buffered_refill(c) || c->buffer_count < 2 || c->buffer[0] != 0xFF) return jdl_ok;
  const int code = c->buffer[1];
  if (jdl_is_rst(code)) {
    c->buffer_pos = 2;
    return (code & 7) == expected ? jdl_ok : jdl_error_corrupt;
  }
  if (code == kSOS) return read_strip_scan(c);
  return code == kSOI ? jdl_error_corrupt : jdl_ok;
}

// Moves to the first byte of the strip now due and starts the entropy decoder there afresh.
jdl_result open_strip(jdl_context* c) {
  if (c->strips.to_strip(c->source_handle, c->strip_index) <= 0) return jdl_error_read;
  c->buffer_count = 0;
  c->buffer_pos = 0;
  c->entropy.pending_marker = 0;
  const jdl_result r = jdl_reset_decoder(c);
  if (r <= 0) return r;
  c->entropy.restart_mcus = 0;
  c->entropy.skip_carry = 0;
  return open_segment(c);
}

}  // namespace

bool jdl_rest_ends_segment(const jdl_context* c) {
  return rest_ends_segment(c);
}

bool jdl_rest_ends_data(jdl_context* c) {
  // After the frame's last row, 0xFF fill up to the end of the data ends it too: the last strip of
  // unknown length may run on over fill a writer left before what follows it in the file.
  const HeldBits held = held_bits(c, true);
  if (held != HeldBits::open) return held == HeldBits::segment_end;
  // Zero bytes of padding may run on past what the buffer holds.
  for (bool marker = false; buffered_zeros(c, &marker);) {
    if (marker || !jdl_buffered_refill(c)) return true;
  }
  return false;
}

jdl_band_start jdl_save_band_start(jdl_context* c) {
  jdl_band_start s{c->entropy, 0};
  // The bytes the buffer holds but has not handed out are fetched again from the source.
  const int held = c->buffer_count - c->buffer_pos;
  s.position = jdl_src_tell(c) - held;
  if (s.entropy.unfetched >= 0) s.entropy.unfetched += held;
  return s;
}

bool jdl_restore_band_start(jdl_context* c, const jdl_band_start& s) {
  if (jdl_src_seek(c, s.position) < 0) return false;
  c->buffer_count = 0;
  c->buffer_pos = 0;
  c->entropy = s.entropy;
  return true;
}

void jdl_strips_begin(jdl_context* c) {
  c->band_ends_strip = 0;
  if (c->strips.to_strip == nullptr) {
    c->strip_mode = jdl_strips_follow;
    return;
  }
  c->strip_mode = strips_may_stand_apart(c) ? jdl_strips_trying : jdl_strips_through;
  read_on(c, c->strip_mode == jdl_strips_through);
}

jdl_result jdl_strips_next(jdl_context* c) {
  // Strips lower than a band end several at a band start.
  c->strip_index += 1 + (c->strip_rows > 0 ? -c->strip_countdown / c->strip_rows : 0);
  c->strip_countdown = c->strip_rows;
  switch (c->strip_mode) {
    case jdl_strips_follow:
      // The next strip starts at the byte after the one the last strip ended in.
      c->entropy.bits_available &= ~7;
      for (int i = 0; i < jdl_max_components; ++i) c->entropy.dc_prediction[i] = 0;
      return jdl_ok;
    case jdl_strips_through:
      return jdl_ok;
    case jdl_strips_trying:
      if (!rest_ends_segment(c) || (c->entropy.input_state == jdl_marker_met && c->apart_at_markers == 0 &&
                                    !only_padding_after_marker(c))) {
        read_through(c);
        return jdl_ok;
      }
      c->strip_mode = jdl_strips_apart;
      return open_strip(c);
    default:
      // A strip read apart whose rows end before its data does is no segment of its own: decoding it
      // took other bits for its codes.
      return rest_ends_segment(c) ? open_strip(c) : jdl_error_corrupt;
  }
}

jdl_result jdl_strips_decode_band(jdl_context* c) {
  const int band_rows = c->band_height / static_cast<int>(c->scale);
  const bool apart = c->strip_mode == jdl_strips_trying || c->strip_mode == jdl_strips_apart;
  c->band_ends_strip = apart && c->strip_countdown <= band_rows ? 1 : 0;
  const bool trying = c->strip_mode == jdl_strips_trying;
  const jdl_band_start start = trying ? jdl_save_band_start(c) : jdl_band_start{};
  jdl_start_band(c);
  c->band_rows_left = static_cast<uint16_t>(band_rows);
  jdl_result r = c->producer(c);
  if (trying && (r == jdl_warning_data_ended || jdl_padding_taken(c))) {
    // The first strip ran out inside its rows (a code failed, or the last codes took bits padded in after
    // its end): its bytes go on in the next strip's.
    if (!jdl_restore_band_start(c, start)) return jdl_error_read;
    read_through(c);
    c->band_ends_strip = 0;
    jdl_start_band(c);
    r = c->producer(c);
  }
  return r;
}

}  // namespace zot
