// JBIG bi-level decoder: header, floating marker segments, the adaptive arithmetic decoder with its
// byte input, typical prediction and the six line decoders of the two templates.
#include "qvextension/jbig/jbig_decoder.h"

#include <array>
#include <cstring>

namespace zot {

namespace {

// Probability estimation: interval size LSZ, next state after an LPS and after an MPS, and whether
// an LPS exchanges the sense of the MPS.
struct jbig_estimate {
  uint16_t lsz;
  uint8_t nlps;
  uint8_t nmps;
  uint8_t switch_mps;
};

constexpr jbig_estimate jbig_estimates[113] = {
    {0x5a1d, 1, 1, 1},     {0x2586, 14, 2, 0},    {0x1114, 16, 3, 0},    {0x080b, 18, 4, 0},
    {0x03d8, 20, 5, 0},    {0x01da, 23, 6, 0},    {0x00e5, 25, 7, 0},    {0x006f, 28, 8, 0},
    {0x0036, 30, 9, 0},    {0x001a, 33, 10, 0},   {0x000d, 35, 11, 0},   {0x0006, 9, 12, 0},
    {0x0003, 10, 13, 0},   {0x0001, 12, 13, 0},   {0x5a7f, 15, 15, 1},   {0x3f25, 36, 16, 0},
    {0x2cf2, 38, 17, 0},   {0x207c, 39, 18, 0},   {0x17b9, 40, 19, 0},   {0x1182, 42, 20, 0},
    {0x0cef, 43, 21, 0},   {0x09a1, 45, 22, 0},   {0x072f, 46, 23, 0},   {0x055c, 48, 24, 0},
    {0x0406, 49, 25, 0},   {0x0303, 51, 26, 0},   {0x0240, 52, 27, 0},   {0x01b1, 54, 28, 0},
    {0x0144, 56, 29, 0},   {0x00f5, 57, 30, 0},   {0x00b7, 59, 31, 0},   {0x008a, 60, 32, 0},
    {0x0068, 62, 33, 0},   {0x004e, 63, 34, 0},   {0x003b, 32, 35, 0},   {0x002c, 33, 9, 0},
    {0x5ae1, 37, 37, 1},   {0x484c, 64, 38, 0},   {0x3a0d, 65, 39, 0},   {0x2ef1, 67, 40, 0},
    {0x261f, 68, 41, 0},   {0x1f33, 69, 42, 0},   {0x19a8, 70, 43, 0},   {0x1518, 72, 44, 0},
    {0x1177, 73, 45, 0},   {0x0e74, 74, 46, 0},   {0x0bfb, 75, 47, 0},   {0x09f8, 77, 48, 0},
    {0x0861, 78, 49, 0},   {0x0706, 79, 50, 0},   {0x05cd, 48, 51, 0},   {0x04de, 50, 52, 0},
    {0x040f, 50, 53, 0},   {0x0363, 51, 54, 0},   {0x02d4, 52, 55, 0},   {0x025c, 53, 56, 0},
    {0x01f8, 54, 57, 0},   {0x01a4, 55, 58, 0},   {0x0160, 56, 59, 0},   {0x0125, 57, 60, 0},
    {0x00f6, 58, 61, 0},   {0x00cb, 59, 62, 0},   {0x00ab, 61, 63, 0},   {0x008f, 61, 32, 0},
    {0x5b12, 65, 65, 1},   {0x4d04, 80, 66, 0},   {0x412c, 81, 67, 0},   {0x37d8, 82, 68, 0},
    {0x2fe8, 83, 69, 0},   {0x293c, 84, 70, 0},   {0x2379, 86, 71, 0},   {0x1edf, 87, 72, 0},
    {0x1aa9, 87, 73, 0},   {0x174e, 72, 74, 0},   {0x1424, 72, 75, 0},   {0x119c, 74, 76, 0},
    {0x0f6b, 74, 77, 0},   {0x0d51, 75, 78, 0},   {0x0bb6, 77, 79, 0},   {0x0a40, 77, 48, 0},
    {0x5832, 80, 81, 1},   {0x4d1c, 88, 82, 0},   {0x438e, 89, 83, 0},   {0x3bdd, 90, 84, 0},
    {0x34ee, 91, 85, 0},   {0x2eae, 92, 86, 0},   {0x299a, 93, 87, 0},   {0x2516, 86, 71, 0},
    {0x5570, 88, 89, 1},   {0x4ca9, 95, 90, 0},   {0x44d9, 96, 91, 0},   {0x3e22, 97, 92, 0},
    {0x3824, 99, 93, 0},   {0x32b4, 99, 94, 0},   {0x2e17, 93, 86, 0},   {0x56a8, 95, 96, 1},
    {0x4f46, 101, 97, 0},  {0x47e5, 102, 98, 0},  {0x41cf, 103, 99, 0},  {0x3c3d, 104, 100, 0},
    {0x375e, 99, 93, 0},   {0x5231, 105, 102, 0}, {0x4c0f, 106, 103, 0}, {0x4639, 107, 104, 0},
    {0x415e, 103, 99, 0},  {0x5627, 105, 106, 1}, {0x50e7, 108, 107, 0}, {0x4b85, 109, 103, 0},
    {0x5597, 110, 109, 0}, {0x504f, 111, 107, 0}, {0x5a10, 110, 111, 1}, {0x5522, 112, 109, 0},
    {0x59eb, 112, 111, 1},
};

// The same table indexed by a whole context state byte (index and MPS), so that a decision costs
// one lookup: the next state bytes carry the MPS they leave behind.
struct jbig_transition {
  uint16_t lsz;
  uint8_t next_lps;
  uint8_t next_mps;
};

constexpr std::array<jbig_transition, 256> make_transitions() {
  std::array<jbig_transition, 256> t{};
  for (unsigned s = 0; s < 256; ++s) {
    const unsigned i = s & 0x7f;
    const unsigned mps = s >> 7;
    if (i >= 113) {
      t[s] = t[0];
      continue;
    }
    const jbig_estimate& e = jbig_estimates[i];
    const unsigned mps_after_lps = e.switch_mps ? mps ^ 1 : mps;
    t[s] = {e.lsz, static_cast<uint8_t>(e.nlps | (mps_after_lps << 7)),
            static_cast<uint8_t>(e.nmps | (mps << 7))};
  }
  return t;
}

constexpr std::array<jbig_transition, 256> jbig_transitions = make_transitions();

// Typical-prediction contexts of the two templates.
constexpr unsigned jbig_tp_context_two_line = 0x195;
constexpr unsigned jbig_tp_context_three_line = 0x0e5;
constexpr uint8_t jbig_dp_options = jbig_option_dpon | jbig_option_dppriv | jbig_option_dplast;
constexpr uint32_t jbig_dp_table_size = 1728;
// Adaptive pixel offsets up to this come from the word of decoded bits; further ones from the line.
constexpr unsigned jbig_at_word_limit = 24;

bool in_stripe_state(uint32_t state) {
  return state == jbig_state_stripe_data || state == jbig_state_sdnorm || state == jbig_state_sdrst;
}

bool stripe_ended(uint32_t state) {
  return state == jbig_state_sdnorm || state == jbig_state_sdrst;
}

uint8_t read_byte(jbig_decoder_context* cx) {
  if (cx->pushback_count > 0) return cx->pushback[--cx->pushback_count];
  if (cx->byte_input) return cx->byte_input(cx, cx->byte_input_user);
  jbig_set_error(cx, jbig_error_input_ended);
  return 0;
}

void push_back(jbig_decoder_context* cx, uint8_t b) {
  if (cx->pushback_count < jbig_pushback_size) cx->pushback[cx->pushback_count++] = b;
}

uint32_t read_u32(jbig_decoder_context* cx) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | read_byte(cx);
  return v;
}

// Reads up to n bytes ahead, for the caller to push back; stops at the end of the input and clears
// the error that raised, so that only bytes the input really gave are pushed back. Called with no
// error stored. Returns the count read.
unsigned peek_bytes(jbig_decoder_context* cx, uint8_t* bytes, unsigned n) {
  unsigned got = 0;
  while (got < n) {
    const uint8_t b = read_byte(cx);
    if (cx->error != jbig_ok) {
      cx->error = jbig_ok;
      break;
    }
    bytes[got++] = b;
  }
  return got;
}

void unread_bytes(jbig_decoder_context* cx, const uint8_t* bytes, unsigned n) {
  while (n > 0) push_back(cx, bytes[--n]);
}

// One BYTEIN: the next byte of stripe data for bits 15 to 8 of C, or 0 once the stripe data has
// ended (a marker was met) or an error stands.
uint32_t jbig_arith_byte_in(jbig_decoder_context* cx) {
  if (cx->state != jbig_state_stripe_data || cx->error != jbig_ok) return 0;
  const uint8_t b = read_byte(cx);
  if (b != 0xff) return uint32_t{b} << 8;
  const uint8_t b2 = read_byte(cx);
  switch (b2) {
    case 0x00:
      return 0xff00;
    case 0x02:
      cx->state = jbig_state_sdnorm;
      return 0;
    case 0x03:
      cx->state = jbig_state_sdrst;
      return 0;
    case 0x04:
      jbig_set_error(cx, jbig_error_abort);
      return 0;
    default:
      push_back(cx, b2);
      return 0xff00;
  }
}

// The arithmetic decoder's registers, held in locals while a line is decoded.
struct jbig_registers {
  uint32_t a;
  uint32_t c;
  int32_t ct;  // bits left in the low byte of C before the next BYTEIN; always at least 1 here
};

inline unsigned decode_bit(jbig_decoder_context* cx, jbig_registers& r, uint8_t& state) {
  const jbig_transition& t = jbig_transitions[state];
  const unsigned mps = state >> 7;
  unsigned pixel;
  r.a -= t.lsz;
  if ((r.c >> 16) < r.a) {
    if (r.a >= 0x8000) return mps;
    if (r.a < t.lsz) {
      pixel = mps ^ 1;
      state = t.next_lps;
    } else {
      pixel = mps;
      state = t.next_mps;
    }
  } else {
    r.c -= r.a << 16;
    if (r.a < t.lsz) {
      pixel = mps;
      state = t.next_mps;
    } else {
      pixel = mps ^ 1;
      state = t.next_lps;
    }
    r.a = t.lsz;
  }
  // Renormalise: shift A up to at least 0x8000, taking in a byte each time CT runs out.
  int n = __builtin_clz(r.a) - 16;
  while (n >= r.ct) {
    r.a <<= r.ct;
    r.c <<= r.ct;
    n -= r.ct;
    r.c |= jbig_arith_byte_in(cx);
    r.ct = 8;
  }
  r.a <<= n;
  r.c <<= n;
  r.ct -= n;
  return pixel;
}

jbig_registers load_registers(const jbig_plane_state& ps) {
  return {ps.a, ps.c, ps.ct};
}

void store_registers(jbig_plane_state& ps, const jbig_registers& r) {
  ps.a = r.a;
  ps.c = r.c;
  ps.ct = r.ct;
}

enum class jbig_at : int {
  default_position,  // (x + 2, y - 1)
  word,              // (x - tx, y), tx 1 to 24, from the word of decoded bits
  line,              // (x - tx, y), tx 25 to 127, from the line decoded so far
};

// Decodes one line of pixels. The lines above are read through 24-bit windows shifted one bit per
// pixel and refilled one byte per eight pixels; at pixel k of byte j a window holds bytes j - 1, j
// and j + 1 shifted left by k, so pixel x + d sits at bit 15 - d. Every context is shifts and masks.
template <bool TwoLine, jbig_at At>
void decode_pixels(jbig_decoder_context* cx, jbig_plane_state& ps, uint8_t* line, unsigned tx) {
  const uint8_t* above = ps.previous_line;
  const uint8_t* above2 = ps.line_before;
  uint8_t* states = ps.states;
  jbig_registers r = load_registers(ps);
  const size_t whole = cx->xd >> 3;
  const unsigned rest = cx->xd & 7;

  uint32_t w1 = (uint32_t{above[-1]} << 16) | (uint32_t{above[0]} << 8) | above[1];
  uint32_t w2 = TwoLine ? 0 : (uint32_t{above2[-1]} << 16) | (uint32_t{above2[0]} << 8) | above2[1];
  uint32_t bits = 0;  // decoded pixels of this line, the last one in bit 0
  // The adaptive pixel x - tx read from the line itself: window over bytes j - q - 1 and j - q
  // (tx = 8q + s), shifted one bit per pixel, so the pixel sits at bit 7 + s.
  const unsigned q = tx >> 3;
  const unsigned at_bit = 7 + (tx & 7);
  const uint8_t* at_source = line - q;
  uint32_t wa = At == jbig_at::line ? (uint32_t{at_source[-1]} << 8) | at_source[0] : 0;
  constexpr unsigned at_shift = TwoLine ? 4 : 2;

  auto pixel = [&]() {
    unsigned context;
    if constexpr (TwoLine)
      context = ((w1 >> 9) & (At == jbig_at::default_position ? 0x3f0 : 0x3e0)) | (bits & 0x0f);
    else
      context = ((w2 >> 7) & 0x380) | ((w1 >> 11) & (At == jbig_at::default_position ? 0x7c : 0x78)) |
                (bits & 0x03);
    if constexpr (At == jbig_at::word) context |= ((bits >> (tx - 1)) & 1) << at_shift;
    if constexpr (At == jbig_at::line) context |= ((wa >> at_bit) & 1) << at_shift;
    bits = (bits << 1) | decode_bit(cx, r, states[context]);
    w1 <<= 1;
    if constexpr (!TwoLine) w2 <<= 1;
    if constexpr (At == jbig_at::line) wa <<= 1;
  };

  // Blank stretch: when every pixel of the template is white for all eight pixels of the byte, each
  // of them has context 0. If that context predicts white and A stays at least 0x8000 and above
  // C's high half for eight subtractions of LSZ, the eight decisions are MPS without renormalising
  // and come down to A -= 8 LSZ: the same result as eight calls, at the cost of one.
  auto blank_byte = [&]() {
    bool blank;
    if constexpr (TwoLine)
      blank = ((w1 >> 6) & 0x1fff) == 0 && (bits & 0x0f) == 0;  // (x-3 .. x+9, y-1)
    else
      blank = ((w1 >> 6) & 0xfff) == 0 && ((w2 >> 7) & 0x3ff) == 0 && (bits & 0x03) == 0;
    if constexpr (At == jbig_at::word) blank = blank && bits == 0;
    if constexpr (At == jbig_at::line) blank = blank && ((wa >> (at_bit - 7)) & 0xff) == 0;
    if (!blank || (states[0] & 0x80)) return false;
    const uint32_t run = 8 * uint32_t{jbig_transitions[states[0]].lsz};
    if (run > r.a - 0x8000 || (r.c >> 16) >= r.a - run) return false;
    r.a -= run;
    bits <<= 8;
    w1 <<= 8;
    if constexpr (!TwoLine) w2 <<= 8;
    if constexpr (At == jbig_at::line) wa <<= 8;
    return true;
  };

  for (size_t j = 0; j < whole; ++j) {
    if (!blank_byte())
      for (int k = 0; k < 8; ++k) pixel();
    line[j] = static_cast<uint8_t>(bits);
    w1 |= above[j + 2];
    if constexpr (!TwoLine) w2 |= above2[j + 2];
    if constexpr (At == jbig_at::line) wa |= at_source[j + 1];
  }
  if (rest > 0) {
    for (unsigned k = 0; k < rest; ++k) pixel();
    line[whole] = static_cast<uint8_t>(bits << (8 - rest));
  }
  store_registers(ps, r);
}

using jbig_line_decoder = void (*)(jbig_decoder_context*, jbig_plane_state&, uint8_t*, unsigned);

constexpr jbig_line_decoder jbig_line_decoders[6] = {
    decode_pixels<true, jbig_at::default_position>,
    decode_pixels<true, jbig_at::word>,
    decode_pixels<true, jbig_at::line>,
    decode_pixels<false, jbig_at::default_position>,
    decode_pixels<false, jbig_at::word>,
    decode_pixels<false, jbig_at::line>,
};

void apply_newlen(jbig_decoder_context* cx, uint32_t yd) {
  if (!(cx->options & jbig_option_vlength)) {
    jbig_set_error(cx, jbig_error_newlen);
    return;
  }
  cx->yd = yd;
}

void add_atmove(jbig_decoder_context* cx, uint32_t yat, int8_t tx, uint8_t ty) {
  const int lowest = ty != 0 ? -int{cx->mx} : 0;
  if (tx < lowest || tx > int{cx->mx}) {
    jbig_set_error(cx, jbig_error_atmove_tx);
    tx = 0;
  }
  if (ty > cx->my) {
    jbig_set_error(cx, jbig_error_atmove_ty);
    ty = 0;
    tx = 0;  // a tx below 0 is only allowed with ty above 0; the line decoders take 0 to 127
  }
  if (cx->pending_count >= jbig_max_atmoves) {
    jbig_set_error(cx, jbig_error_atmove_count);
    return;
  }
  // After every entry with the same YAT, so that the later one is applied last and takes effect.
  uint32_t at = cx->pending_count;
  while (at > 0 && cx->pending[at - 1].yat > yat) {
    cx->pending[at] = cx->pending[at - 1];
    --at;
  }
  cx->pending[at] = {yat, tx, ty};
  ++cx->pending_count;
}

// Reads an escape: the marker byte after 0xFF, or -1 when the input failed or the next byte is not
// 0xFF (that byte is pushed back).
int read_marker(jbig_decoder_context* cx) {
  const uint8_t b = read_byte(cx);
  if (cx->error != jbig_ok) return -1;
  if (b != 0xff) {
    push_back(cx, b);
    return -1;
  }
  const uint8_t marker = read_byte(cx);
  return cx->error != jbig_ok ? -1 : marker;
}

// Reads the floating marker segments (NEWLEN, ATMOVE, COMMENT) that may stand between stripes.
void jbig_read_markers(jbig_decoder_context* cx) {
  while (cx->error == jbig_ok) {
    const int marker = read_marker(cx);
    if (marker < 0) return;
    switch (marker) {
      case 0x04:
        jbig_set_error(cx, jbig_error_abort);
        return;
      case 0x05: {
        const uint32_t yd = read_u32(cx);
        if (cx->error == jbig_ok) apply_newlen(cx, yd);
        break;
      }
      case 0x06: {
        const uint32_t yat = read_u32(cx);
        const uint8_t tx = read_byte(cx);
        const uint8_t ty = read_byte(cx);
        if (cx->error == jbig_ok) add_atmove(cx, yat, static_cast<int8_t>(tx), ty);
        break;
      }
      case 0x07: {
        uint32_t length = read_u32(cx);
        while (length > 0 && cx->error == jbig_ok) {
          read_byte(cx);
          --length;
        }
        break;
      }
      default:
        push_back(cx, static_cast<uint8_t>(marker));
        push_back(cx, 0xff);
        return;
    }
  }
}

// Takes the SDNORM or SDRST that ends the stripe, unless the arithmetic decoder or the look-ahead
// has met it already. The marker is tried once: anything but a stripe end is left in the input.
void end_stripe(jbig_decoder_context* cx) {
  if (cx->state == jbig_state_stripe_data) {
    const int marker = read_marker(cx);
    if (marker < 0) {
      jbig_set_error(cx, jbig_error_marker_expected);  // unless the input failed first
      return;
    }
    if (marker == 0x02) {
      cx->state = jbig_state_sdnorm;
    } else if (marker == 0x03) {
      cx->state = jbig_state_sdrst;
    } else if (marker == 0x04) {
      jbig_set_error(cx, jbig_error_abort);
      return;
    } else {
      push_back(cx, static_cast<uint8_t>(marker));
      push_back(cx, 0xff);
    }
  }
  if (!stripe_ended(cx->state)) jbig_set_error(cx, jbig_error_state);
}

// After each line: notices the end of the stripe data as soon as it comes, and a NEWLEN that
// follows it together with the (empty) stripe after, so that a stripe cut short by the new height
// stops at its real last line.
// Called with no error stored, so that every error met here is its own and may be cleared.
void look_ahead(jbig_decoder_context* cx) {
  uint8_t bytes[8];
  if (cx->state == jbig_state_stripe_data) {
    const unsigned n = peek_bytes(cx, bytes, 2);
    if (n == 2 && bytes[0] == 0xff && (bytes[1] == 0x02 || bytes[1] == 0x03))
      cx->state = bytes[1] == 0x02 ? jbig_state_sdnorm : jbig_state_sdrst;
    else
      unread_bytes(cx, bytes, n);
  }
  if (stripe_ended(cx->state)) {
    const unsigned n = peek_bytes(cx, bytes, 8);
    if (n == 8 && bytes[0] == 0xff && bytes[1] == 0x05 && bytes[6] == 0xff &&
        (bytes[7] == 0x02 || bytes[7] == 0x03)) {
      const uint32_t yd =
          (uint32_t{bytes[2]} << 24) | (uint32_t{bytes[3]} << 16) | (uint32_t{bytes[4]} << 8) | bytes[5];
      apply_newlen(cx, yd);
      if (cx->error == jbig_error_newlen) cx->error = jbig_ok;
    }
    unread_bytes(cx, bytes, n);
  }
}

void start_stripe(jbig_decoder_context* cx, jbig_plane_state& ps) {
  if (ps.reset) {
    ps.lntp = 1;
    ps.tx = 0;
    ps.ty = 0;
    std::memset(ps.states, 0, sizeof ps.states);
    std::memset(ps.previous_line, 0, cx->line_bytes);
    std::memset(ps.line_before, 0, cx->line_bytes);
  }
  std::memcpy(ps.atmoves, cx->pending, cx->pending_count * sizeof(jbig_atmove));
  ps.atmove_count = cx->pending_count;
  cx->pending_count = 0;

  cx->state = jbig_state_stripe_data;
  ps.c = 0;
  ps.c |= jbig_arith_byte_in(cx);
  ps.c <<= 8;
  ps.c |= jbig_arith_byte_in(cx);
  ps.c <<= 8;
  ps.c |= jbig_arith_byte_in(cx);
  ps.ct = 8;
  ps.a = 0x10000;
}

void apply_atmoves(jbig_plane_state& ps, uint32_t line_in_stripe) {
  uint32_t used = 0;
  while (used < ps.atmove_count && ps.atmoves[used].yat == line_in_stripe) {
    ps.tx = static_cast<uint8_t>(ps.atmoves[used].tx);
    ps.ty = ps.atmoves[used].ty;
    ++used;
  }
  if (used > 0) {
    ps.atmove_count -= used;
    std::memmove(ps.atmoves, ps.atmoves + used, ps.atmove_count * sizeof(jbig_atmove));
  }
}

struct jbig_position {
  uint32_t plane;
  uint32_t stripe;
  uint32_t y;
  bool done;
};

// Whether the stripes of all planes at one height follow each other (plane loop inside the stripe
// loop), or each plane comes whole. With one layer the order bits give: inside for SEQ|ILEAVE,
// SEQ alone, and ILEAVE|SMID (and SMID alone, SEQ|ILEAVE|SMID); outside for none, ILEAVE alone and
// SEQ|SMID. HITOLO only orders layers.
bool planes_within_stripe(uint8_t order) {
  switch (order & (jbig_order_seq | jbig_order_ileave | jbig_order_smid)) {
    case 0:
    case jbig_order_ileave:
    case jbig_order_seq | jbig_order_smid:
      return false;
    default:
      return true;
  }
}

// The stripe that follows the current one in the stream, or done once none is left. In 64 bits,
// so that stripe x L0 cannot wrap for a huge L0.
jbig_position next_stripe(const jbig_decoder_context* cx) {
  uint64_t plane = cx->plane;
  uint64_t stripe = cx->stripe;
  if (planes_within_stripe(cx->order)) {
    if (++plane >= cx->p) {
      plane = 0;
      ++stripe;
    }
  } else if ((stripe + 1) * cx->l0 < cx->yd) {
    ++stripe;
  } else {
    ++plane;
    stripe = 0;
  }
  const uint64_t y = stripe * cx->l0;
  if (y >= cx->yd || plane >= cx->p) return {cx->p, 0, cx->yd, true};
  return {static_cast<uint32_t>(plane), static_cast<uint32_t>(stripe), static_cast<uint32_t>(y), false};
}

bool image_done(const jbig_decoder_context* cx) {
  return cx->plane >= cx->p || cx->y >= cx->yd;
}

}  // namespace

