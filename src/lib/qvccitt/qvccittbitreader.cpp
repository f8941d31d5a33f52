// Refilling the bit buffer across the pieces the stream lends.
#include "lib/qvccitt/qvccittbitreader.h"

namespace zot {

QVCCITTBitReader QVCCITTBitReader::refilled(QVCCITTBitReader r) {
  for (;;) {
    if (r.end_ - r.next_ >= 8) {
      r.load_eight();
      return r;
    }
    while (r.count_ <= 56 && r.next_ != r.end_) {
      r.bits_ |= uint64_t{*r.next_++} << (56 - r.count_);
      r.count_ += 8;
    }
    if (r.count_ > 56) return r;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (r.stream_ == nullptr || !r.stream_->get_bytes(data, length) || length == 0) return r;
    r.next_ = data;
    r.end_ = data + length;
  }
}

}  // namespace zot
