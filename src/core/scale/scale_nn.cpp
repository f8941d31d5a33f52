// Nearest-neighbour engines and the choice between them. Positions are running sums in double that
// start at half a step, so each target pixel takes the source pixel under its centre.
#include "core/scale/scale_nn.h"

#include <algorithm>
#include <cstring>

#include "core/scale/scale_ire.h"
#include "core/scale/scale_nn_qvrle.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/utility/checkedsize.h"

namespace zot {

namespace {

// Target bit k of each byte is source bit index[8g + k], most significant first; the unused low bits
// of a last partial byte stay 0.
inline void gather_bits(const uint8_t* in, const uint32_t* index, uint32_t n, uint8_t* out) {
  uint32_t i = 0;
  // Whole target bytes come first; a remainder of n % 8 pixels is left for the block below, so
  // nothing is written past the last byte when n is a multiple of 8, or at all when n is 0.
  for (; i + 8 <= n; i += 8) {
    unsigned byte = 0;
    for (uint32_t k = 0; k < 8; ++k) {
      uint32_t e = index[i + k];
      // Bit 0 of a line is the top bit of its first byte. For e = 13 the byte is in[1] and the
      // shift is 7 - 5 = 2.
      byte |= ((in[e >> 3] >> (7 - (e & 7))) & 1u) << (7 - k);
    }
    *out++ = static_cast<uint8_t>(byte);
  }
  if (i < n) {
    unsigned byte = 0;
    for (uint32_t k = 0; i + k < n; ++k) {
      uint32_t e = index[i + k];
      byte |= ((in[e >> 3] >> (7 - (e & 7))) & 1u) << (7 - k);
    }
    *out = static_cast<uint8_t>(byte);
  }
}

// Target byte g gathers its eight bits from one 64-bit window of the line: the eight source bytes from
// starts[g], read most significant first, and bit k of the byte is window bit shifts[8 g + k]. One
// load per target byte instead of one per bit, for rows whose every eight target pixels lie within
// 57 source bits (any shrink by less than 7).
inline void gather_bits_windowed(const uint8_t* in, const uint32_t* starts, const uint8_t* shifts,
                                 uint32_t groups, uint8_t* out) {
  for (uint32_t g = 0; g < groups; ++g, shifts += 8) {
    uint64_t w;
    // The load always takes eight bytes, so the caller must ensure starts[g] + 8 stays inside the
    // line. memcpy is used because starts[g] need not be aligned.
    std::memcpy(&w, in + starts[g], sizeof w);
    // On a little-endian machine the swap puts the first byte in memory at the top of w, so that
    // bit 0 of the window is bit 63 of the word, as the shifts expect.
    w = __builtin_bswap64(w);
    unsigned byte = 0;
    for (uint32_t k = 0; k < 8; ++k) byte |= static_cast<unsigned>((w >> shifts[k]) & 1u) << (7 - k);
    out[g] = static_cast<uint8_t>(byte);
  }
}

// out pixel i = the N bytes at in + offset[i].
template <uint32_t N>
inline void gather_fixed(const uint8_t* in, const uint32_t* offset, uint32_t n, uint8_t* out) {
  // With N a constant the copy can become a few plain moves, and memcpy sets no alignment demand
  // on 3- or 6-byte pixels.
  for (uint32_t i = 0; i < n; ++i) std::memcpy(out + i * N, in + offset[i], N);
}

inline void gather_bytes(const uint8_t* in, const uint32_t* offset, uint32_t n, uint32_t pixel_bytes,
                         uint8_t* out) {
  // The common pixel sizes get a loop with a constant copy size; any other size gives the same
  // result through the slower loop with a variable size.
  switch (pixel_bytes) {
    case 1:
      return gather_fixed<1>(in, offset, n, out);
    case 2:
      return gather_fixed<2>(in, offset, n, out);
    case 3:
      return gather_fixed<3>(in, offset, n, out);
    case 4:
      return gather_fixed<4>(in, offset, n, out);
    case 6:
      return gather_fixed<6>(in, offset, n, out);
    case 8:
      return gather_fixed<8>(in, offset, n, out);
    default:
      for (uint32_t i = 0; i < n; ++i)
        std::memcpy(out + size_t{i} * pixel_bytes, in + offset[i], pixel_bytes);
  }
}

// Per target pixel, trunc of the running centre position times `scale`.
bool fill_centres(ZOT_Manager* m, uint32_t src_size, uint32_t dst_size, uint32_t scale, uint32_t** table) {
  *table = static_cast<uint32_t*>(m->allocate(size_t{dst_size} * sizeof(uint32_t)));
  if (*table == nullptr) return false;
  double step = static_cast<double>(src_size) / static_cast<double>(dst_size);
  double p = step * 0.5;
  // For 10 source and 4 target pixels the step is 2.5 and the positions are 1.25, 3.75, 6.25 and
  // 8.75, giving pixels 1, 3, 6 and 8; with a scale of 3 the table holds 3, 9, 18 and 24. The
  // clamp keeps the rounding error of the running sum from reaching past the last source pixel.
  for (uint32_t i = 0; i < dst_size; ++i) {
    (*table)[i] = clamp_index(p, src_size - 1) * scale;
    p += step;
  }
  return true;
}

}  // namespace

// ---- choosers

ZOT_Engine* ZOT_ScaleNN::engine(ZOT_Engine* src, uint32_t width, uint32_t height) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleNN::engine()");
    return nullptr;
  }
  const ZOT_Header& h = *src->header();
  if (h.encode_type() == ZOT_EncodeType::qv_rle())
    return ZOT_ScaleNNQVRLE(manager()).engine(src, width, height);
  // A zero target would make the ratios below infinite.
  if (width == 0 || height == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleNN::engine()");
    return nullptr;
  }
  // Only a reduction on both axes can be done in one pass here. If either axis grows or stays the
  // same, the separate passes below are used.
  if (height < h.height() && width < h.width()) {
    uint32_t kx = 0, ky = 0;
    uint16_t bits = h.bits_per_sample();
    if (is_exact_ratio(h.width(), width, &kx) && is_exact_ratio(h.height(), height, &ky) &&
        (bits == 8 || bits == 16)) {
      // When both ratios are whole, block sampling picks the same pixels as the centre rule
      // without a table. From 300 to 100, kx is 3 and the offset 1, so pixels 1, 4, 7 are taken,
      // just as the centres 1.5, 4.5, 7.5 truncate. An even ratio agrees too: for 4 the first
      // centre is 2.0 and the offset 2.
      return ZOT_ScaleSS(manager()).engine(src, kx, ky, kx / 2, ky / 2);
    }
    return ZOT_ScaleShrinkNN(manager()).engine(src, width, height);
  }
  // Each function wraps the engine it is handed, so the second pass reads the output of the first.
  // An axis that keeps its size adds no engine, since its chooser returns the engine it was given.
  return two_passes(
      src, height, [&](ZOT_Engine* e) { return ZOT_ScaleWidthNN(manager()).engine(e, width); },
      [&](ZOT_Engine* e) { return ZOT_ScaleHeightNN(manager()).engine(e, height); });
}

