// PackBits runs: a control byte c of 0 to 127 is followed by c + 1 literal bytes, 129 to 255 by one
// byte repeated 257 - c times; 128 does nothing. Runs may cross row ends.
#include "lib/qvpackbits/qvpackbitsdecoder.h"

#include <algorithm>
#include <cstring>

namespace zot {

// Expands runs from the stream straight into the caller's row and parks the surplus of a run that
// crosses the row end in carry_, which the next decode_row drains before it reads another control
// byte. A failure sets status_, and later calls are then refused until reset, which also drops the
// carry but does not move the stream.
QVPackBitsDecoder::QVPackBitsDecoder(DataInStream* stream, uint32_t row_bytes)
    : row_bytes_(row_bytes), stream_(stream) {
  if (stream == nullptr || row_bytes == 0) status_ = kBadArgument;
}

void QVPackBitsDecoder::reset() {
  carry_position_ = 0;
  carry_length_ = 0;
  QVPackBitsBase::reset();
}

bool QVPackBitsDecoder::decode_row(uint8_t* row) {
  if (status_ != kReady) {
    status_ = kNotReady;
    return false;
  }
  if (row == nullptr) {
    status_ = kBadArgument;
    return false;
  }
  uint32_t n = 0;
  if (carry_position_ < carry_length_) {
    uint32_t take = std::min<uint32_t>(carry_length_ - carry_position_, row_bytes_);
    std::memcpy(row, carry_ + carry_position_, take);
    carry_position_ = static_cast<uint8_t>(carry_position_ + take);
    n = take;
  }
  while (n < row_bytes_) {
    uint8_t c = 0;
    if (!stream_->get(c)) {
      status_ = kNoMoreData;
      return false;
    }
    if (c == 128) continue;
    const uint32_t left = row_bytes_ - n;
    if (c < 128) {
      const uint32_t count = c + 1u;
      // With 3 bytes left and control byte 9, count is 10: 3 go to the row and 7 to carry_. At
      // least one byte goes to the row, so the carry holds at most 127.
      const uint32_t take = std::min(count, left);
      if (!stream_->read(row + n, take) || (count > take && !stream_->read(carry_, count - take))) {
        status_ = kNoMoreData;
        return false;
      }
      n += take;
      carry_length_ = static_cast<uint8_t>(count - take);
    } else {
      const uint32_t count = 257u - c;
      uint8_t value = 0;
      if (!stream_->get(value)) {
        status_ = kNoMoreData;
        return false;
      }
      const uint32_t take = std::min(count, left);
      std::memset(row + n, value, take);
      n += take;
      carry_length_ = static_cast<uint8_t>(count - take);
      std::memset(carry_, value, carry_length_);
    }
    // The loop is entered only with the old carry used up, so overwriting it loses nothing.
    carry_position_ = 0;
  }
  return true;
}

}  // namespace zot
