// The marker layer of the JPEG decoding library: segment readers, tables, interval markers and input.
#include "lib/qvjpeg/markers.h"

#include <cstring>

namespace zot {

namespace {

// Turns a JPEG byte stream into the context's frame, tables, application segments and scan header,
// and later reads the markers between restart intervals and scans. The readers take their bytes
// through jdl_in_getc, jdl_in_read and jdl_in_u16, which use the context's buffer once it exists
// and the source directly before that. jdl_read_markers hands each marker to its segment reader;
// the frame header and Huffman tables have to come before the scan header, which looks both up. A
// marker met too early waits in entropy.pending_marker and is handed out before more input is
// read. Results of 0 or less end a parse, 1 is success, and larger values are warnings.
constexpr int kSOI = 0xD8;
constexpr int kEOI = 0xD9;
constexpr int kSOS = 0xDA;
constexpr int kDQT = 0xDB;
constexpr int kDNL = 0xDC;
constexpr int kDRI = 0xDD;
constexpr int kDHT = 0xC4;
constexpr int kSOF2 = 0xC2;

// A result that continues the header parse: 1 keeps the running result, a warning replaces it.
bool merge(jdl_result r, jdl_result* running) {
  if (r <= 0) return false;
  if (r != jdl_ok) *running = r;
  return true;
}

// Codes, counts and values of a shared record belong to the context that lent them, so they are
// only forgotten here; the look-ahead table is this context's own in either case. The record ends
// up empty and can be filled again.
void release_huff_record(jdl_context* c, jdl_huff_table* t) {
  if (!t->shared) {
    jdl_free(c, t->codes);
    jdl_free(c, t->bits);
    jdl_free(c, t->huffval);
  }
  jdl_free(c, t->lookahead);
  t->codes = nullptr;
  t->bits = nullptr;
  t->huffval = nullptr;
  t->lookahead = nullptr;
  t->shared = 0;
}

// Reads the 16-bit length of a segment: -11 at the end of input, -13 when below `minimum`.
int segment_length(jdl_context* c, int minimum) {
  // The length counts its own two bytes, so a caller's payload is the result less 2.
  const int length = jdl_in_u16(c);
  if (length < 0) return jdl_error_read;
  if (length < minimum) return jdl_error_malformed;
  return length;
}

// Passes over `n` payload bytes: a seek in direct mode; impossible while decoding.
jdl_result skip_bytes(jdl_context* c, int n) {
  if (c->buffer != nullptr) return jdl_error_read;
  if (jdl_src_seek(c, jdl_src_tell(c) + n) < 0) return jdl_error_read;
  return jdl_ok;
}

// The sub-decoders go before the array that holds them, and the list itself goes last because its
// fields are read until then. The extra bound on the loop matters because component_count may hold
// a refused frame's count, larger than the array.
void release_scan_list(jdl_context* owner, jdl_scan_list* list) {
  if (list == nullptr) return;
  if (list->subdecoders != nullptr) {
    for (uint32_t i = 0; i < owner->component_count && i < jdl_max_components; ++i) {
      jdl_destroy(list->subdecoders[i]);
    }
  }
  jdl_free(owner, list->scan_components);
  jdl_free(owner, list->subdecoders);
  jdl_free(owner, list->data);
  jdl_free(owner, list);
}

}  // namespace

// ---- input

bool jdl_buffered_refill(jdl_context* c) {
  // Both counters are cleared first, so a failed refill leaves an empty buffer and the next read
  // tries here again instead of returning old bytes.
  c->buffer_pos = 0;
  c->buffer_count = 0;
  // unfetched limits what may still be taken from the source: 0 means nothing more, a positive
  // value is the number of bytes left, and a negative value sets no limit and is not counted down.
  // With 100 left, one refill asks for at most 100 bytes and lowers the count by what arrived.
  if (c->entropy.unfetched == 0) return false;
  int want = jdl_input_buffer_size;
  if (c->entropy.unfetched > 0 && c->entropy.unfetched < want) want = static_cast<int>(c->entropy.unfetched);
  const int got = jdl_src_read(c, c->buffer, want);
  if (got <= 0) return false;
  c->buffer_count = got > want ? want : got;
  if (c->entropy.unfetched > 0) c->entropy.unfetched -= c->buffer_count;
  return true;
}

int jdl_buffered_getc(jdl_context* c) {
  if (c->buffer_pos >= c->buffer_count && !jdl_buffered_refill(c)) return -1;
  return c->buffer[c->buffer_pos++];
}

// Copies piecewise across refills and returns the bytes delivered. A result below n means that the
// input ended, with the first part of the output already written.
int jdl_buffered_read(jdl_context* c, void* buffer, int n) {
  auto* out = static_cast<uint8_t*>(buffer);
  int done = 0;
  while (done < n) {
    if (c->buffer_pos >= c->buffer_count && !jdl_buffered_refill(c)) break;
    int take = c->buffer_count - c->buffer_pos;
    if (take > n - done) take = n - done;
    std::memcpy(out + done, c->buffer + c->buffer_pos, static_cast<size_t>(take));
    c->buffer_pos += take;
    done += take;
  }
  return done;
}

int jdl_in_getc(jdl_context* c) {
  return c->buffer != nullptr ? jdl_buffered_getc(c) : jdl_src_getc(c);
}

int jdl_in_read(jdl_context* c, void* buffer, int n) {
  if (n <= 0) return 0;
  if (c->buffer != nullptr) return jdl_buffered_read(c, buffer, n);
  const int got = jdl_src_read(c, buffer, n);
  // A source error counts as zero bytes, so callers detect errors and short input with the same
  // comparison against the count they asked for.
  return got < 0 ? 0 : got;
}

int jdl_in_u16(jdl_context* c) {
  const int hi = jdl_in_getc(c);
  if (hi < 0) return -1;
  const int lo = jdl_in_getc(c);
  if (lo < 0) return -1;
  return hi << 8 | lo;
}

// ---- markers

namespace {

// Hands out the marker an entropy decoder or interval reader already met, or 0.
int take_pending(jdl_context* c) {
  // Clearing the field makes sure a parked marker is delivered once; last_marker is set as if it
  // had just been read from the input.
  const int m = c->entropy.pending_marker;
  if (m != 0) {
    c->entropy.pending_marker = 0;
    c->entropy.last_marker = static_cast<uint8_t>(m);
  }
  return m;
}

}  // namespace

// Strict read: the very next byte has to be 0xFF. Repeated 0xFF bytes are fill, so FF FF DB gives
// 0xDB, while FF 00 is a stuffed data byte and is refused. The bytes looked at stay consumed after
// a failure.
int jdl_expect_marker(jdl_context* c) {
  if (const int m = take_pending(c)) return m;
  int b = jdl_in_getc(c);
  if (b < 0) return jdl_error_read;
  if (b != 0xFF) return jdl_error_malformed;
  do {
    b = jdl_in_getc(c);
  } while (b == 0xFF);
  if (b < 0) return jdl_error_read;
  if (b == 0) return jdl_error_malformed;
  c->entropy.last_marker = static_cast<uint8_t>(b);
  return b;
}

// Searching read: passes over anything up to a 0xFF followed by a code that is neither fill nor
// zero. In 12 FF 00 34 FF D9 the stuffed pair is skipped and 0xD9 is returned, which lets the
// search run through entropy-coded data.
int jdl_next_marker(jdl_context* c) {
  if (const int m = take_pending(c)) return m;
  for (;;) {
    int b;
    do {
      b = jdl_in_getc(c);
    } while (b >= 0 && b != 0xFF);
    if (b < 0) return jdl_error_read;
    do {
      b = jdl_in_getc(c);
    } while (b == 0xFF);
    if (b < 0) return jdl_error_read;
    if (b != 0) {
      c->entropy.last_marker = static_cast<uint8_t>(b);
      return b;
    }
  }
}

jdl_result jdl_read_markers(jdl_context* c) {
  c->restart_interval = 0;
  c->x_density = 0;
  c->y_density = 0;
  c->stream_color = 0;
  // Zero stands for "no scan header read yet"; the test after the loop relies on it to refuse a
  // stream that reaches EOI without an SOS.
  c->scan.length = 0;
  int m = jdl_expect_marker(c);
  if (m == jdl_error_read) return m;
  if (m != kSOI) return jdl_error_not_jpeg;

  jdl_result result = jdl_ok;
  bool done = false;
  while (!done) {
    m = jdl_expect_marker(c);
    if (m < 0) {
      // Stray bytes between segments do not end the parse: the search goes on behind the byte that
      // failed. For 00 FF DB the strict read refuses the 00 and the search then finds 0xDB. At the
      // end of the input the search fails as well, and that ends the parse.
      m = jdl_next_marker(c);
      if (m < 0) return m;
    }
    jdl_result r = jdl_ok;
    if (m == 0x01) {
      r = jdl_warning_marker_skipped;
    } else if (m >= 0x02 && m <= 0xBF) {
      r = jdl_skip_segment(c);
      if (r > 0) r = jdl_warning_marker_skipped;
    } else if (m == 0xC8 || m == 0xCC || m == 0xDE || m == 0xDF) {
      return jdl_error_unsupported;
    } else if (m >= 0xC0 && m <= 0xCF && m != kDHT) {
      // The frame type is stored before the reader runs, because jdl_read_sof picks the allowed
      // precisions by it and jdl_read_sos later its scan rules.
      c->sof = m;
      r = jdl_read_sof(c);
    } else if (m == kDHT) {
      r = jdl_read_dht(c);
    } else if (jdl_is_rst(m) || m == kSOI) {
      return jdl_error_marker;
    } else if (m == kEOI) {
      break;
    } else if (m == kSOS) {
      // The first SOS marker has been consumed but its segment has not, so the search in
      // jdl_next_scan runs over that header and its data to the following SOS. Index 1 makes one
      // call and stops at the second scan, index 2 makes two and stops at the third.
      if (c->subimage_index >= 1) {
        for (int k = 0; k < c->subimage_index && r >= jdl_ok; ++k) {
          const jdl_result s = jdl_next_scan(c);
          if (s < jdl_ok) {
            r = s;
          } else if (s != jdl_ok) {
            result = s;
          }
        }
      } else {
        r = jdl_read_sos(c);
      }
      done = true;
    } else if (m == kDQT) {
      r = jdl_read_dqt(c);
    } else if (m == kDNL) {
      r = jdl_read_dnl(c);
    } else if (m == kDRI) {
      r = jdl_read_dri(c);
    } else if (m >= 0xE0 && m <= 0xEF) {
      r = jdl_read_app(c, m);
    } else if (m >= 0xF0 && m <= 0xFD) {
      r = jdl_skip_segment(c);
      if (r > 0) r = jdl_warning_marker_skipped;
    } else if (m == 0xFE) {
      r = jdl_read_com(c);
    }
    if (!merge(r, &result)) return r;
  }

  // No application segment named a colour space, so the samples are taken as stored. A single
  // component cannot carry a three-channel space, so YCbCr is narrowed to gray and the Lab kinds
  // to lightness alone.
  if (c->stream_color == 0) c->stream_color = jdl_color_as_stored;
  if (c->component_count == 1) {
    if (c->stream_color == jdl_color_ycbcr) c->stream_color = jdl_color_gray;
    if (c->stream_color == jdl_color_itu_lab || c->stream_color == jdl_color_icc_lab) {
      c->stream_color = jdl_color_lstar;
    }
  }
  if (c->scan.length == 0) return jdl_error_malformed;
  return result;
}

jdl_result jdl_skip_segment(jdl_context* c) {
  const int length = jdl_in_u16(c);
  if (length < 0) return jdl_error_read;
  // Skipping needs a seek on the source, which is not possible once input goes through the buffer.
  if (c->buffer != nullptr) return jdl_error_read;
  // A length below 2 would move backwards and could loop forever.
  return skip_bytes(c, length >= 2 ? length - 2 : 0);
}

jdl_result jdl_read_sof(jdl_context* c) {
  const int length = segment_length(c, 2);
  if (length < 0) return length;
  const int p = jdl_in_getc(c);
  if (p < 0) return jdl_error_read;
  const int sof = c->sof;
  bool allowed;
  // Baseline frames take 8 bits, extended and progressive ones 8 or 12, and the remaining types,
  // lossless among them, 2 to 16.
  if (sof == 0xC0) {
    allowed = p == 8;
  } else if (sof == 0xC1 || sof == kSOF2) {
    allowed = p == 8 || p == 12;
  } else {
    allowed = p >= 2 && p <= 16;
  }
  if (!allowed) return jdl_error_marker;
  const int y = jdl_in_u16(c);
  const int x = jdl_in_u16(c);
  const int nf = jdl_in_getc(c);
  if (y < 0 || x < 0 || nf < 0) return jdl_error_read;
  if (y == 0) {
    // The height has to be 0 before the search, since jdl_read_dnl leaves a known height alone.
    // After the search the input is back at this point, and the width is read next.
    c->height = 0;
    const jdl_result r = jdl_find_dnl(c);
    if (r <= 0) return r;
  } else {
    c->height = static_cast<uint16_t>(y);
  }
  c->width = static_cast<uint16_t>(x);
  // The count is stored before it is checked, so after this refusal it can exceed the
  // per-component arrays. Loops over it elsewhere carry their own bound of jdl_max_components.
  c->component_count = static_cast<uint32_t>(nf);
  if (nf > jdl_max_components) return jdl_error_unsupported;
  c->precision = static_cast<uint32_t>(p);
  c->container_bits = p <= 8 ? 8 : 16;
  // Eight bytes cover the length, precision, lines, samples and component count, and three follow
  // for each component: three components need a length of 17, as 17 - 8 = 9.
  if (static_cast<uint16_t>(length - 8) != 3 * nf) return jdl_error_malformed;

  uint8_t spec[jdl_max_components][3] = {};
  if (nf > 0 && jdl_in_read(c, spec, 3 * nf) != 3 * nf) return jdl_error_read;
  int hmax = 0;
  int vmax = 0;
  for (int i = 0; i < nf; ++i) {
    const int h = spec[i][1] >> 4;
    const int v = spec[i][1] & 0x0F;
    c->component_id[i] = spec[i][0];
    c->comp[i].id = spec[i][0];
    c->comp[i].h_ratio = static_cast<uint8_t>(h);
    c->comp[i].v_ratio = static_cast<uint8_t>(v);
    c->quant_selector[i] = spec[i][2];
    c->h_factor[i] = static_cast<uint8_t>(h);
    c->v_factor[i] = static_cast<uint8_t>(v);
    if (h > hmax) hmax = h;
    if (v > vmax) vmax = v;
  }
  // A second pass, because the ratios need the maxima over all components. Factors 2, 1, 1 give
  // ratios 1, 2, 2, so a ratio tells how many times coarser a component is than the finest one;
  // the original factors stay in h_factor and v_factor. A zero factor is refused before it becomes
  // a divisor.
  for (int i = 0; i < nf; ++i) {
    if (c->comp[i].h_ratio == 0 || c->comp[i].v_ratio == 0) return jdl_error_malformed;
    c->comp[i].h_ratio = static_cast<uint8_t>(hmax / c->comp[i].h_ratio);
    c->comp[i].v_ratio = static_cast<uint8_t>(vmax / c->comp[i].v_ratio);
  }
  c->frame.length = static_cast<uint16_t>(length);
  c->frame.precision = static_cast<uint8_t>(p);
  // Keeps the value as written in the header, which is 0 when the real height came from a DNL
  // segment.
  c->frame.lines = static_cast<uint16_t>(y);
  c->frame.samples_per_line = static_cast<uint16_t>(x);
  c->frame.components = static_cast<uint8_t>(nf);
  std::memcpy(c->frame.spec, spec, static_cast<size_t>(3 * nf));
  return jdl_ok;
}

int jdl_find_component(const jdl_context* c, int id) {
  for (uint32_t i = 0; i < c->component_count && i < jdl_max_components; ++i) {
    if (c->comp[i].id == id) return static_cast<int>(i);
  }
  return jdl_error_malformed;
}

jdl_result jdl_read_sos(jdl_context* c) {
  const int length = segment_length(c, 2);
  if (length < 0) return length;
  const int ns = jdl_in_getc(c);
  if (ns < 0) return jdl_error_read;
  if (ns == 0) return jdl_error_malformed;
  const int nf = static_cast<int>(c->component_count);
  // A sequential or lossless frame whose components come in separate scans gets a list of those
  // scans. Progressive frames do not, as their scans refine one image, nor do sub-decoders, which
  // have a non-negative index.
  if (ns == 1 && nf > 1 && c->sof != kSOF2 && c->subimage_index < 0) {
    if (c->scan_list == nullptr) {
      const jdl_result r = jdl_create_scan_list(c);
      if (r <= 0) return r;
    } else if (c->scan_list->count > static_cast<uint32_t>(nf)) {
      return jdl_error_malformed;
    }
  }
  if (ns > nf) return jdl_error_malformed;
  if (static_cast<uint16_t>(length - 3) < 2 * ns + 3) return jdl_error_malformed;
  uint8_t selectors[jdl_max_components][2] = {};
  if (jdl_in_read(c, selectors, 2 * ns) != 2 * ns) return jdl_error_read;
  // Membership is rebuilt for each scan; a flag left from the previous one would add a component
  // that this scan does not code.
  for (int i = 0; i < jdl_max_components; ++i) c->in_scan[i] = 0;
  for (int i = 0; i < ns; ++i) {
    const int k = jdl_find_component(c, selectors[i][0]);
    if (k < 0) return k;
    const int td = selectors[i][1] >> 4;
    const int ta = selectors[i][1] & 0x0F;
    c->in_scan[k] = 1;
    c->dc_selector[k] = td;
    c->ac_selector[k] = ta;
    // Tables have to be defined before the scan that names them. A slot can exist without a table
    // when a higher slot was defined first, hence the test of bits besides the count.
    if (c->dc_tables == nullptr || td >= c->dc_count || c->dc_tables[td].bits == nullptr) {
      return jdl_error_malformed;
    }
    if (c->sof == 0xC0 &&
        (c->ac_tables == nullptr || ta >= c->ac_count || c->ac_tables[ta].bits == nullptr)) {
      return jdl_error_malformed;
    }
  }
  const int ss = jdl_in_getc(c);
  const int se = jdl_in_getc(c);
  const int ahal = jdl_in_getc(c);
  if (ss < 0 || se < 0 || ahal < 0) return jdl_error_read;

  jdl_result result = jdl_ok;
  int scan_ss = ss;
  int scan_se = se;
  if (c->sof == 0xC0) {
    // A baseline scan covers the whole block, so a wrong range is replaced by 0 to 63 with a
    // warning instead of failing the image.
    if (ss != 0 || se != 63) {
      scan_ss = 0;
      scan_se = 63;
      result = jdl_warning_corrected;
    }
  } else if (c->sof == kSOF2) {
    // A progressive scan carries either DC alone, with both ends 0, or a band of AC coefficients.
    // Only the second kind needs AC tables, so their presence is checked here for the components
    // of the scan.
    if (ss == 0) {
      if (se != 0) return jdl_error_malformed;
    } else {
      if (ss > se || se > 63 || c->ac_tables == nullptr) return jdl_error_malformed;
      for (int i = 0; i < nf; ++i) {
        if (!c->in_scan[i]) continue;
        const int ta = c->ac_selector[i];
        if (ta >= c->ac_count || c->ac_tables[ta].bits == nullptr) return jdl_error_malformed;
      }
    }
  } else if (ss > 63 || se > 63) {
    return jdl_error_malformed;
  }

  c->scan.length = static_cast<uint16_t>(length);
  c->scan.components = static_cast<uint8_t>(ns);
  std::memcpy(c->scan.selectors, selectors, sizeof selectors);
  c->scan.ss = static_cast<uint8_t>(scan_ss);
  c->scan.se = static_cast<uint8_t>(scan_se);
  c->scan.ahal = static_cast<uint8_t>(ahal);

  if (c->scan_list != nullptr) {
    // The list takes at most one entry per frame component. Each entry is the identifier from the
    // scan's first selector, not a component index.
    if (c->scan_list->count >= static_cast<uint32_t>(nf)) return jdl_error_unsupported;
    c->scan_list->scan_components[c->scan_list->count++] = selectors[0][0];
  }
  return result;
}

jdl_result jdl_read_dht(jdl_context* c) {
  const int length = segment_length(c, 2);
  if (length < 0) return length;
  int left = length - 2;
  // One segment may define several tables. With 12 symbols and a length of 31, left goes from 29
  // to 28 after the class and slot byte, to 12 after the counts and to 0 after the symbols, which
  // ends the loop.
  while (left > 0) {
    const int tcth = jdl_in_getc(c);
    if (tcth < 0) return jdl_error_read;
    --left;
    const int th = tcth & 0x0F;
    const int tc = tcth >> 4;
    if (th >= jdl_max_tables || tc > 1) return jdl_error_malformed;
    const bool ac = tc == 1;
    const int count = ac ? c->ac_count : c->dc_count;
    // Slots are added up to the number named: with one slot present, table 3 adds three, and slots
    // 1 and 2 stay empty until defined.
    if (th >= count) {
      const jdl_result r = jdl_grow_huff_tables(c, th + 1 - count, ac);
      if (r <= 0) return r;
    }
    if (left < 16) return jdl_error_malformed;
    uint8_t bits[16];
    if (jdl_in_read(c, bits, 16) != 16) return jdl_error_read;
    left -= 16;
    int total = 0;
    for (uint8_t b : bits) total += b;
    if (total > left) return jdl_error_malformed;
    auto* values = static_cast<uint8_t*>(jdl_alloc(c, total > 0 ? static_cast<size_t>(total) : 1));
    if (values == nullptr) return jdl_error_memory;
    if (jdl_in_read(c, values, total) != total) {
      jdl_free(c, values);
      return jdl_error_read;
    }
    left -= total;
    if (!ac) {
      for (int i = 0; i < total; ++i) {
        // A DC symbol is the bit length of a difference, at most 16. Testing it here reports an
        // unsupported stream, where jdl_build_huff_table would report a bad argument.
        if (values[i] >= 17) {
          jdl_free(c, values);
          return jdl_error_unsupported;
        }
      }
    }
    // The pointer is taken only after the growth above, which moves the whole array.
    jdl_huff_table* table = ac ? &c->ac_tables[th] : &c->dc_tables[th];
    const jdl_result r = jdl_build_huff_table(c, table, bits, values, ac ? 256 : 17);
    jdl_free(c, values);
    if (r <= 0) return r;
  }
  c->huff_changed = 1;
  return jdl_ok;
}

// Checks everything before touching the record, so a refused table leaves the old one in place.
// The old arrays are released before the new ones are copied in, so bits and huffval must not
// point into the record itself.
jdl_result jdl_build_huff_table(jdl_context* c, jdl_huff_table* t, const uint8_t* bits,
                                const uint8_t* huffval, int value_limit) {
  int total = 0;
  for (int l = 0; l < 16; ++l) total += bits[l];
  if (total > value_limit) return jdl_error_argument;
  for (int i = 0; i < total; ++i) {
    if (huffval[i] >= value_limit) return jdl_error_argument;
  }
  // Canonical codes must fit their lengths: after the codes of length l the next code is at most 2^l.
  // The all-ones code of 16 bits is refused as well, so that every code keeps a bit pattern below the
  // largest 16-bit value, as the decoding kernels need.
  {
    int code = 0;
    for (int l = 1; l <= 16; ++l) {
      code = (code << 1) + bits[l - 1];
      // Three codes of length 1 give 3 > 2 and are refused; two give 2, which is allowed but
      // leaves no room for longer codes.
      if (code > (1 << l)) return jdl_error_malformed;
    }
    if (code == (1 << 16) && bits[15] != 0) return jdl_error_malformed;
  }

  release_huff_record(c, t);
  t->codes =
      static_cast<jdl_huff_code*>(jdl_calloc(c, static_cast<size_t>(value_limit), sizeof(jdl_huff_code)));
  t->bits = static_cast<uint8_t*>(jdl_alloc(c, 16));
  t->huffval = static_cast<uint8_t*>(jdl_alloc(c, total > 0 ? static_cast<size_t>(total) : 1));
  if (t->codes == nullptr || t->bits == nullptr || t->huffval == nullptr) {
    release_huff_record(c, t);
    return jdl_error_memory;
  }
  std::memcpy(t->bits, bits, 16);
  if (total > 0) std::memcpy(t->huffval, huffval, static_cast<size_t>(total));
  t->value_limit = value_limit;
  t->total = total;

  // Assigns the canonical codes in order of length. With two codes of length 2 and one of length
  // 3, length 2 gets codes 0 and 1 with value_index 0, and length 3 gets code 4 with value_index
  // 2. An empty length has max_code -1, below any code, so a comparison against it cannot match.
  int code = 0;
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    t->value_index[l] = k;
    if (bits[l - 1] == 0) {
      t->min_code[l] = 0;
      t->max_code[l] = -1;
    } else {
      t->min_code[l] = code;
      t->max_code[l] = code + bits[l - 1] - 1;
    }
    for (int i = 0; i < bits[l - 1]; ++i, ++k, ++code) {
      // Indexed by symbol, the reverse of the decoding direction. The check of huffval against
      // value_limit keeps this write inside codes.
      t->codes[huffval[k]] = {l, code};
    }
    code <<= 1;
  }
  return jdl_ok;
}

