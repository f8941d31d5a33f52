// Decoding one- and two-dimensional lines, finding EOLs and resynchronising after bad codes.
#include "lib/qvccitt/qvccittlinedecoder.h"

namespace zot {

QVCCITTLineDecoder::QVCCITTLineDecoder(QVCCITTAllocator* allocator, QVCCITTBitReader* reader, uint32_t width)
    : QVCCITTBase(allocator),
      allocator_(allocator),
      width_(static_cast<int>(width)),
      black_(allocator, reader, QVMHBlackTable::create_decoder(allocator)),
      white_(allocator, reader, QVMHWhiteTable::create_decoder(allocator)),
      reader_(reader) {}

bool QVCCITTLineDecoder::usable() const {
  return black_.status_code() == kGood && white_.status_code() == kGood;
}

bool QVCCITTLineDecoder::fail_run(int value, QVMHRunDecoder& decoder, int position) {
  if (value == -1) {
    failing_code(0, 0);
    return fail(kDataEnded, position);
  }
  if (value == kQVCCITTEolValue) {
    failing_code(1, 12);
    return fail(kEolInLine, position);
  }
  // An index no code begins: nothing was consumed.
  uint32_t bits = decoder.peek_bits();
  failing_code(static_cast<int>(bits), 0);
  return fail(bits <= 1 ? kEolInLine : kBadCodeInLine, position);
}

bool QVCCITT1DLineDecoder::decode(QVCCITTChanges& line) {
  const int width = width_;
  int a = 0;
  for (;;) {
    int left = width - a;
    int white = white_.read_run(left);
    if (white < 0) return fail_run(white, white_, a);
    if (white >= left) {
      if (white > left) return fail(kBadCodeInLine, a);
      return true;
    }
    left -= white;
    int black = black_.read_run(left);
    if (black < 0) return fail_run(black, black_, a);
    if (black > left) return fail(kBadCodeInLine, a);
    if (!line.push(a + white) || !line.push(a + white + black)) return fail(kBadCodeInLine, a);
    a += white + black;
    if (a >= width) return true;
  }
}

bool QVCCITT1DLineDecoder::skip_to_eol() {
  bool after_eol = last_code_value_ == 1 && last_code_length_ == 12;
  int zeros = last_code_value_ == 0 ? last_code_length_ : 0;
  failing_code(0, 0);
  if (after_eol) return true;
  for (;;) {
    int b = reader_->bit();
    if (b < 0) return fail(kDataEnded, width_);
    if (b == 0) {
      ++zeros;
    } else {
      if (zeros >= 11) return true;
      zeros = 0;
    }
  }
}

bool QVCCITT1DLineDecoder::resynchronise() { return skip_to_eol(); }

bool QVCCITT1DLineDecoderMR::resynchronise() {
  for (;;) {
    if (!skip_to_eol()) return false;
    if (reader_->fill(1) < 1) return fail(kDataEnded, width_);
    if (reader_->peek(1) == 1) return true;
  }
}

bool QVCCITT1DLineDecoder::find_eol(bool mr) {
  if (reader_->fill(12) < 12) return fail(kDataEnded, 0);
  uint32_t bits = reader_->peek(12);
  if (bits == 1) {
    reader_->consume(12);
    return true;
  }
  if (bits == 0) {
    failing_code(0, 0);
    return skip_to_eol();
  }
  if (!mr) return fail(kBadCodeInLine, 0);
  failing_code(static_cast<int>(bits), 0);
  if (resynchronise()) fail(kBadCode, width_);
  return false;
}

QVCCITT2DLineDecoder::QVCCITT2DLineDecoder(QVCCITTAllocator* allocator, QVCCITTBitReader* reader, uint32_t width)
    : QVCCITTLineDecoder(allocator, reader, width),
      mode_(allocator, reader, QVMRModeTable::create_decoder(allocator), kModeEnded, kModeInvalid) {}

bool QVCCITT2DLineDecoder::decode_2d(QVCCITTCPList& reference, QVCCITTChanges& line) {
  const int width = width_;
  int a0 = -1;
  int colour = 0;
  while (a0 < width) {
    int mode = mode_.lookup();
    if (mode == kModeHorizontal) {
      if (a0 < 0) a0 = 0;
      QVMHRunDecoder& first = colour != 0 ? black_ : white_;
      QVMHRunDecoder& second = colour != 0 ? white_ : black_;
      int left = width - a0;
      int r1 = first.read_run(left);
      if (r1 < 0) return fail_run(r1, first, a0);
      if (r1 > left) return fail(kBadCodeInLine, a0);
      left -= r1;
      int r2 = second.read_run(left);
      if (r2 < 0) return fail_run(r2, second, a0);
      if (r2 > left) return fail(kBadCodeInLine, a0);
      if (!line.push(a0 + r1) || !line.push(a0 + r1 + r2)) return fail(kBadCodeInLine, a0);
      a0 += r1 + r2;
      continue;
    }
    if (static_cast<unsigned>(mode + 3) <= 6u) {
      int a1 = reference.at(reference.b1_index(a0, colour)) + mode;
      if (a1 > width || a1 < a0) return fail(kBadCodeInLine, a0);
      // A line may begin black at pixel 0 but never before it.
      if (!line.push(a1 < 0 ? 0 : a1)) return fail(kBadCodeInLine, a0);
      colour ^= 1;
      a0 = a1;
      continue;
    }
    if (mode == kModePass) {
      a0 = reference.at(reference.b1_index(a0, colour) + 1);
      continue;
    }
    if (mode == kModeEnded) {
      failing_code(0, 0);
      return fail(kDataEnded, a0);
    }
    uint32_t bits = mode_.peek_bits();
    failing_code(static_cast<int>(bits), 0);
    return fail(bits == 0 ? kEolInLine : kBadCodeInLine, a0);
  }
  if (colour != 0 && !line.push(width)) return fail(kBadCodeInLine, a0);
  return true;
}

}  // namespace zot