ZOT_Engine* ZOT_ScaleWidthNN::engine(ZOT_Engine* src, uint32_t width) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleWidthNN::engine()");
    return nullptr;
  }
  uint32_t source = src->header()->width();
  // The source itself is returned, so the caller may get back the pointer it passed in and not a
  // new engine.
  if (width == source) return src;
  // For a whole enlargement the nearest pixel is plain repetition: at factor 3 the centres of
  // target pixels 0, 1 and 2 all fall within source pixel 0. No index table is needed then.
  if (width % source == 0) return ZOT_ScaleWidthIRE(manager()).engine(src, width / source);
  return build_engine<ZOT_ScaleWidthNNEngine>(*this, src, width);
}

ZOT_Engine* ZOT_ScaleHeightNN::engine(ZOT_Engine* src, uint32_t height) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleHeightNN::engine()");
    return nullptr;
  }
  uint32_t source = src->header()->height();
  if (height == source) return src;
  // The same shortcut as for widths: at a whole factor each source line is simply repeated that
  // many times.
  if (height % source == 0) return ZOT_ScaleHeightIRE(manager()).engine(src, height / source);
  return build_engine<ZOT_ScaleHeightNNEngine>(*this, src, height);
}

ZOT_Engine* ZOT_ScaleShrinkNN::engine(ZOT_Engine* src, uint32_t width, uint32_t height) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleShrinkNN::engine()");
    return nullptr;
  }
  const ZOT_Header& h = *src->header();
  if (width == h.width() && height == h.height()) return src;
  uint16_t bits = h.bits_per_sample();
  // Bilevel and 8-bit lines share the uint8_t engine, which tells them apart by its bits_ member
  // when it runs.
  if (h.data_type() == ZOT_DataType::u_integer && (bits == 1 || bits == 8)) {
    return build_engine<ZOT_ScaleShrinkNNEngine<uint8_t>>(*this, src, width, height);
  }
  switch (sample_kind(h)) {
    case ZOT_SampleKind::u16:
      return build_engine<ZOT_ScaleShrinkNNEngine<uint16_t>>(*this, src, width, height);
    case ZOT_SampleKind::s8:
      return build_engine<ZOT_ScaleShrinkNNEngine<int8_t>>(*this, src, width, height);
    case ZOT_SampleKind::s16:
      return build_engine<ZOT_ScaleShrinkNNEngine<int16_t>>(*this, src, width, height);
    default:
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleShrinkNN::engine()");
      return nullptr;
  }
}

