// Predictor reconstruction for chunky lines (per channel) and single-channel planes.
#include "core/tiff/reconstructdiff.h"

#include <cstring>

#include "core/tiff/differencesums.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

// The predictor works on sample values whatever they mean, palette indices included.
bool fits(const ZOT_Header* h) {
  // The null test comes first because both initiate() methods pass their header on unchecked and
  // read it only after this succeeds. Widths other than 8 and 16 are refused since the sums below
  // work on whole bytes or 16-bit words.
  return h != nullptr && h->data_type() == ZOT_DataType::u_integer &&
         (h->bits_per_sample() == 8 || h->bits_per_sample() == 16) && h->is_raw();
}

// The running sums with the channels' sums held in registers (no reload of the sample just written).
template <class T, uint16_t kStride>
void running_sums_fixed(const uint8_t* in, uint8_t* out, uint64_t samples) {
  // Sums start at zero, so the first pixel comes out exactly as stored.
  T sum[kStride] = {};
  // Takes whole pixels only. A line holds samples per pixel times width samples, so no partial
  // pixel is left over.
  for (uint64_t i = 0; i + kStride <= samples; i += kStride) {
    for (uint16_t c = 0; c < kStride; ++c) {
      T d;
      // Copied through memcpy because the byte pointers need not be aligned for T.
      std::memcpy(&d, in + (i + c) * sizeof(T), sizeof(T));
      // The cast cuts the sum back to the sample range, which is the wrap the predictor relies on:
      // for 16 bits, 65535 + 2 becomes 1.
      sum[c] = static_cast<T>(sum[c] + d);
      std::memcpy(out + (i + c) * sizeof(T), &sum[c], sizeof(T));
    }
  }
}

// out[i] = in[i] + out[i - stride] modulo the sample range; the first pixel is copied. (8-bit
// samples go to the byte kernel.)
template <class T>
void running_sums(const uint8_t* in, uint8_t* out, uint64_t samples, uint16_t stride) {
  // The usual channel counts get a stride fixed at compile time; any other count takes the general
  // loop below.
  switch (stride) {
    case 1:
      return running_sums_fixed<T, 1>(in, out, samples);
    case 3:
      return running_sums_fixed<T, 3>(in, out, samples);
    case 4:
      return running_sums_fixed<T, 4>(in, out, samples);
    default:
      break;
  }
  // Keeps the copy inside the line when it holds fewer samples than one pixel.
  const uint64_t first = stride < samples ? stride : samples;
  std::memcpy(out, in, first * sizeof(T));
  for (uint64_t i = first; i < samples; ++i) {
    T d, before, sum;
    std::memcpy(&d, in + i * sizeof(T), sizeof(T));
    // Taken from out, not in, because the neighbour must already be a finished sample. With stride
    // 2, the input 10, 20, 1, 2, 1, 2 gives 10, 20, 11, 22, 12, 24.
    std::memcpy(&before, out + (i - stride) * sizeof(T), sizeof(T));
    sum = static_cast<T>(d + before);
    std::memcpy(out + i * sizeof(T), &sum, sizeof(T));
  }
}

template <class Engine>
ZOT_Engine* append(ZOT_EngineCreator& creator, ZOT_Engine* source, const char* text) {
  ZOT_Manager* m = creator.manager();
  if (source == nullptr || source->header() == nullptr) {
    ZOT_REPORT(m, ZOT_StatusCode::error_invalid_argument, text);
    return nullptr;
  }
  // Each step runs only if the one before it gave something, and connect_engine() receives all
  // three pointers even when some are null, so a failure here is settled there.
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? m->create_dst_buffer_proxy() : nullptr;
  Engine* e = proxy != nullptr ? create<Engine>(m, source->header(), reader, proxy) : nullptr;
  return creator.connect_engine(e, reader, proxy);
}

}  // namespace

bool ZOT_ReconstructDiffEngine::set_lines(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  // The base must run first: the fields below are taken from header_, not from the argument.
  if (!ZOT_ProcessLineToLineEngine::initiate(header, src, dst)) return false;
  width_ = header_.width();
  wide_ = header_.bits_per_sample() == 16;
  // Widened before the multiplication, since 4 samples times a width of 2^30 would wrap to 0 in 32
  // bits.
  samples_ = uint64_t{header_.samples_per_pixel()} * width_;
  return set_output_line();
}

bool ZOT_ReconstructDiffChunkyEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                               ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ReconstructDiffChunkyEngine::initiate()");
    return false;
  }
  if (!fits(header)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ReconstructDiffChunkyEngine::initiate()");
    return false;
  }
  // Read from the argument, as header_ is not filled until set_lines() runs.
  stride_ = header->samples_per_pixel();
  return set_lines(header, src, dst);
}

void ZOT_ReconstructDiffChunkyEngine::reconstruct(const uint8_t* in, uint8_t* out) const {
  // Both branches count in samples, not bytes, so samples_ and stride_ serve either width.
  if (wide_) {
    running_sums<uint16_t>(in, out, samples_, stride_);
  } else {
    difference_sums(in, out, samples_, stride_);
  }
}

bool ZOT_ReconstructDiffPlanarEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                               ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ReconstructDiffPlanarEngine::initiate()");
    return false;
  }
  // fits() stands first so that a null header never reaches the sample count. stride_ is left
  // alone here, because reconstruct() passes a distance of 1 itself.
  if (!fits(header) || header->samples_per_pixel() != 1) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ReconstructDiffPlanarEngine::initiate()");
    return false;
  }
  return set_lines(header, src, dst);
}

void ZOT_ReconstructDiffPlanarEngine::reconstruct(const uint8_t* in, uint8_t* out) const {
  if (wide_) {
    running_sums<uint16_t>(in, out, samples_, 1);
  } else {
    difference_sums(in, out, samples_, 1);
  }
}

ZOT_Engine* ZOT_ReconstructDiffChunky::engine(ZOT_Engine* source) {
  return append<ZOT_ReconstructDiffChunkyEngine>(*this, source, "ZOT_ReconstructDiffChunky::engine()");
}

ZOT_Engine* ZOT_ReconstructDiffPlanar::engine(ZOT_Engine* source) {
  return append<ZOT_ReconstructDiffPlanarEngine>(*this, source, "ZOT_ReconstructDiffPlanar::engine()");
}

ZOT_Engine* ZOT_ReconstructDiff::engine(ZOT_Engine* source, bool planar) {
  if (source == nullptr || source->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ReconstructDiff::engine()");
    return nullptr;
  }
  // The planar flag wins over the sample count: a source flagged planar but with 3 samples per
  // pixel goes to the planar engine, whose initiate() refuses it. For one sample, both forms would
  // use stride 1.
  if (planar || source->header()->samples_per_pixel() == 1)
    return ZOT_ReconstructDiffPlanar(manager()).engine(source);
  return ZOT_ReconstructDiffChunky(manager()).engine(source);
}

}  // namespace zot