void jbig_set_error(jbig_decoder_context* context, int32_t code) {
  if (context && context->error == jbig_ok) context->error = code;
}

int32_t jbig_decoder_init(jbig_decoder_context* context, int32_t plane_mode, int32_t version,
                          int32_t revision, size_t record_size) {
  if (!context) return jbig_error_arguments;
  if (version != jbig_decoder_version || revision != jbig_decoder_revision ||
      record_size != sizeof(jbig_decoder_context) || plane_mode < 0 || plane_mode > jbig_plane_mode_multi) {
    jbig_set_error(context, jbig_error_arguments);
    return jbig_error_arguments;
  }
  std::memset(context, 0, sizeof *context);
  context->plane_mode = plane_mode;
  context->p = 1;
  context->xd = 1;
  context->yd = 1;
  context->l0 = 128;
  context->order = plane_mode == jbig_plane_mode_multi ? jbig_order_ileave : 0;
  for (jbig_plane_state& ps : context->planes) {
    ps.reset = 1;
    ps.lntp = 1;
  }
  context->state = jbig_state_initialised;
  return jbig_ok;
}

int32_t jbig_set_byte_input(jbig_decoder_context* context, jbig_byte_input_function input, void* user) {
  if (!context) return jbig_error_arguments;
  if (context->error != jbig_ok) return context->error;
  if (context->state != jbig_state_initialised) {
    jbig_set_error(context, jbig_error_state);
    return context->error;
  }
  context->byte_input = input;
  context->byte_input_user = user;
  return jbig_ok;
}