jdl_result jdl_grow_huff_tables(jdl_context* c, int more, bool ac) {
  jdl_huff_table*& array = ac ? c->ac_tables : c->dc_tables;
  int& count = ac ? c->ac_count : c->dc_count;
  auto* grown =
      static_cast<jdl_huff_table*>(jdl_calloc(c, static_cast<size_t>(count + more), sizeof(jdl_huff_table)));
  if (grown == nullptr) return jdl_error_memory;
  // The records are moved bytewise, so their pointers pass to the new array and only the old array
  // is freed. The added slots are zeroed, which marks them as having no table. Pointers to old
  // records are invalid from here on; if the allocation fails, the old array stays.
  if (count > 0) std::memcpy(grown, array, sizeof(jdl_huff_table) * static_cast<size_t>(count));
  jdl_free(c, array);
  array = grown;
  count += more;
  return jdl_ok;
}

jdl_result jdl_grow_quant_tables(jdl_context* c, int more) {
  auto* grown = static_cast<jdl_quant_table*>(
      jdl_calloc(c, static_cast<size_t>(c->quant_count + more), sizeof(jdl_quant_table)));
  if (grown == nullptr) return jdl_error_memory;
  if (c->quant_count > 0) {
    std::memcpy(grown, c->quant, sizeof(jdl_quant_table) * static_cast<size_t>(c->quant_count));
  }
  jdl_free(c, c->quant);
  c->quant = grown;
  c->quant_count += more;
  return jdl_ok;
}

