// The in-house PackBits row decoder: fills exactly one row per call from an abstract byte input,
// carrying the part of a run that does not fit into the row over to the next row.
#pragma once

#include <cstdint>

namespace zot {

class QVPackBitsBase {
 public:
  enum Status : int32_t {
    kReady = 1,
    kBadArgument = -1,
    kNoMoreData = -2,
    kNotReady = -10,
  };

  virtual void reset() { status_ = kReady; }
  virtual ~QVPackBitsBase() = default;

  int32_t status() const { return status_; }

 protected:
  int32_t status_ = kReady;
};

class QVPackBitsDecoder : public QVPackBitsBase {
 public:
  // The coded bytes.
  class DataInStream {
   public:
    // Exactly n bytes, or false.
    virtual bool read(uint8_t* bytes, uint32_t n) = 0;
    virtual bool get(uint8_t& byte) = 0;
    virtual ~DataInStream() = default;
  };

  // A null stream or a row of 0 bytes leaves the decoder in status kBadArgument.
  QVPackBitsDecoder(DataInStream* stream, uint32_t row_bytes);

  void reset() override;
  // Fills row_bytes bytes of row; false once the input fails (and from then on until reset).
  bool decode_row(uint8_t* row);

 private:
  uint32_t row_bytes_;
  DataInStream* stream_;
  uint8_t carry_[128];
  uint8_t carry_position_ = 0;
  uint8_t carry_length_ = 0;
};

}  // namespace zot
