// JBIG stream helpers for the decoder tests.
#include "jbig_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qvextension/jbig/jbig_decoder.h"
#include "support/file_bytes.h"
#include "support/tool.h"

namespace zot::test {

namespace {

// Runs the decoder over a stream held in memory, and takes streams apart or builds them from
// bytes. decode_with_zot feeds the decoder through next_byte and a counting allocator, then
// reports rows, errors and allocation counts. The header functions convert the 20 leading bytes
// both ways, split_stream cuts the rest at its markers, and join_stream writes a header and pieces
// out again. 32-bit numbers pass through put_u32 and get_u32, most significant byte first.
struct memory_input {
  const bytes* data;
  size_t pos = 0;
};

// Past the end it records the error and returns 0 as a filler, leaving pos where it is, so each
// further call reports the end again.
uint8_t next_byte(jbig_decoder_context* context, void* user) {
  auto* in = static_cast<memory_input*>(user);
  if (in->pos >= in->data->size()) {
    jbig_set_error(context, jbig_error_input_ended);
    return 0;
  }
  return (*in->data)[in->pos++];
}

// limit applies to each request by itself, not to the sum of the blocks held.
struct counting_allocator {
  size_t limit;
  int allocations = 0;
  int releases = 0;
};

void* allocate(void* user, size_t size) {
  auto* a = static_cast<counting_allocator*>(user);
  if (size > a->limit) return nullptr;
  ++a->allocations;
  return std::malloc(size);
}

void release(void* user, void* memory, size_t) {
  ++static_cast<counting_allocator*>(user)->releases;
  std::free(memory);
}

void put_u32(bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// The caller must have checked that at + 3 is inside b. Widening to uint32_t first matters: a byte
// of 0x80 or more shifted by 24 as an int would reach the sign bit.
uint32_t get_u32(const bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

jbig_decoded decode_with_zot(const bytes& stream, const jbig_decode_limits& limits) {
  jbig_decoded result;
  auto context = std::make_unique<jbig_decoder_context>();
  memory_input input{&stream};
  counting_allocator allocator{limits.max_allocation};
  jbig_decoder_init(context.get(), limits.plane_mode, jbig_decoder_version, jbig_decoder_revision,
                    sizeof(jbig_decoder_context));
  jbig_set_byte_input(context.get(), next_byte, &input);
  jbig_set_allocator(context.get(), allocate, &allocator);
  jbig_set_deallocator(context.get(), release, &allocator);
  int32_t error = jbig_read_header(context.get());
  if (error == jbig_ok) error = jbig_start(context.get());
  if (error == jbig_ok) {
    result.width = context->xd;
    result.planes = context->p;
    result.plane_images.resize(context->p);
    bytes line((size_t{context->xd} + 7) / 8);
    while (error == jbig_ok && result.lines < limits.max_lines) {
      const uint32_t plane = jbig_current_plane(context.get());
      const uint32_t y = jbig_current_line(context.get());
      // Checked anew before each line, since a NEWLEN can lower yd while decoding goes on.
      if (plane >= jbig_planes(context.get()) || y >= context->yd) break;
      error = jbig_decode_line(context.get(), line.data());
      ++result.lines;
      bilevel_image& image = result.plane_images[plane];
      if (y >= image.height) {
        // Skips only the storing; the line still counts and decoding goes on.
        if ((uint64_t{y} + 1) * line.size() * result.planes > limits.max_stored) continue;  // hostile sizes
        image.width = context->xd;
        image.height = y + 1;
        image.bits.resize(image.row_bytes() * image.height);
      }
      std::copy(line.begin(), line.end(), image.row(y));
    }
    // Reaching max_lines also ends the loop without an error, so the plane index has to show that
    // the last plane is done.
    result.complete = error == jbig_ok && jbig_current_plane(context.get()) == context->p;
  }
  result.height = context->yd;
  // Runs even when the header or the start failed, so that memory is given back before the counts
  // are read below.
  result.finish_error = jbig_finish(context.get());
  result.error = error != jbig_ok ? error : result.finish_error;
  for (bilevel_image& image : result.plane_images)
    if (image.height > result.height) {  // a NEWLEN shortened the image after these rows
      image.height = result.height;
      image.bits.resize(image.row_bytes() * image.height);
    }
  result.allocations = allocator.allocations;
  result.releases = allocator.releases;
  return result;
}

std::optional<jbig_header> parse_header(const bytes& s) {
  if (s.size() < 20) return std::nullopt;
  jbig_header h;
  h.dl = s[0];
  h.d = s[1];
  h.p = s[2];
  h.xd = get_u32(s, 4);
  h.yd = get_u32(s, 8);
  h.l0 = get_u32(s, 12);
  h.mx = s[16];
  h.my = s[17];
  h.order = s[18];
  h.options = s[19];
  return h;
}

// Byte 3 is always written as 0; parse_header does not read it.
bytes header_bytes(const jbig_header& h) {
  bytes b{h.dl, h.d, h.p, 0};
  put_u32(b, h.xd);
  put_u32(b, h.yd);
  put_u32(b, h.l0);
  b.insert(b.end(), {h.mx, h.my, h.order, h.options});
  return b;
}

// Starts after the 20 header bytes, so a shorter stream gives no pieces. stripe_start marks where
// the current piece began; NEWLEN, ATMOVE and COMMENT are recognised only when i stands there, and
// the same codes inside stripe data are stepped over.
std::vector<jbig_piece> split_stream(const bytes& s) {
  std::vector<jbig_piece> pieces;
  size_t i = 20;
  size_t stripe_start = i;
  auto floating = [&](jbig_piece_kind kind, size_t length) {
    jbig_piece p{kind, bytes(s.begin() + i, s.begin() + i + length)};
    if (kind == jbig_piece_kind::newlen || kind == jbig_piece_kind::comment) p.value = get_u32(s, i + 2);
    if (kind == jbig_piece_kind::atmove) {
      p.value = get_u32(s, i + 2);
      p.tx = static_cast<int8_t>(s[i + 6]);
      p.ty = s[i + 7];
    }
    pieces.push_back(std::move(p));
    i += length;
    stripe_start = i;
  };
  while (i < s.size()) {
    const bool at_stripe_start = i == stripe_start;
    if (s[i] != 0xff || i + 1 >= s.size()) {
      ++i;
      continue;
    }
    const uint8_t m = s[i + 1];
    if (m == 0x02 || m == 0x03) {
      jbig_piece p{jbig_piece_kind::stripe, bytes(s.begin() + stripe_start, s.begin() + i + 2), m};
      pieces.push_back(std::move(p));
      i += 2;
      stripe_start = i;
    } else if (at_stripe_start && m == 0x05 && i + 6 <= s.size()) {
      floating(jbig_piece_kind::newlen, 6);
    } else if (at_stripe_start && m == 0x06 && i + 8 <= s.size()) {
      floating(jbig_piece_kind::atmove, 8);
    } else if (at_stripe_start && m == 0x07 && i + 6 <= s.size() && i + 6 + get_u32(s, i + 2) <= s.size()) {
      // The length is read only after the check that six bytes remain. A comment of 7 bytes gives
      // a segment of 13.
      floating(jbig_piece_kind::comment, 6 + get_u32(s, i + 2));
    } else if (m == 0x04) {
      floating(jbig_piece_kind::abort, 2);
    } else {
      // Steps over both bytes, so the second never starts a marker: in ff ff 02 the 02 does not
      // end the stripe.
      i += 2;
    }
  }
  if (stripe_start < s.size())
    pieces.push_back({jbig_piece_kind::other, bytes(s.begin() + stripe_start, s.end())});
  return pieces;
}

// Only raw is written; value, tx and ty are ignored, so a changed piece needs new raw bytes.
bytes join_stream(const jbig_header& h, const std::vector<jbig_piece>& pieces) {
  bytes out = header_bytes(h);
  for (const jbig_piece& p : pieces) out.insert(out.end(), p.raw.begin(), p.raw.end());
  return out;
}

bytes newlen_segment(uint32_t yd) {
  bytes b{0xff, 0x05};
  put_u32(b, yd);
  return b;
}

// tx is stored in two's complement: -1 becomes 0xff, which split_stream casts back.
bytes atmove_segment(uint32_t yat, int8_t tx, uint8_t ty) {
  bytes b{0xff, 0x06};
  put_u32(b, yat);
  b.push_back(static_cast<uint8_t>(tx));
  b.push_back(ty);
  return b;
}

bytes comment_segment(const std::string& text) {
  bytes b{0xff, 0x07};
  put_u32(b, static_cast<uint32_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// The file names are fixed, so a later call with the same dir overwrites both files. A failed
// write or a nonzero exit status gives nullopt.
std::optional<bytes> encode_pgm(const std::string& dir, const std::vector<std::string>& args,
                                const gray_image& image) {
  const std::string in = dir + "/in.pgm", out = dir + "/out.jbg";
  if (!write_pgm(in, image)) return std::nullopt;
  std::vector<std::string> command{"pbmtojbg"};
  command.insert(command.end(), args.begin(), args.end());
  command.insert(command.end(), {in, out});
  if (run_tool(command) != 0) return std::nullopt;
  return read_file_bytes(out);
}

}  // namespace zot::test