void jdl_release_huff_tables(jdl_context* c) {
  for (int i = 0; i < c->dc_count; ++i) release_huff_record(c, &c->dc_tables[i]);
  for (int i = 0; i < c->ac_count; ++i) release_huff_record(c, &c->ac_tables[i]);
  jdl_free(c, c->dc_tables);
  jdl_free(c, c->ac_tables);
  c->dc_tables = nullptr;
  c->ac_tables = nullptr;
  c->dc_count = 0;
  c->ac_count = 0;
}

void jdl_release_quant_tables(jdl_context* c) {
  jdl_free(c, c->quant);
  c->quant = nullptr;
  c->quant_count = 0;
}

jdl_result jdl_copy_tables(jdl_context* c, const jdl_context* tables) {
  // The quantisation tables are plain values: this context takes copies of its own. The Huffman records
  // are copied too, but their code tables, counts and values stay the lender's (marked shared) until a
  // DHT of this stream replaces them; look-ahead tables are always this context's own.
  if (tables->quant_count != 0) {
    // Releasing first sets the count to 0, so the growth yields exactly the lender's number of
    // tables.
    jdl_release_quant_tables(c);
    const jdl_result r = jdl_grow_quant_tables(c, tables->quant_count);
    if (r <= 0) return r;
    std::memcpy(c->quant, tables->quant, sizeof(jdl_quant_table) * static_cast<size_t>(tables->quant_count));
    c->quant_borrowed = 1;
  }
  if (tables->dc_count != 0 || tables->ac_count != 0) {
    jdl_release_huff_tables(c);
    for (int ac = 0; ac < 2; ++ac) {
      const int count = ac ? tables->ac_count : tables->dc_count;
      const jdl_huff_table* from = ac ? tables->ac_tables : tables->dc_tables;
      if (count == 0) continue;
      const jdl_result r = jdl_grow_huff_tables(c, count, ac != 0);
      if (r <= 0) return r;
      jdl_huff_table* to = ac ? c->ac_tables : c->dc_tables;
      for (int i = 0; i < count; ++i) {
        to[i] = from[i];
        to[i].lookahead = nullptr;
        // An empty slot is not marked shared, as it borrows nothing. For the others the lender has
        // to keep its arrays for as long as this context uses them.
        to[i].shared = from[i].bits != nullptr ? 1 : 0;
      }
    }
    c->huff_borrowed = 1;
    c->huff_changed = 1;
  }
  return jdl_ok;
}