ZOT_Engine* ZOT_ScaleSS::engine(ZOT_Engine* src, uint32_t block_width, uint32_t block_height,
                                uint32_t offset_x, uint32_t offset_y) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleSS::engine()");
    return nullptr;
  }
  if (block_width == 1 && block_height == 1 && offset_x == 0 && offset_y == 0) return src;
  const ZOT_Header& h = *src->header();
  uint16_t bits = h.bits_per_sample();
  // Only the type of the argument matters; its value is never read.
  auto build = [&](auto sample) {
    return build_engine<ZOT_ScaleSSEngine<decltype(sample)>>(*this, src, block_width, block_height, offset_x,
                                                             offset_y);
  };
  if (h.data_type() == ZOT_DataType::u_integer) {
    // Depths other than 8 and 16 fall through to the 32-bit engine. Its initiate() compares the
    // header's depth with the size of T, so a 1-bit image, for instance, is turned down there with
    // error_unsupported.
    return bits == 8 ? build(uint8_t{}) : bits == 16 ? build(uint16_t{}) : build(uint32_t{});
  }
  if (h.data_type() == ZOT_DataType::s_integer) {
    return bits == 8 ? build(int8_t{}) : bits == 16 ? build(int16_t{}) : build(int32_t{});
  }
  return bits == 32 ? build(float{}) : build(double{});
}

// ---- width

bool ZOT_ScaleWidthNNEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                      uint32_t width) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ScaleWidthNNEngine::initiate()");
    return false;
  }
  if (!ZOT_ScaleWidthEngine::initiate(header, src, dst, width)) return false;
  if (!is_nn_scalable(*header)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleWidthNNEngine::initiate()");
    return false;
  }
  bits_ = header->bits_per_sample();
  // Rounded up to whole bytes: three 8-bit samples give 3. A single 1-bit sample gives (1 + 7) / 8
  // = 1, so the table made with this scale then holds plain pixel indices, which is what
  // gather_bits needs.
  pixel_bytes_ = (uint32_t{bits_} * samples_ + 7) / 8;
  return fill_centres(manager(), src_width_, dst_width_, pixel_bytes_, &index_);
}

