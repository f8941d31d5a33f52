// The area engines' shared initiate and end.
#include "core/scale/scale_pp_engine.h"

#include "framework/buffer/srcbuffer.h"

namespace zot {

// The base runs first because the step is derived from the widths it leaves in src_width_ and
// dst_width_. The step counts source pixels per target pixel: 5 pixels to 2 gives 2.5, 3 to 5
// gives 0.6. Derived engines build their tables from it once this returns true.
template <class T, class R>
bool ZOT_ScaleWidthPPEngine<T, R>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                            uint32_t width) {
  if (!ZOT_ScaleWidthEngine::initiate(header, src, dst, width)) return false;
  if (!is_sample_scalable(*header, 8 * sizeof(T))) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleWidthPPEngine::initiate()");
    return false;
  }
  step_ = static_cast<double>(src_width_) / static_cast<double>(dst_width_);
  unsigned_data_ = header->data_type() == ZOT_DataType::u_integer;
  return true;
}

// Both requests are made before either result is tested, so after a failure one table may still be
// held; it stays in its member for on_end() to give back.
template <class T, class R>
bool ZOT_ScaleWidthPPEngine<T, R>::allocate_tables(uint64_t indices, uint64_t weights) {
  index_ = static_cast<uint32_t*>(manager()->allocate(indices * sizeof(uint32_t)));
  weight_ = static_cast<W*>(manager()->allocate(weights * sizeof(W)));
  return index_ != nullptr && weight_ != nullptr;
}

template <class T, class R>
bool ZOT_ScaleWidthPPEngine<T, R>::on_end() {
  manager()->deallocate(index_);
  manager()->deallocate(weight_);
  // Cleared so that a second on_end() cannot hand back the same tables twice.
  index_ = nullptr;
  weight_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

template <class T, class R>
bool ZOT_ScaleHeightPPEngine<T, R>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                             uint32_t height) {
  if (!ZOT_ScaleHeightEngine::initiate(header, src, dst, height)) return false;
  if (!is_sample_scalable(*header, 8 * sizeof(T))) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleHeightPPEngine::initiate()");
    return false;
  }
  samples_per_line_ = header->samples_per_pixel() * header->width();
  // The window is a single line, so a derived engine must have used or copied a line before it
  // updates the ring.
  ring_ = ZOT_RingBufferOutlineCopy::create(manager(), src_, header, ZOT_KernelAttr(1, 1, 0, 0));
  if (ring_ == nullptr) return false;
  unsigned_data_ = header->data_type() == ZOT_DataType::u_integer;
  return true;
}

template <class T, class R>
bool ZOT_ScaleHeightPPEngine<T, R>::on_end() {
  // Null when initiate() failed before the ring was made.
  if (ring_ != nullptr) ring_->release();
  ring_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

ZOT_SCALE_SAMPLE_INSTANCES(ZOT_ScaleWidthPPEngine)
ZOT_SCALE_SAMPLE_INSTANCES(ZOT_ScaleHeightPPEngine)

}  // namespace zot