jdl_result jdl_read_dqt(jdl_context* c) {
  c->quant_high_precision = 0;
  const int length = segment_length(c, 2);
  if (length < 0) return length;
  int left = length - 2;
  // An 8-bit table takes 65 bytes, one for precision and number and 64 values. A length of 132
  // leaves 130 bytes, or two tables.
  const int n = left / 65;
  for (int t = 0; t < n; ++t) {
    uint8_t table[65];
    if (jdl_in_read(c, table, 65) != 65) return jdl_error_read;
    left -= 65;
    const int pq = table[0] >> 4;
    const int tq = table[0] & 0x0F;
    // A 16-bit table is recorded but not read, and the rest of the segment is passed over,
    // including any tables behind it. One such table has a length of 131: of its 129 bytes 65 have
    // been read and 64 are skipped.
    if (pq != 0) {
      c->quant_high_precision ^= pq;
      // The table number is remembered, so that decoding refuses exactly the components that use it.
      if (tq < jdl_max_tables) {
        if (tq >= c->quant_count) {
          const jdl_result r = jdl_grow_quant_tables(c, tq + 1 - c->quant_count);
          if (r <= 0) return r;
        }
        c->quant[tq].high_precision = 1;
      }
      return skip_bytes(c, left);
    }
    if (tq >= jdl_max_tables) return jdl_error_malformed;
    if (tq >= c->quant_count) {
      const jdl_result r = jdl_grow_quant_tables(c, tq + 1 - c->quant_count);
      if (r <= 0) return r;
    }
    const uint8_t* zz = jdl_zigzag();
    // The stream lists values in zigzag order; the map puts each one at its coefficient's place in
    // the block.
    for (int k = 0; k < 64; ++k) c->quant[tq].values[zz[k]] = table[1 + k];
    c->quant[tq].high_precision = 0;
  }
  return jdl_ok;
}