bool ZOT_ScaleWidthNNEngine::execute() {
  const uint8_t* in = src_->get();
  if (in == nullptr) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) {
    // The source unit is already taken at this point, so it has to be given back before leaving.
    src_->release_unit();
    return false;
  }
  if (bits_ == 1) {
    gather_bits(in, index_, dst_width_, out);
  } else {
    gather_bytes(in, index_, dst_width_, pixel_bytes_, out);
  }
  // Released in a statement of its own, so that a failure here cannot keep the target unit below
  // from being released as well.
  bool in_released = src_->release_unit();
  return dst_->release(dst_line_bytes_) && in_released;
}

bool ZOT_ScaleWidthNNEngine::on_end() {
  manager()->deallocate(index_);
  // Cleared so that index_table() does not hand out freed memory after the end.
  index_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

// ---- height

bool ZOT_ScaleHeightNNEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                       uint32_t height) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ScaleHeightNNEngine::initiate()");
    return false;
  }
  if (!ZOT_ScaleHeightEngine::initiate(header, src, dst, height)) return false;
  if (!is_nn_scalable(*header)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleHeightNNEngine::initiate()");
    return false;
  }
  // With a step of 0.625 (5 lines to 8) the positions start at 0.3125 and select rows 0, 0, 1, 2,
  // 2, 3, 4, 4. Both execute() and skip() must advance the position once per target line to stay
  // on this sequence.
  position_ = step_ * 0.5;
  return true;
}

// Makes source line `row` the held one, passing over the lines before it.
bool ZOT_ScaleHeightNNEngine::hold(uint32_t row) {
  // Rows must be asked for in rising order, since the source cannot go back. Asking again for the
  // held row costs nothing and leaves consumed_ alone.
  if (held_ != nullptr && held_row_ == row) return true;
  if (!drop()) return false;
  while (consumed_ < row) {
    if (!src_->skip()) return false;
    ++consumed_;
  }
  held_ = src_->get();
  if (held_ == nullptr) return false;
  held_row_ = consumed_++;
  return true;
}

bool ZOT_ScaleHeightNNEngine::drop() {
  if (held_ == nullptr) return true;
  // Cleared before the release, so a release that fails is not tried a second time by a later
  // call.
  held_ = nullptr;
  return src_->release_unit();
}

bool ZOT_ScaleHeightNNEngine::execute() {
  if (produced_ >= dst_height_) return false;
  uint32_t row = clamp_index(position_, src_height_ - 1);
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  if (!hold(row)) {
    // The target unit was taken before the source line was known to be available; it goes back
    // with zero bytes.
    dst_->release(0);
    return false;
  }
  std::memcpy(out, held_, line_bytes_);
  ++produced_;
  position_ += step_;
  // The line stays held while the next target line uses it too.
  bool kept = produced_ < dst_height_ && clamp_index(position_, src_height_ - 1) == row;
  // On the last target line kept is false, so no source unit remains held once the image is
  // complete.
  bool released = kept || drop();
  return dst_->release(line_bytes_) && released && pass_over_rest_when_done();
}

bool ZOT_ScaleHeightNNEngine::skip() {
  if (produced_ >= dst_height_) return false;
  uint32_t row = clamp_index(position_, src_height_ - 1);
  ++produced_;
  position_ += step_;
  // The next target line needs this same row, so it must be read and held even though nothing is
  // written now; passing over it would lose it.
  if (produced_ < dst_height_ && clamp_index(position_, src_height_ - 1) == row) return hold(row);
  // If the row was held, consumed_ is already row + 1; if not, its line still has to be passed
  // over together with those above it. Either way the source ends up where execute() would have
  // left it.
  return drop() && pass_over_rest(src_, &consumed_, row + 1) && pass_over_rest_when_done();
}

bool ZOT_ScaleHeightNNEngine::pass_over_rest_when_done() {
  return produced_ < dst_height_ || pass_over_rest(src_, &consumed_, src_height_);
}

// ---- shrink

