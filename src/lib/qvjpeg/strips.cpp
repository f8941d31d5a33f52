// Old-style TIFF JPEG strips: a frame whose strips the caller keeps apart is read either strip by strip,
// each an independent segment from its own first byte, or through, as one stream, as the caller says.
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
bool buffered_zeros(const jdl_context* c, bool* marker, int* marker_pos = nullptr) {
  for (int pos = c->buffer_pos; pos < c->buffer_count; ++pos) {
    const int b = c->buffer[pos];
    if (b == 0xFF) {
      *marker = marker_at(c, pos);
      if (marker_pos != nullptr) *marker_pos = pos;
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

// Reads the bytes after a marker one at a time: zero bytes are padding, and with `eoi_ends` so are 0xFF
// fill and an EOI marker, which ends them whatever follows; anything else is data.
class PaddingScan {
 public:
  explicit PaddingScan(bool eoi_ends) : eoi_ends_(eoi_ends) {}
  bool open() const { return state_ == State::zeros || state_ == State::fill; }
  void take(int b) {
    if (state_ == State::fill) {
      state_ = b == 0xFF ? State::fill : b == 0xD9 ? State::ended : State::data;
    } else if (b == 0xFF && eoi_ends_) {
      state_ = State::fill;
    } else if (b != 0) {
      state_ = State::data;
    }
  }
  // Whether the bytes taken are padding, up to an EOI, or up to the end of the input (`at_end`).
  bool padding(bool at_end) const { return state_ == State::ended || (at_end && open()); }

 private:
  enum class State { zeros, fill, ended, data };
  bool eoi_ends_;
  State state_ = State::zeros;
};

// Whether the input holds nothing but padding after the marker the decoder met (PaddingScan). Looked at
// without moving the input.
bool only_padding_after_marker(jdl_context* c, bool eoi_ends) {
  PaddingScan scan(eoi_ends);
  for (int pos = c->buffer_pos; pos < c->buffer_count && scan.open(); ++pos) scan.take(c->buffer[pos]);
  if (!scan.open()) return scan.padding(false);
  const int at = jdl_src_tell(c);
  uint8_t chunk[256];
  for (int got = 0; scan.open() && (got = jdl_src_read(c, chunk, static_cast<int>(sizeof chunk))) > 0;) {
    for (int i = 0; i < got && scan.open(); ++i) scan.take(chunk[i]);
  }
  return jdl_src_seek(c, at) >= 0 && scan.padding(true);
}

// Whether the marker `code` the decoder met after the frame's last row opens more coded data: an RST
// marker, of a stream read through, followed by anything but padding up to the end or EOI. That is coded
// data the frame has no rows for (a stream holding more intervals than the page, a reading taking in bytes
// of another kind), no picture of it. A strip read apart ends at its marker, whatever follows.
bool opens_more_data(jdl_context* c, int code) {
  return jdl_is_rst(code) && c->strip_mode != jdl_strips_apart && !only_padding_after_marker(c, true);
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
  if (held == HeldBits::segment_end && c->entropy.input_state == jdl_marker_met)
    return !opens_more_data(c, c->entropy.pending_marker);
  if (held != HeldBits::open) return held == HeldBits::segment_end;
  // Zero bytes of padding may run on past what the buffer holds.
  int pos = 0;
  for (bool marker = false; buffered_zeros(c, &marker, &pos);) {
    if (!marker) {
      if (!jdl_buffered_refill(c)) return true;
      continue;
    }
    if (pos + 1 >= c->buffer_count) return true;
    // Looked at from past the marker, and the buffer put back.
    const int from = c->buffer_pos;
    c->buffer_pos = pos + 2;
    const bool more = opens_more_data(c, c->buffer[pos + 1]);
    c->buffer_pos = from;
    return !more;
  }
  return false;
}

void jdl_strips_begin(jdl_context* c) {
  c->band_ends_strip = 0;
  if (c->strips.to_strip == nullptr) {
    c->strip_mode = jdl_strips_follow;
    return;
  }
  c->bytes_after_rows = 0;
  c->strip_mode = c->strips_apart != 0 && strips_may_stand_apart(c) ? jdl_strips_apart : jdl_strips_through;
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
    default:
      // A strip read apart whose rows end before its data does is no segment of its own: decoding it
      // took other bits for its codes. What it holds after the marker its rows end at is not read.
      if (!rest_ends_segment(c)) return jdl_error_corrupt;
      if (c->entropy.input_state == jdl_marker_met && !only_padding_after_marker(c, false))
        c->bytes_after_rows = 1;
      return open_strip(c);
  }
}

jdl_result jdl_strips_decode_band(jdl_context* c) {
  const int band_rows = c->band_height / static_cast<int>(c->scale);
  c->band_ends_strip = c->strip_mode == jdl_strips_apart && c->strip_countdown <= band_rows ? 1 : 0;
  jdl_start_band(c);
  c->band_rows_left = static_cast<uint16_t>(band_rows);
  return c->producer(c);
}

}  // namespace zot