jdl_result jdl_read_dri(jdl_context* c) {
  const int length = jdl_in_u16(c);
  if (length < 0) return jdl_error_read;
  if (length != 4) return jdl_error_malformed;
  const int ri = jdl_in_u16(c);
  if (ri < 0) return jdl_error_read;
  // An interval of 0 turns restart markers off for the scans that follow.
  c->restart_interval = ri;
  return jdl_ok;
}

jdl_result jdl_read_dnl(jdl_context* c) {
  // The height from the frame header wins over a later DNL. The segment is then left unread in the
  // input.
  if (c->height != 0) return jdl_ok;
  const int length = segment_length(c, 4);
  if (length < 0) return length;
  const int nl = jdl_in_u16(c);
  if (nl < 0) return jdl_error_read;
  c->height = static_cast<uint16_t>(nl);
  return jdl_ok;
}

jdl_result jdl_find_dnl(jdl_context* c) {
  // The source may be ahead of the parse by the unread part of the buffer, so that part is
  // subtracted.
  const int position =
      c->buffer != nullptr ? jdl_src_tell(c) - (c->buffer_count - c->buffer_pos) : jdl_src_tell(c);
  for (;;) {
    const int m = jdl_next_marker(c);
    if (m < 0) return m;
    // Without a DNL before the end of the image the height cannot be known, so the frame is
    // refused. Other markers on the way, such as RSTn, are ignored.
    if (m == kEOI) return jdl_error_malformed;
    if (m == kDNL) break;
  }
  const jdl_result r = jdl_read_dnl(c);
  if (r <= 0) return r;
  if (c->buffer != nullptr) return jdl_error_read;
  if (jdl_src_seek(c, position) < 0) return jdl_error_read;
  return jdl_ok;
}