template <class T>
bool ZOT_ScaleShrinkNNEngine<T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                          uint32_t width, uint32_t height) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ScaleShrinkNNEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  if (!is_nn_scalable(*header)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleShrinkNNEngine::initiate()");
    return false;
  }
  // The target size goes into header_ first because the check below examines the resulting header.
  header_.width(width);
  header_.height(height);
  // The engine reads one new source line per target line, so it cannot make an image taller.
  if (width == 0 || height == 0 || height > header->height() || !is_plane_addressable(header_)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleShrinkNNEngine::initiate()");
    return false;
  }
  bits_ = header->bits_per_sample();
  samples_ = header->samples_per_pixel();
  dst_width_ = width;
  dst_height_ = height;
  // At least 0, because the check above makes the source height no smaller than a nonzero target
  // height.
  src_last_row_ = header->height() - 1;
  // The step is never below 1, so the selected rows keep moving forward. That is why execute() can
  // release its source line at once, with no held line as in the height pass.
  row_step_ = static_cast<double>(header->height()) / height;
  row_position_ = row_step_ * 0.5;
  // Entries count samples, not bytes: with three samples per pixel, source pixel 7 becomes 21. For
  // bilevel lines they are bit positions.
  if (!fill_centres(manager(), header->width(), width, bits_ == 1 ? 1 : samples_, &columns_)) return false;
  // The windows are derived from columns_, so the table must be filled first.
  if (bits_ == 1 && !make_windows(static_cast<uint32_t>(header->line_bytes()))) return false;
  dst_line_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  bool src_set = src_->block_bytes(static_cast<uint32_t>(header->line_bytes()));
  bool dst_set = dst_->block_bytes(dst_line_bytes_);
  return src_set && dst_set;
}

template <class T>
bool ZOT_ScaleShrinkNNEngine<T>::make_windows(uint32_t line_bytes) {
  // Only complete target bytes can have a window; the last dst_width_ % 8 pixels go through
  // gather_bits.
  const uint32_t groups = dst_width_ / 8;
  // At least one entry is requested, so a target narrower than 8 pixels does not lead to an
  // allocation of zero bytes, whose null result could pass for a failure.
  window_starts_ =
      static_cast<uint32_t*>(manager()->allocate(std::max<std::size_t>(groups, 1) * sizeof(uint32_t)));
  window_shifts_ = static_cast<uint8_t*>(manager()->allocate(std::max<std::size_t>(groups, 1) * 8));
  if (window_starts_ == nullptr || window_shifts_ == nullptr) return false;
  // The leading target bytes whose window lies inside the line and holds all their bits.
  for (windowed_ = 0; windowed_ < groups; ++windowed_) {
    const uint32_t* bits = columns_ + 8 * windowed_;
    const uint32_t start = bits[0] / 8;
    // The eight-byte load must not run past the line, and the last bit, the largest of the
    // ascending eight, must be among the 64 loaded. With a line of 10 bytes, start 2 still fits
    // and start 3 does not. The loop stops at the first misfit, because execute() relies on the
    // windowed bytes being an unbroken run from the left.
    if (uint64_t{start} + 8 > line_bytes || bits[7] - 8 * start > 63) break;
    window_starts_[windowed_] = start;
    // If the first bit is 21, start is 2 and the bit lies 5 places into the window, so its shift
    // is 63 - 5 = 58.
    for (uint32_t k = 0; k < 8; ++k)
      window_shifts_[8 * windowed_ + k] = static_cast<uint8_t>(63 - (bits[k] - 8 * start));
  }
  return true;
}

