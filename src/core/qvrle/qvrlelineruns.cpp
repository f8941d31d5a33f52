// Copying, building and writing run lists.
#include "core/qvrle/qvrlelineruns.h"

#include <cstring>

#include "framework/buffer/dstbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

ZOT_QVRLELineRuns::ZOT_QVRLELineRuns(ZOT_Manager* manager) : Runs(manager), reference_(this) {}

ZOT_QVRLELineRuns::ZOT_QVRLELineRuns(const Runs& stored, uint32_t position)
    : Runs(stored.manager()),
      reference_(&stored),
      position_(position),
      count_(static_cast<uint32_t>(stored.size())) {}

ZOT_QVRLELineRuns::ZOT_QVRLELineRuns(const ZOT_QVRLELineRuns& other)
    : Runs(other.manager()), reference_(this) {
  *this = other;
}

ZOT_QVRLELineRuns& ZOT_QVRLELineRuns::operator=(const ZOT_QVRLELineRuns& other) {
  if (&other == this) return *this;
  assign(other.begin(), other.end());
  reference_ = !empty() ? this : (other.reference_ == &other ? this : other.reference_);
  position_ = other.position_;
  count_ = other.count_;
  return *this;
}

bool ZOT_QVRLELineRuns::append(uint32_t start, uint32_t end) {
  if (reference_ != this) {
    if (!assign(reference_->begin(), reference_->end())) return false;
    reference_ = this;
  }
  if (!push_back(Run(start, end))) return false;
  ++count_;
  return true;
}

bool ZOT_QVRLELineRuns::write(ZOT_DstBuffer* dst) const {
  const Runs& runs = *reference_;
  const uint64_t n = runs.size();
  const uint32_t block = dst->block_bytes() / 8 * 8;
  if (block == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_QVRLELineRuns::write()");
    return false;
  }
  uint64_t index = 0;
  auto put = [&](uint8_t* at, uint32_t start, uint32_t end) {
    std::memcpy(at, &start, 4);
    std::memcpy(at + 4, &end, 4);
  };
  uint64_t left = n * 8 + 8;
  while (left > block) {
    uint8_t* out = dst->get();
    if (out == nullptr) return false;
    for (uint32_t k = 0; k < block / 8; ++k, ++index) {
      if (index < count_ && index < n) {
        put(out + 8 * k, runs[index].first, runs[index].second);
      } else {
        put(out + 8 * k, 0, 0);
      }
    }
    if (!dst->release(block)) return false;
    left -= block;
  }
  uint8_t* out = dst->get();
  if (out == nullptr) return false;
  uint32_t bytes = 0;
  for (; index < n; ++index, bytes += 8) put(out + bytes, runs[index].first, runs[index].second);
  put(out + bytes, 0xFFFFFFFFu, 0xFFFFFFFFu);
  return dst->release(bytes + 8);
}

}  // namespace zot
