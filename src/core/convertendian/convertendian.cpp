// Sample byte swapping over raw lines.
#include "core/convertendian/convertendian.h"

#include <cstring>

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/byteorder.h"

namespace zot {

// Copies each raw line to the output and, where asked, reverses the bytes of its samples there.
// ZOT_ConvertEndian::engine() chooses the sample type from the source's bit depth, and make() sets
// the engine between the source's reader and a new proxy. The flag reverse_ is fixed by
// initiate(), so that has to succeed before process_line() runs.
template <class T>
bool ZOT_ConvertEndianEngine<T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                          int32_t little_endian) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ConvertEndianEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessLineToLineEngine::initiate(header, src, dst)) return false;
  // T must be exactly as wide as a sample. A 24-bit source, which the front hands to the double
  // variant, is refused here because 24 is not 64.
  if (header->bits_per_sample() != sizeof(T) * 8) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ConvertEndianEngine::initiate()");
    return false;
  }
  // Any value other than 1 asks for reversal, 0 and negative numbers included.
  reverse_ = little_endian != 1;
  return set_output_line();
}

template <class T>
bool ZOT_ConvertEndianEngine<T>::process_line(const uint8_t* src, uint8_t* dst) {
  std::size_t samples = std::size_t{header_.width()} * header_.samples_per_pixel();
  // The swap then works on the copy in dst, so the source line keeps its bytes. With T unsigned
  // short, 1000 columns of 3 samples make 3000 samples and 6000 bytes.
  std::memcpy(dst, src, samples * sizeof(T));
  if (reverse_) swap_sample_bytes(dst, samples, sizeof(T));
  return true;
}

template class ZOT_ConvertEndianEngine<unsigned short>;
template class ZOT_ConvertEndianEngine<unsigned int>;
template class ZOT_ConvertEndianEngine<double>;

namespace {

template <class T>
ZOT_Engine* make(ZOT_EngineCreator& creator, ZOT_Engine* source, int32_t little_endian) {
  ZOT_Manager* m = creator.manager();
  ZOT_SrcBuffer* reader = source->src_buffer();
  // A null reader leaves the proxy null and a null proxy leaves the engine null, so
  // connect_engine() is reached on failure too.
  ZOT_DstBufferProxy* proxy = reader != nullptr ? m->create_dst_buffer_proxy() : nullptr;
  auto* e = proxy != nullptr
                ? create<ZOT_ConvertEndianEngine<T>>(m, source->header(), reader, proxy, little_endian)
                : nullptr;
  return creator.connect_engine(e, reader, proxy);
}

}  // namespace

ZOT_Engine* ZOT_ConvertEndian::engine(ZOT_Engine* source, int32_t little_endian) {
  if (source == nullptr || source->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ConvertEndian::engine()");
    return nullptr;
  }
  uint16_t bits = source->header()->bits_per_sample();
  if (bits < 9 || little_endian == 1) return source;
  if (bits == 16) return make<unsigned short>(*this, source, little_endian);
  if (bits == 32) return make<unsigned int>(*this, source, little_endian);
  return make<double>(*this, source, little_endian);
}

}  // namespace zot