template <class T>
bool ZOT_ScaleShrinkNNEngine<T>::execute() {
  if (produced_ >= dst_height_) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  uint32_t row = clamp_index(row_position_, src_last_row_);
  // Lines between the previous row and this one are never fetched, only skipped. A failure hands
  // the empty target unit back.
  while (consumed_ < row) {
    if (!src_->skip()) {
      dst_->release(0);
      return false;
    }
    ++consumed_;
  }
  const uint8_t* in = src_->get();
  if (in == nullptr) {
    dst_->release(0);
    return false;
  }
  if (bits_ == 1) {
    gather_bits_windowed(in, window_starts_, window_shifts_, windowed_, out);
    // Carries on where the windows stopped. For 100 target pixels with 11 windowed bytes, it takes
    // the 12 pixels from columns_ + 88 and writes from out + 11. With no windows at all it does
    // the whole line.
    gather_bits(in, columns_ + 8 * windowed_, dst_width_ - 8 * windowed_, out + windowed_);
  } else {
    // The indices in columns_ are in units of T, so they apply directly to the typed pointer.
    const T* s = reinterpret_cast<const T*>(in);
    T* d = reinterpret_cast<T*>(out);
    switch (samples_) {
      case 1:
        for (uint32_t i = 0; i < dst_width_; ++i) d[i] = s[columns_[i]];
        break;
      case 3:
        for (uint32_t i = 0; i < dst_width_; ++i, d += 3) {
          const T* p = s + columns_[i];
          d[0] = p[0], d[1] = p[1], d[2] = p[2];
        }
        break;
      case 4:
        for (uint32_t i = 0; i < dst_width_; ++i, d += 4) std::memcpy(d, s + columns_[i], 4 * sizeof(T));
        break;
      default:
        for (uint32_t i = 0; i < dst_width_; ++i, d += samples_)
          std::memcpy(d, s + columns_[i], samples_ * sizeof(T));
    }
  }
  bool in_released = src_->release_unit();
  // The line just copied counts as consumed too, so the next call starts skipping from the one
  // below it.
  ++consumed_;
  ++produced_;
  row_position_ += row_step_;
  return dst_->release(dst_line_bytes_) && in_released && pass_over_rest_when_done();
}

template <class T>
bool ZOT_ScaleShrinkNNEngine<T>::skip() {
  if (produced_ >= dst_height_) return false;
  ++produced_;
  // The row is taken before the position advances, in the same order as in execute(), so the two
  // can be mixed line by line.
  uint32_t row = clamp_index(row_position_, src_last_row_);
  row_position_ += row_step_;
  return pass_over_rest(src_, &consumed_, row + 1) && pass_over_rest_when_done();
}

template <class T>
bool ZOT_ScaleShrinkNNEngine<T>::pass_over_rest_when_done() {
  // src_last_row_ + 1 is the source height.
  return produced_ < dst_height_ || pass_over_rest(src_, &consumed_, src_last_row_ + 1);
}

template <class T>
bool ZOT_ScaleShrinkNNEngine<T>::on_end() {
  manager()->deallocate(columns_);
  columns_ = nullptr;
  manager()->deallocate(window_starts_);
  window_starts_ = nullptr;
  manager()->deallocate(window_shifts_);
  window_shifts_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

// The member bodies are defined in this file, so users elsewhere depend on these instantiations. A
// new sample type needs a line here as well as a case in ZOT_ScaleShrinkNN::engine().
template class ZOT_ScaleShrinkNNEngine<uint8_t>;
template class ZOT_ScaleShrinkNNEngine<uint16_t>;
template class ZOT_ScaleShrinkNNEngine<int8_t>;
template class ZOT_ScaleShrinkNNEngine<int16_t>;

// ---- sub-sampling

template <class T>
bool ZOT_ScaleSSEngine<T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                    uint32_t block_width, uint32_t block_height, uint32_t offset_x,
                                    uint32_t offset_y) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ScaleSSEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  // The lines are read as arrays of T, so the depth must match exactly; this also rejects the
  // depths for which the chooser fell back to its widest type.
  if (!header->is_raw() || header->bits_per_sample() != 8 * sizeof(T)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleSSEngine::initiate()");
    return false;
  }
  uint32_t w = header->width(), h = header->height();
  // An offset inside the image guarantees at least one target pixel on each axis and keeps the
  // subtractions below from wrapping.
  if (block_width == 0 || block_height == 0 || offset_x >= w || offset_y >= h) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleSSEngine::initiate()");
    return false;
  }
  // In 64 bits: a block near 2^32 would wrap the sum to a small (or zero) size.
  dst_width_ = static_cast<uint32_t>((uint64_t{w} - offset_x - 1 + block_width) / block_width);
  // This counts the rows offset + j x block that lie inside the image, so a partial last block
  // counts if its sampled row exists. Height 10, offset 1 and block 4 give (10 - 1 - 1 + 4) / 4 =
  // 3, for rows 1, 5 and 9.
  dst_height_ = static_cast<uint32_t>((uint64_t{h} - offset_y - 1 + block_height) / block_height);
  header_.width(dst_width_);
  header_.height(dst_height_);
  block_width_ = block_width;
  block_height_ = block_height;
  offset_x_ = offset_x;
  offset_y_ = offset_y;
  src_height_ = h;
  samples_ = header->samples_per_pixel();
  bool src_set = src_->block_bytes(static_cast<uint32_t>(header->line_bytes()));
  bool dst_set = dst_->block_bytes(static_cast<uint32_t>(header_.line_bytes()));
  return src_set && dst_set;
}

