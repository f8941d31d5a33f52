// The sequential run-length line reader.
#include "core/qvrle/qvrleline.h"

#include <cstring>

#include "framework/base/create.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "lib/qvrle/qvrle.h"

namespace zot {

template <class Run, class RunVector>
bool ZOT_QVRLELineBase<Run, RunVector>::initiate(ZOT_SrcBuffer* src, const ZOT_Header* header) {
  if (src == nullptr || header == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_QVRLELineBase::initiate()");
    return false;
  }
  if (!accepts(header)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_QVRLELineBase::initiate()");
    return false;
  }
  src_ = src;
  if (!src->block_bytes(qvrle_line_bytes(header->width()))) return false;
  return depend(src);
}

template <class Run, class RunVector>
bool ZOT_QVRLELineBase<Run, RunVector>::on_end() {
  block_ = nullptr;
  return true;
}

template <class Run, class RunVector>
bool ZOT_QVRLELineBase<Run, RunVector>::get_next_line() {
  runs_.clear();
  for (;;) {
    while (block_ != nullptr && pair_index_ < pairs_in_block_) {
      uint32_t start, end;
      std::memcpy(&start, block_ + 8 * pair_index_, 4);
      std::memcpy(&end, block_ + 8 * pair_index_ + 4, 4);
      ++pair_index_;
      if (start == 0xFFFFFFFFu && end == 0xFFFFFFFFu) return true;
      runs_.push_back(start, end);
    }
    if (block_ != nullptr) {
      block_ = nullptr;
      if (!src_->release_unit()) return false;
    }
    uint32_t length = 0;
    uint8_t* next = src_->get(&length);
    if (next == nullptr) return false;
    if (length % 8 != 0) {
      src_->release_unit();
      ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
                 "ZOT_QVRLELineBase::get_next_line() - invalid src_buffer's block bytes.");
      return false;
    }
    block_ = next;
    pair_index_ = 0;
    pairs_in_block_ = length / 8;
  }
}

template class ZOT_QVRLELineBase<ZOT_QVRLERun, ZOT_QVRLERunVector>;

ZOT_QVRLELine* ZOT_QVRLELine::create(ZOT_Manager* manager, ZOT_SrcBuffer* src, const ZOT_Header* header) {
  return zot::create<ZOT_QVRLELine>(manager, src, header);
}

bool ZOT_QVRLELine::accepts(const ZOT_Header* header) const {
  return header->encode_type() == ZOT_EncodeType::qv_rle() && header->samples_per_pixel() == 1 &&
         header->bits_per_sample() == 1;
}

}  // namespace zot
