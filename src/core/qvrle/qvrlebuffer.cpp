// Loading a run-length image line by line from a source buffer and handing out run lists.
#include "core/qvrle/qvrlebuffer.h"

#include <cstring>

#include "core/qvrle/qvrlerunvector.h"
#include "framework/base/create.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

// Holds on to a source buffer until a run-length image is first asked for, then reads the image
// into one run list per line and serves positions in those lists. runs_begin and runs_end go
// through load, which calls regist_runarray once and keeps the outcome in loaded_. The source is
// held through holder_, dropped when the last line is stored, or in on_end if loading did not get
// that far. From then on requests are answered from lines_.
ZOT_QVRLEBufferBase::~ZOT_QVRLEBufferBase() {
  if (block_ != nullptr) manager()->deallocate(block_);
}

bool ZOT_QVRLEBufferBase::accepts(const ZOT_Header* header) {
  return header->data_type() == ZOT_DataType::u_integer && header->samples_per_pixel() == 1 &&
         header->bits_per_sample() == 1 && header->encode_type() == ZOT_EncodeType::qv_rle();
}

bool ZOT_QVRLEBufferBase::initiate(ZOT_SrcBuffer* src, const ZOT_Header* header) {
  if (src == nullptr || header == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_QVRLEBufferBase::initiate()");
    return false;
  }
  if (!accepts(header)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_QVRLEBufferBase::initiate()");
    return false;
  }
  if (!header_.assign(*header)) return false;
  src_ = src;
  holder_ = construct<SrcBufHolder>(manager());
  if (holder_ == nullptr) return false;
  // The holder has no initiate step of its own, so it is marked as initiated by hand before it
  // takes on the dependency.
  holder_->initiated(true);
  if (!holder_->depend(src)) {
    release_holder();
    return false;
  }
  return true;
}

void ZOT_QVRLEBufferBase::release_holder() {
  if (holder_ == nullptr) return;
  SrcBufHolder* holder = holder_;
  // Cleared before the release, so a second call finds nothing to release.
  holder_ = nullptr;
  holder->release();
}

bool ZOT_QVRLEBufferBase::on_end() {
  if (block_ != nullptr) {
    manager()->deallocate(block_);
    block_ = nullptr;
  }
  release_holder();
  return true;
}

ZOT_QVRLEBuffer* ZOT_QVRLEBuffer::create(ZOT_Manager* manager, ZOT_SrcBuffer* src, const ZOT_Header* header) {
  return zot::create<ZOT_QVRLEBuffer>(manager, src, header);
}

bool ZOT_QVRLEBuffer::initiate(ZOT_SrcBuffer* src, const ZOT_Header* header) {
  if (!ZOT_QVRLEBufferBase::initiate(src, header)) return false;
  if (!accepts(header)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_QVRLEBuffer::initiate()");
    return false;
  }
  height_ = header->height();
  return true;
}

bool ZOT_QVRLEBuffer::load() {
  // A failure is remembered as 2 and not retried. After success src_ is not read again here, which
  // matters because the holder that kept it alive is gone.
  if (loaded_ == 0) loaded_ = regist_runarray(src_, &header_) ? 1 : 2;
  return loaded_ == 1;
}

ZOT_QVRLELineRuns ZOT_QVRLEBuffer::runs_begin(uint32_t line) {
  // load comes first in the test: after a failed load lines_ may hold some lines, and these must
  // not be served.
  if (!load() || line >= lines_.size()) return ZOT_QVRLELineRuns(no_runs_, 0);
  return ZOT_QVRLELineRuns(lines_[line], 0);
}

ZOT_QVRLELineRuns ZOT_QVRLEBuffer::runs_end(uint32_t line) {
  if (!load() || line >= lines_.size()) return ZOT_QVRLELineRuns(no_runs_, 0);
  // The position is a run index, one past the last: a line of 3 runs ends at 3.
  return ZOT_QVRLELineRuns(lines_[line], static_cast<uint32_t>(lines_[line].size()));
}

bool ZOT_QVRLEBuffer::regist_runarray(ZOT_SrcBuffer* src, const ZOT_Header* header) {
  static const char* const kText = "ZOT_QVRLEBuffer::regist_runarray()";
  // Rounds the unit up to a multiple of 4, so 5 becomes 8 and 0 stays 0, which is refused next.
  uint32_t unit = (src->block_bytes() + 3) / 4 * 4;
  if (unit == 0 || !src->block_bytes(unit)) return false;
  if (block_ == nullptr) {
    block_ = static_cast<uint8_t*>(manager()->allocate(unit));
    if (block_ == nullptr) return false;
  }
  const uint32_t height = header->height();
  const uint32_t width = header->width();
  if (height >= 0x8000000u) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Vector<T>::reserve()");
    return false;
  }
  if (!lines_.reserve(height)) return false;
  // With no lines to wait for, the loop below would demand data that an empty image need not have.
  if (height == 0) {
    release_holder();
    return true;
  }
  Runs current(manager());
  for (;;) {
    uint32_t length = 0;
    if (!src->get(block_, &length) || length % 8 != 0) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, kText);
      return false;
    }
    // The unit's bytes were copied into block_, so the source's unit can go back before they are
    // parsed.
    if (!src->release_unit()) return false;
    for (uint32_t at = 0; at < length; at += 8) {
      uint32_t start, end;
      std::memcpy(&start, block_ + at, 4);
      std::memcpy(&end, block_ + at + 4, 4);
      // Tested before the range check, so the marker is not judged as a run. current lives outside
      // the unit loop, which lets a line continue in the next unit.
      if (start == kQVRLELineEnd) {
        // Room for every line was reserved, so storing one never allocates.
        lines_.elements().push_back(std::move(current));
        // Starts the next line with a fresh list, since the old one was moved from.
        current = Runs(manager());
        // The height decides when to stop; anything after the last line is left unread.
        if (lines_.size() == height) {
          release_holder();
          return true;
        }
        continue;
      }
      if (start > end || end >= width) {
        ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, kText);
        return false;
      }
      if (!current.push_back({start, end})) return false;
    }
  }
}

}  // namespace zot
