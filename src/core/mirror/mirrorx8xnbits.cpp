// The whole-byte horizontal mirror: one engine instance per sample type.
#include "core/mirror/mirrorx8xnbits.h"

#include "core/operation/appendengine.h"

namespace zot {

// Mirrors lines of whole-byte samples by copying pixels from the end of the line to its start. The
// creator maps bit depth and data type to a sample type T and appends the engine instance for it,
// while a one-pixel-wide source comes back unchanged. The engine keeps width and channel count
// from initiate(), and process_line() uses them for each line.
ZOT_Engine* ZOT_MirrorX8xNBits::engine(ZOT_Engine* source) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_MirrorX8xNBits::engine()");
    return nullptr;
  }
  const ZOT_Header* h = source->header();
  if (h->width() == 1) return source;
  const ZOT_DataType* type = h->data_type();
  // A combination without an instance, such as 64-bit integers or 16-bit floating point, breaks
  // out of the switch to the unsupported report below.
  switch (h->bits_per_sample()) {
    case 8:
      if (type == ZOT_DataType::u_integer)
        return append_engine<ZOT_MirrorX8xNBitsEngine<uint8_t>>(*this, source);
      if (type == ZOT_DataType::s_integer)
        return append_engine<ZOT_MirrorX8xNBitsEngine<int8_t>>(*this, source);
      break;
    case 16:
      if (type == ZOT_DataType::u_integer)
        return append_engine<ZOT_MirrorX8xNBitsEngine<uint16_t>>(*this, source);
      if (type == ZOT_DataType::s_integer)
        return append_engine<ZOT_MirrorX8xNBitsEngine<int16_t>>(*this, source);
      break;
    case 32:
      if (type == ZOT_DataType::u_integer)
        return append_engine<ZOT_MirrorX8xNBitsEngine<uint32_t>>(*this, source);
      if (type == ZOT_DataType::s_integer)
        return append_engine<ZOT_MirrorX8xNBitsEngine<int32_t>>(*this, source);
      if (type == ZOT_DataType::floating)
        return append_engine<ZOT_MirrorX8xNBitsEngine<float>>(*this, source);
      break;
    case 64:
      if (type == ZOT_DataType::floating)
        return append_engine<ZOT_MirrorX8xNBitsEngine<double>>(*this, source);
      break;
    default:
      break;
  }
  ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_MirrorX8xNBits::engine()");
  return nullptr;
}

template <class T>
bool ZOT_MirrorX8xNBitsEngine<T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_MirrorX8xNBitsEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessLineToLineWSEngine::initiate(header, src, dst)) return false;
  // process_line() views the line as an array of T, so a different sample width would make it step
  // by the wrong size. The data type is not compared here; the creator has matched it to T.
  if (header->bits_per_sample() != sizeof(T) * 8) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_MirrorX8xNBitsEngine::initiate()");
    return false;
  }
  width_ = header->width();
  channels_ = header->samples_per_pixel();
  return set_output_line();
}

// With 3 pixels of 3 channels, reading starts at samples 6 to 8, then 3 to 5, then 0 to 2, so the
// channel order within a pixel survives.
template <class T>
bool ZOT_MirrorX8xNBitsEngine<T>::process_line(const uint8_t* src, uint8_t* dst) {
  // Units of a block buffer start on multiples of the line size, which holds whole samples, and block
  // memory comes from the allocator's maximal alignment.
  mirror_pixels(reinterpret_cast<const T*>(src), reinterpret_cast<T*>(dst), width_, channels_);
  return true;
}

// The member templates are defined in this source file, so these lines provide them to code that
// sees only the header. A new sample type needs a line here as well as a case in the creator.
template class ZOT_MirrorX8xNBitsEngine<uint8_t>;
template class ZOT_MirrorX8xNBitsEngine<int8_t>;
template class ZOT_MirrorX8xNBitsEngine<uint16_t>;
template class ZOT_MirrorX8xNBitsEngine<int16_t>;
template class ZOT_MirrorX8xNBitsEngine<uint32_t>;
template class ZOT_MirrorX8xNBitsEngine<int32_t>;
template class ZOT_MirrorX8xNBitsEngine<float>;
template class ZOT_MirrorX8xNBitsEngine<double>;

}  // namespace zot