jdl_result jdl_read_app(jdl_context* c, int marker) {
  const int length = segment_length(c, 2);
  if (length < 0) return length;
  if (length == 2) return jdl_ok;
  const int payload = length - 2;
  // Segments beyond the table's capacity, or without memory for their payload, are passed over
  // without failing the image, since decoding can go on without them.
  if (c->app_count >= jdl_max_app_segments) return skip_bytes(c, payload);
  auto* data = static_cast<uint8_t*>(jdl_calloc(c, static_cast<size_t>(payload), 1));
  if (data == nullptr) {
    const jdl_result r = skip_bytes(c, payload);
    return r <= 0 ? r : jdl_ok;
  }
  jdl_app_segment& seg = c->app[c->app_count];
  seg.marker = marker;
  seg.payload = data;
  const int got = jdl_in_read(c, data, payload);
  seg.length = static_cast<uint16_t>(got);
  if (got != payload) {
    jdl_free(c, data);
    seg.payload = nullptr;
    seg.length = 0;
    return jdl_error_read;
  }
  if (marker == 0xE0) jdl_parse_jfif(c, &seg);
  if (marker == 0xE1) jdl_parse_g3fax(c, &seg);
  // Counted only once its payload is complete, so entries below app_count hold whole segments; the
  // context keeps the payload from here on.
  ++c->app_count;
  return jdl_ok;
}

