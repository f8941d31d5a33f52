// Coded test data written as strings of '0' and '1' (spaces ignored), and streams that hand it to a
// CCITT decoder a byte at a time or in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/qvccitt/qvccittdatainstream.h"

namespace zot::test {

// The bits packed MSB first; the last byte padded with zeros.
std::vector<uint8_t> bits(const std::string& text);

// A few T.4 codes by name, as the standard lists them: "W5" white run 5, "B3" black run 3, "EOL",
// "V0", "VR1".."VR3", "VL1".."VL3", "H", "P", "MW64"/"MB64" white/black make-up 64 and so on; the
// names joined by spaces.
std::string codes(const std::string& names);

// Hands out the bytes through get only (the one-byte path of the decoder's reader).
class ByteStream : public QVCCITTDataInStream {
 public:
  explicit ByteStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
  bool get(uint8_t& byte) override {
    if (at_ >= data_.size()) return false;
    byte = data_[at_++];
    return true;
  }
  size_t consumed() const { return at_; }

 private:
  std::vector<uint8_t> data_;
  size_t at_ = 0;
};

// Lends the bytes in pieces of `piece` bytes.
class PieceStream : public QVCCITTDataInStream {
 public:
  PieceStream(std::vector<uint8_t> data, uint32_t piece) : data_(std::move(data)), piece_(piece) {}
  bool get(uint8_t& byte) override {
    if (at_ >= data_.size()) return false;
    byte = data_[at_++];
    return true;
  }
  bool get_bytes(const uint8_t*& data, uint32_t& length) override {
    if (at_ >= data_.size()) return false;
    data = data_.data() + at_;
    length = static_cast<uint32_t>(std::min<size_t>(piece_, data_.size() - at_));
    at_ += length;
    return true;
  }

 private:
  std::vector<uint8_t> data_;
  uint32_t piece_;
  size_t at_ = 0;
};

}  // namespace zot::test