void jbig_set_allocator(jbig_decoder_context* context, jbig_allocate_function allocate, void* user) {
  if (!context) return;
  context->allocate = allocate;
  context->allocate_user = user;
}

void jbig_set_deallocator(jbig_decoder_context* context, jbig_release_function release, void* user) {
  if (!context) return;
  context->release = release;
  context->release_user = user;
}

int32_t jbig_read_header(jbig_decoder_context* cx) {
  if (!cx) return jbig_error_arguments;
  if (cx->error != jbig_ok) return cx->error;
  if (cx->state != jbig_state_initialised) {
    jbig_set_error(cx, jbig_error_state);
    return cx->error;
  }
  cx->dl = read_byte(cx);
  cx->d = read_byte(cx);
  cx->p = read_byte(cx);
  read_byte(cx);
  cx->xd = read_u32(cx);
  cx->yd = read_u32(cx);
  cx->l0 = read_u32(cx);
  cx->mx = read_byte(cx);
  cx->my = read_byte(cx);
  cx->order = read_byte(cx);
  cx->options = read_byte(cx);
  cx->state = jbig_state_header_read;

  if (cx->dl != 0) jbig_set_error(cx, jbig_error_dl);
  if (cx->d != 0) jbig_set_error(cx, jbig_error_d);
  const bool planes_ok =
      cx->plane_mode == jbig_plane_mode_multi ? cx->p >= 1 && cx->p <= jbig_max_planes : cx->p == 1;
  if (!planes_ok) jbig_set_error(cx, jbig_error_planes);
  if (cx->yd == 0) jbig_set_error(cx, jbig_error_yd);
  if (cx->l0 == 0) jbig_set_error(cx, jbig_error_l0);
  if (cx->mx >= 128) jbig_set_error(cx, jbig_error_mx);
  if (cx->my != 0) jbig_set_error(cx, jbig_error_my);
  return cx->error;
}