jdl_result jdl_parse_jfif(jdl_context* c, const jdl_app_segment* s) {
  const uint8_t* p = s->payload;
  // Five bytes are compared so that the closing zero of the identifier counts too, and the major
  // version has to be 1. Twelve bytes reach to the end of the vertical density. Anything else is
  // no error, merely an application segment of another kind.
  if (s->length < 12 || std::memcmp(p, "JFIF", 5) != 0 || p[5] != 1) return jdl_ok;
  c->x_density = p[8] << 8 | p[9];
  c->y_density = p[10] << 8 | p[11];
  // Units 0 to 2 are the defined ones (none, per inch, per centimetre); others are treated as no
  // unit, which leaves the densities as a mere aspect ratio.
  c->density_unit = p[7] <= 2 ? p[7] : 0;
  c->stream_color = jdl_color_ycbcr;
  return jdl_ok;
}

jdl_result jdl_parse_g3fax(jdl_context* c, const jdl_app_segment* s) {
  const uint8_t* p = s->payload;
  if (s->length < 10 || std::memcmp(p, "G3FAX", 6) != 0 || (p[6] << 8 | p[7]) != 1994) return jdl_ok;
  // The segment holds one resolution in dots per inch, used for both directions. Its Lab colour
  // replaces what an earlier JFIF segment set, as the last one read decides.
  c->density_unit = 1;
  c->x_density = p[8] << 8 | p[9];
  c->y_density = c->x_density;
  c->stream_color = jdl_color_itu_lab;
  return jdl_ok;
}