template <class T>
bool ZOT_ScaleSSEngine<T>::execute() {
  if (produced_ >= dst_height_) return false;
  uint64_t row = row_of(produced_);
  // The second condition stops the skipping at the last source line, so there is always one left
  // for get() to read.
  while (consumed_ < row && consumed_ < src_height_ - 1) {
    if (!src_->skip()) return false;
    ++consumed_;
  }
  const uint8_t* in = src_->get();
  if (in == nullptr) return false;
  ++consumed_;
  uint8_t* out = dst_->get();
  if (out == nullptr) {
    // Here the source line is taken before the target unit, so it is the source that must be given
    // back on failure.
    src_->release_unit();
    return false;
  }
  ++produced_;
  const T* s = reinterpret_cast<const T*>(in) + size_t{offset_x_} * samples_;
  T* d = reinterpret_cast<T*>(out);
  // Measured in samples: a block 4 pixels wide with 3 samples per pixel advances the source by 12.
  size_t stride = size_t{block_width_} * samples_;
  if (samples_ == 1) {
    for (uint32_t i = 0; i < dst_width_; ++i, s += stride) d[i] = *s;
  } else if (samples_ == 3) {
    for (uint32_t i = 0; i < dst_width_; ++i, s += stride, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
  } else {
    for (uint32_t i = 0; i < dst_width_; ++i, s += stride, d += samples_)
      std::memcpy(d, s, samples_ * sizeof(T));
  }
  bool in_released = src_->release_unit();
  return dst_->release(dst_->block_bytes()) && in_released && pass_over_rest_when_done();
}

template <class T>
bool ZOT_ScaleSSEngine<T>::skip() {
  if (produced_ >= dst_height_) return false;
  uint64_t row = row_of(produced_);
  ++produced_;
  // The limit is formed and clamped in 64 bits before it is narrowed, so the cast cannot cut off
  // any bits.
  return pass_over_rest(src_, &consumed_, static_cast<uint32_t>(std::min<uint64_t>(row + 1, src_height_))) &&
         pass_over_rest_when_done();
}

template <class T>
bool ZOT_ScaleSSEngine<T>::pass_over_rest_when_done() {
  return produced_ < dst_height_ || pass_over_rest(src_, &consumed_, src_height_);
}

// One instantiation for each type that ZOT_ScaleSS::engine() can select; the two lists have to
// stay in step.
template class ZOT_ScaleSSEngine<uint8_t>;
template class ZOT_ScaleSSEngine<uint16_t>;
template class ZOT_ScaleSSEngine<uint32_t>;
template class ZOT_ScaleSSEngine<int8_t>;
template class ZOT_ScaleSSEngine<int16_t>;
template class ZOT_ScaleSSEngine<int32_t>;
template class ZOT_ScaleSSEngine<float>;
template class ZOT_ScaleSSEngine<double>;

}  // namespace zot