int32_t jbig_start(jbig_decoder_context* cx) {
  if (!cx) return jbig_error_arguments;
  if (cx->error != jbig_ok) return cx->error;
  if (cx->state != jbig_state_header_read || cx->line_memory) {
    jbig_set_error(cx, jbig_error_state);
    return cx->error;
  }
  // 2P + 1 lines, each behind a zero margin, and a margin after the last; in 64 bits, so that no XD
  // can wrap the size.
  const uint64_t line_bytes = (uint64_t{cx->xd} + 7) / 8;
  const uint64_t stride = line_bytes + jbig_line_margin;
  const uint64_t lines = 2 * uint64_t{cx->p} + 1;
  const uint64_t size = lines * stride + jbig_line_margin;
  if (size > jbig_max_line_memory || !cx->allocate) {
    jbig_set_error(cx, jbig_error_memory);
    return cx->error;
  }
  auto* memory = static_cast<uint8_t*>(cx->allocate(cx->allocate_user, static_cast<size_t>(size)));
  if (!memory) {
    jbig_set_error(cx, jbig_error_memory);
    return cx->error;
  }
  std::memset(memory, 0, static_cast<size_t>(size));
  cx->line_memory = memory;
  cx->line_memory_size = static_cast<size_t>(size);
  cx->line_bytes = static_cast<size_t>(line_bytes);
  uint8_t* slot = memory + jbig_line_margin;
  cx->current_line = slot;
  for (uint32_t i = 0; i < cx->p; ++i) {
    cx->planes[i].previous_line = slot + (2 * i + 1) * stride;
    cx->planes[i].line_before = slot + (2 * i + 2) * stride;
  }
  cx->state = jbig_state_sdrst;
  // DPON and DPPRIV without DPLAST: a private deterministic-prediction table follows the header.
  // Prediction of that kind works between resolution layers only, so one layer never uses it.
  if ((cx->options & jbig_dp_options) == (jbig_option_dpon | jbig_option_dppriv))
    for (uint32_t i = 0; i < jbig_dp_table_size && cx->error == jbig_ok; ++i) read_byte(cx);
  jbig_read_markers(cx);
  return cx->error;
}