jdl_result jdl_read_com(jdl_context* c) {
  const int length = segment_length(c, 2);
  if (length < 0) return length;
  if (length == 2) return jdl_ok;
  const size_t old = c->comment != nullptr ? std::strlen(c->comment) : 0;
  char* text;
  size_t at = 0;
  if (c->comment == nullptr) {
    // Room for the payload and a closing zero: a length of 7 means 5 characters and 6 bytes.
    text = static_cast<char*>(jdl_alloc(c, static_cast<size_t>(length - 1)));
    if (text == nullptr) return jdl_error_memory;
  } else {
    // Several comments are joined by line breaks. With 3 old characters and a length of 7 this is
    // 10 bytes: 3, the line break, 5 new ones and the closing zero.
    text = static_cast<char*>(jdl_alloc(c, static_cast<size_t>(length) + old));
    if (text == nullptr) return jdl_error_memory;
    std::memcpy(text, c->comment, old);
    text[old] = '\n';
    at = old + 1;
    jdl_free(c, c->comment);
  }
  text[at] = '\0';
  c->comment = text;
  const int payload = length - 2;
  if (jdl_in_read(c, text + at, payload) != payload) return jdl_error_read;
  text[at + static_cast<size_t>(payload)] = '\0';
  return jdl_ok;
}

// ---- interval markers and scans

namespace {

// The marker after an interval: RSTn or EOI end it; DNL is read; between progressive scans DHT, DRI and
// SOS end it too and are left pending for the next marker read.
jdl_result interval_marker(jdl_context* c, bool between_scans) {
  const int m = jdl_expect_marker(c);
  if (m < 0) return m;
  if (m == kDNL) return jdl_read_dnl(c);
  const bool next_scan = between_scans && (m == kDHT || m == kDRI || m == kSOS);
  if (!jdl_is_rst(m) && m != kEOI && !next_scan) return jdl_error_malformed;
  c->entropy.last_restart_marker = static_cast<uint8_t>(m);
  // The segment behind this marker is still unread. Parking the code lets jdl_next_scan receive it
  // as if it came from the input and read the segment then.
  if (next_scan) c->entropy.pending_marker = m;
  return jdl_ok;
}

}  // namespace

jdl_result jdl_read_restart_marker(jdl_context* c) {
  return interval_marker(c, false);
}

jdl_result jdl_read_scan_marker(jdl_context* c) {
  return interval_marker(c, true);
}

// Called once a 0xFF has been taken: drops fill bytes and returns what follows, which may be 0 for
// a stuffed byte or negative at the end of the input.
int jdl_marker_code_from(jdl_context* c, jdl_byte_reader next) {
  int b;
  do {
    b = next(c);
  } while (b == 0xFF);
  return b;
}

jdl_result jdl_read_dnl_from(jdl_context* c, jdl_byte_reader next) {
  int bytes[4];
  for (int& b : bytes) {
    b = next(c);
    if (b < 0) return jdl_error_read;
  }
  // The first two bytes are the segment length, the last two the number of lines, so 01 02 gives
  // 258. The result is an error even after a good read, because a DNL does not close a restart
  // interval.
  if (c->height == 0) c->height = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
  return jdl_error_corrupt;
}

// Moves forward over n restart markers whatever their numbers, and leaves the last one's code in
// last_restart_marker so that a caller can work out how many intervals were lost. DNL and EOI stop
// the search, since no further interval follows them.
jdl_result jdl_resync_restart(jdl_context* c, int n) {
  while (n > 0) {
    const int m = jdl_next_marker(c);
    if (m < 0) return m;
    if (jdl_is_rst(m)) {
      c->entropy.last_restart_marker = static_cast<uint8_t>(m);
      --n;
    } else if (m == kDNL) {
      jdl_read_dnl(c);
      return jdl_error_corrupt;
    } else if (m == kEOI) {
      return jdl_error_corrupt;
    }
  }
  return jdl_ok;
}

jdl_result jdl_next_scan(jdl_context* c) {
  for (;;) {
    const int m = jdl_next_marker(c);
    if (m < 0) return m;
    if (m == kSOS) return jdl_read_sos(c);
    // Tables and the restart interval may change between scans, so they are applied on the way to
    // the next SOS. Warnings do not stop the search.
    if (m == kDRI || m == kDHT) {
      const jdl_result r = m == kDRI ? jdl_read_dri(c) : jdl_read_dht(c);
      if (r < jdl_ok) return r;
    } else if (m == kEOI) {
      // EOI is a regular end only when the list has one scan for each component; otherwise a scan
      // that was asked for is absent.
      if (c->scan_list != nullptr && c->scan_list->count == c->component_count) return jdl_end_of_scans;
      return jdl_error_malformed;
    }
  }
}

jdl_result jdl_create_scan_list(jdl_context* c) {
  auto* list = static_cast<jdl_scan_list*>(jdl_calloc(c, 1, sizeof(jdl_scan_list)));
  if (list == nullptr) return jdl_error_memory;
  // The list carries its own release function, so code that frees it needs no access to the one in
  // this file.
  list->release = release_scan_list;
  list->scan_components = static_cast<int*>(jdl_calloc(c, jdl_max_components, sizeof(int)));
  list->subdecoders = static_cast<jdl_context**>(jdl_calloc(c, jdl_max_components, sizeof(jdl_context*)));
  if (list->scan_components == nullptr || list->subdecoders == nullptr) {
    release_scan_list(c, list);
    return jdl_error_memory;
  }
  // Attached only when complete; a failure before this leaves the context without a list.
  c->scan_list = list;
  return jdl_ok;
}

}  // namespace zot
