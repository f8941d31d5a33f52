// The sequential run-length line reader and its run checks.
#include "core/qvrle/qvrleline.h"

#include <cstring>

#include "framework/base/create.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "lib/qvrle/qvrle.h"

namespace zot {

// Reads a run-length image one line at a time, holding at most one source unit and the runs of the
// current line. initiate fixes the width and unit size and ties the source's lifetime to this
// object. get_next_line then walks the pairs of the unit in hand, fetching another when they run
// out, so a line may cross units. finish, also called by on_end, returns a unit still in hand.
template <class Run, class RunVector>
bool ZOT_QVRLELineBase<Run, RunVector>::initiate(ZOT_SrcBuffer* src, const ZOT_Header* header) {
  static const char* const kText = "ZOT_QVRLELineBase::initiate()";
  if (src == nullptr || header == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  // The 64-bit size is tested first, so the 32-bit qvrle_line_bytes below is used for widths whose
  // line size fits.
  if (!accepts(header) || qvrle_line_bytes64(header->width()) > UINT32_MAX) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  src_ = src;
  width_ = header->width();
  if (!src->block_bytes(qvrle_line_bytes(width_))) return false;
  return depend(src);
}

template <class Run, class RunVector>
void ZOT_QVRLELineBase<Run, RunVector>::finish() {
  if (block_ != nullptr) src_->release_unit();
  block_ = nullptr;
  // With both counts at 0 a later get_next_line fetches a new unit; unread pairs of the old one
  // are dropped.
  pair_index_ = pairs_in_block_ = 0;
}

template <class Run, class RunVector>
bool ZOT_QVRLELineBase<Run, RunVector>::on_end() {
  finish();
  return true;
}

template <class Run, class RunVector>
bool ZOT_QVRLELineBase<Run, RunVector>::damaged(const char* text) {
  ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, text);
  runs_.clear();
  return false;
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
      // An empty line returns true with no runs, which sets it apart from the end of the data,
      // where the result is false.
      if (start == kQVRLELineEnd && end == kQVRLELineEnd) return true;
      // A run must lie inside the line and leave at least one 0 pixel after the run before it.
      if (start > end || end >= width_ || (!runs_.empty() && start <= uint64_t{runs_.back().end} + 1)) {
        return damaged("ZOT_QVRLELineBase::get_next_line() - a run lies outside its line or out of order.");
      }
      if (!runs_.push_back(start, end)) {
        runs_.clear();
        return false;
      }
    }
    if (block_ != nullptr) {
      // Cleared before the release, so that finish does not give the same unit back again if the
      // release fails.
      block_ = nullptr;
      if (!src_->release_unit()) {
        runs_.clear();
        return false;
      }
    }
    uint32_t length = 0;
    uint8_t* next = src_->get(&length);
    if (next == nullptr) {
      // Runs without a closing pair mean a cut-off line; with none collected this is the ordinary
      // end and nothing is reported.
      if (!runs_.empty()) return damaged("ZOT_QVRLELineBase::get_next_line() - the data ends inside a line.");
      return false;
    }
    if (length % 8 != 0) {
      // The unit is not yet in block_, so finish would not return it. A length of 0 passes this
      // test and the unit is given back on the next turn of the loop.
      src_->release_unit();
      return damaged("ZOT_QVRLELineBase::get_next_line() - invalid src_buffer's block bytes.");
    }
    block_ = next;
    pair_index_ = 0;
    pairs_in_block_ = length / 8;
  }
}

// The member bodies are in this source file, so users of the template link against this
// instantiation; another pair of types needs its own line here.
template class ZOT_QVRLELineBase<ZOT_QVRLERun, ZOT_QVRLERunVector>;

ZOT_QVRLELine* ZOT_QVRLELine::create(ZOT_Manager* manager, ZOT_SrcBuffer* src, const ZOT_Header* header) {
  return zot::create<ZOT_QVRLELine>(manager, src, header);
}

bool ZOT_QVRLELine::is_run_length(const ZOT_Header* header) {
  return header->encode_type() == ZOT_EncodeType::qv_rle() && header->samples_per_pixel() == 1 &&
         header->bits_per_sample() == 1;
}

}  // namespace zot