int32_t jbig_decode_line(jbig_decoder_context* cx, uint8_t* out) {
  if (!cx) return jbig_error_arguments;
  if (cx->error != jbig_ok) return cx->error;
  if (!in_stripe_state(cx->state) || !cx->line_memory) {
    jbig_set_error(cx, jbig_error_state);
    return cx->error;
  }
  if (image_done(cx)) return jbig_ok;

  jbig_plane_state& ps = cx->planes[cx->plane];
  const uint32_t line_in_stripe = cx->y % cx->l0;
  if (line_in_stripe == 0) start_stripe(cx, ps);
  apply_atmoves(ps, line_in_stripe);

  const bool two_line = cx->options & jbig_option_lrltwo;
  uint8_t* line = cx->current_line;
  bool typical = false;
  if (cx->options & jbig_option_tpbon) {
    jbig_registers r = load_registers(ps);
    const unsigned slntp =
        decode_bit(cx, r, ps.states[two_line ? jbig_tp_context_two_line : jbig_tp_context_three_line]);
    store_registers(ps, r);
    ps.lntp = !(ps.lntp ^ slntp);
    typical = ps.lntp == 0;
  }
  if (typical) {
    std::memcpy(line, ps.previous_line, cx->line_bytes);
  } else {
    const unsigned at_kind = ps.tx == 0 ? 0 : ps.tx <= jbig_at_word_limit ? 1 : 2;
    jbig_line_decoders[(two_line ? 0 : 3) + at_kind](cx, ps, line, ps.tx);
  }
  if (out) std::memcpy(out, line, cx->line_bytes);

  if (cx->error != jbig_ok) return cx->error;  // the input failed or held ABORT inside the line
  look_ahead(cx);

  const bool last_in_stripe = line_in_stripe == cx->l0 - 1 || uint64_t{cx->y} + 1 >= cx->yd;
  if (last_in_stripe) end_stripe(cx);

  // The buffer of line y - 2 takes the next line.
  cx->current_line = ps.line_before;
  ps.line_before = ps.previous_line;
  ps.previous_line = line;
  ++cx->y;
  if (!last_in_stripe) return cx->error;

  ps.reset = cx->state == jbig_state_sdrst;
  // Marker segments stand between stripe data entities, also between the last stripe of one plane
  // and the first of the next; only after the image's last stripe there may be nothing more.
  if (!next_stripe(cx).done) jbig_read_markers(cx);
  const jbig_position next = next_stripe(cx);
  cx->plane = next.plane;
  cx->stripe = next.stripe;
  cx->y = next.y;
  return cx->error;
}

