// The a*/b* shift: the top bit of each a* and b* sample flipped; every other sample (L*, extra
// samples) copied as it is.
#include "core/tiff/cielababshift.h"

#include <cstring>

#include "core/operation/appendengine.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

// Turns signed a* and b* samples into offset unsigned ones by flipping their top bit. The two
// cielab_ab_shift() functions decide whether a source needs the shift, shift() picks the engine
// for its sample size, and process_line() copies each line and flips bits in the copy. One flag
// separates a plane made up wholly of a* or b* from chunky pixels, where only samples 1 and 2
// change.
bool is_ab(uint16_t channel) {
  return channel == 1 || channel == 2;
}

// Reads the source's header without a check, so callers must have tested it.
ZOT_Engine* shift(ZOT_Manager* manager, ZOT_Engine* source, bool whole_plane) {
  ZOT_EngineCreator creator(manager);
  switch (source->header()->bits_per_sample()) {
    case 8:
      return append_engine<ZOT_CielabShiftEngine<uint8_t>>(creator, source, whole_plane);
    case 16:
      return append_engine<ZOT_CielabShiftEngine<uint16_t>>(creator, source, whole_plane);
    default:
      return nullptr;
  }
}

}  // namespace

template <class T>
bool ZOT_CielabShiftEngine<T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                        bool whole_plane) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_CielabShiftEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessLineToLineWSEngine::initiate(header, src, dst)) return false;
  const uint16_t samples = header->samples_per_pixel();
  // Palette samples are indices, and a flip would make them point at other entries. Chunky pixels
  // need 3 samples, or i + 2 in process_line() would leave the pixel.
  if (header->bits_per_sample() != 8 * sizeof(T) || !header->palette().empty() ||
      (whole_plane ? samples != 1 : samples < 3)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_CielabShiftEngine::initiate()");
    return false;
  }
  header_.data_type(ZOT_DataType::u_integer);
  whole_plane_ = whole_plane;
  width_ = header->width();
  samples_ = samples;
  return set_output_line();
}

template <class T>
bool ZOT_CielabShiftEngine<T>::process_line(const uint8_t* src, uint8_t* dst) {
  const uint64_t n = uint64_t{width_} * samples_;
  std::memcpy(dst, src, n * sizeof(T));
  T* out = reinterpret_cast<T*>(dst);
  if (whole_plane_) {
    // In 8 bits, -128 (0x80) becomes 0, 0 becomes 128 and -1 (0xFF) becomes 127.
    for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<T>(out[i] ^ kTopBit);
  } else {
    // With 4 samples a pixel, samples 1, 2, 5 and 6 are flipped while 0, 3, 4 and 7 keep their
    // copied values.
    for (uint64_t i = 0; i < n; i += samples_) {
      out[i + 1] = static_cast<T>(out[i + 1] ^ kTopBit);
      out[i + 2] = static_cast<T>(out[i + 2] ^ kTopBit);
    }
  }
  return true;
}

// The template's members are defined in this source file, so both sample types that shift() can
// choose are instantiated here.
template class ZOT_CielabShiftEngine<uint8_t>;
template class ZOT_CielabShiftEngine<uint16_t>;

ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source) {
  if (!has_header(source) || source->header()->samples_per_pixel() < 3) return nullptr;
  return shift(manager, source, false);
}

ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source, uint16_t channel) {
  // Tested before the header, so a plane that needs no shift comes back without an engine being
  // added.
  if (!is_ab(channel)) return source;
  return has_header(source) ? shift(manager, source, true) : nullptr;
}

}  // namespace zot