int32_t jbig_finish(jbig_decoder_context* cx) {
  if (!cx) return jbig_error_arguments;
  if (cx->error == jbig_ok) {
    if (in_stripe_state(cx->state)) {
      end_stripe(cx);
      if (cx->error == jbig_ok) cx->state = jbig_state_finished;
    } else {
      jbig_set_error(cx, jbig_error_state);
    }
  }
  if (cx->line_memory) {
    if (cx->release) {
      cx->release(cx->release_user, cx->line_memory, cx->line_memory_size);
    } else {
      jbig_set_error(cx, jbig_error_memory);
    }
    cx->line_memory = nullptr;
    cx->line_memory_size = 0;
    cx->current_line = nullptr;
    for (jbig_plane_state& ps : cx->planes) {
      ps.previous_line = nullptr;
      ps.line_before = nullptr;
    }
  }
  return cx->error;
}

uint32_t jbig_current_line(const jbig_decoder_context* context) {
  if (!context || context->error != jbig_ok) return 0;
  return image_done(context) ? context->yd : context->y;
}

uint32_t jbig_current_plane(const jbig_decoder_context* context) {
  if (!context || context->error != jbig_ok) return 0;
  return context->plane;
}

uint32_t jbig_planes(const jbig_decoder_context* context) {
  if (!context || context->error != jbig_ok) return 0;
  return context->p;
}

int32_t jbig_error(const jbig_decoder_context* context) {
  return context ? context->error : jbig_error_arguments;
}

}  // namespace zot
