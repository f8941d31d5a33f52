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

// Besides the status, this records what was consumed, because skip_to_eol() starts from that
// record. An EOL already read is noted as value 1, length 12; a length of 0 means the bits are
// still in the reader.
bool QVCCITTLineDecoder::fail_run(int value, uint32_t bits, int position) {
  if (value == -1) {
    failing_code(0, 0);
    return fail(kDataEnded, position);
  }
  if (value == kQVCCITTEolValue) {
    failing_code(1, 12);
    return fail(kEolInLine, position);
  }
  // An index no code begins: nothing was consumed.
  failing_code(static_cast<int>(bits), 0);
  // A value of 0 or 1 means zeros with at most a final one, which is how an EOL begins, not a run.
  return fail(bits <= 1 ? kEolInLine : kBadCodeInLine, position);
}

bool QVCCITT1DLineDecoder::decode(QVCCITTChanges& line) {
  const int width = width_;
  int* const out = line.at;
  int n = line.size;
  // Each exit from the loop must be a break, so that the local reader and count are stored back
  // below.
  QVCCITTBitReader r = *reader_;
  int a = 0;
  bool good = true;
  for (;;) {
    int left = width - a;
    int white = white_.read_run<kQVCCITTWhiteWidth>(r, left);
    if (white < 0) {
      good = fail_run(white, white_, r, a);
      break;
    }
    // A white run reaching the width ends the line without a change, so an all-white line leaves
    // the list empty.
    if (white >= left) {
      if (white > left) good = fail(kBadCodeInLine, a);
      break;
    }
    left -= white;
    int black = black_.read_run<kQVCCITTBlackWidth>(r, left);
    if (black < 0) {
      good = fail_run(black, black_, r, a);
      break;
    }
    // Changes 2, 5 followed by white 0 and black 3 first cancel the 5, then add 8, giving one run
    // 2, 8. If only the second push fails, the size is left odd.
    if (black > left || !qvccitt_push_change(out, n, a + white, width) ||
        !qvccitt_push_change(out, n, a + white + black, width)) {
      good = fail(kBadCodeInLine, a);
      break;
    }
    a += white + black;
    // A black run ending at the width completes the line; reading on would take the next line's
    // bits for a white run.
    if (a >= width) break;
  }
  *reader_ = r;
  line.size = n;
  return good;
}

// Uses the record of the failing code once and clears it, so a repeated call searches from the
// reader alone.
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
      // Eleven zeros is the minimum, so an EOL lengthened by fill bits is accepted too.
      if (zeros >= 11) return true;
      zeros = 0;
    }
  }
}

bool QVCCITT1DLineDecoder::resynchronise() {
  return skip_to_eol();
}

bool QVCCITT1DLineDecoderMR::resynchronise() {
  for (;;) {
    if (!skip_to_eol()) return false;
    if (reader_->fill(1) < 1) return fail(kDataEnded, width_);
    // A 0 tag bit announces a two-dimensional line, which cannot be decoded without a sound
    // reference, so the search goes on to the next EOL.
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
  // Twelve zeros are fill before an EOL. They are not consumed, so skip_to_eol() counts them again
  // from 0.
  if (bits == 0) {
    failing_code(0, 0);
    return skip_to_eol();
  }
  if (!mr) return fail(kBadCodeInLine, 0);
  failing_code(static_cast<int>(bits), 0);
  // Even a successful search returns false, with kBadCode: the line is lost, but the reader now
  // stands at the tag bit of a later one. If the data ended, kDataEnded stays.
  if (resynchronise()) fail(kBadCode, width_);
  return false;
}

QVCCITT2DLineDecoder::QVCCITT2DLineDecoder(QVCCITTAllocator* allocator, QVCCITTBitReader* reader,
                                           uint32_t width)
    : QVCCITTLineDecoder(allocator, reader, width),
      mode_(allocator, reader, QVMRModeTable::create_decoder(allocator), kModeEnded, kModeInvalid) {}

template <int kFirst, int kSecond>
bool QVCCITT2DLineDecoder::read_pair(QVCCITTBitReader& r, const QVMHRunDecoder& first,
                                     const QVMHRunDecoder& second, int left, int a0, int& r1, int& r2) {
  r1 = first.read_run<kFirst>(r, left);
  if (r1 < 0) return fail_run(r1, first, r, a0);
  // When the first run is too long the second is not read; its 0 is a filler, as decode_2d()
  // rejects the line on r1.
  r2 = r1 <= left ? second.read_run<kSecond>(r, left - r1) : 0;
  if (r2 < 0) return fail_run(r2, second, r, a0);
  return true;
}

bool QVCCITT2DLineDecoder::decode_2d(QVCCITTCPList& reference, QVCCITTChanges& line) {
  const int width = width_;
  const int* const ref = reference.changes();
  int* const out = line.at;
  int n = line.size;
  QVCCITTBitReader r = *reader_;
  int cursor = 0;
  // Starting one pixel before the line lets a reference change at pixel 0 count as lying after a0.
  int a0 = -1;
  int colour = 0;
  bool good = true;
  while (a0 < width) {
    const int mode = mode_.lookup<kQVCCITTModeWidth>(r);
    // Modes -3 to 3 are vertical offsets from b1; as unsigned, the large negative values fall
    // outside the range in the same test.
    if (static_cast<unsigned>(mode + 3) <= 6u) {
      // With reference 4, 9 and a white start, b1 is 4 and mode -1 gives a1 = 3; now black, b1 is
      // 9 and mode 2 gives 11.
      const int a1 = ref[QVCCITTCPList::b1_index(ref, cursor, a0, colour)] + mode;
      // A line may begin black at pixel 0 but never before it.
      if (a1 > width || a1 < a0 || !qvccitt_push_change(out, n, a1 < 0 ? 0 : a1, width)) {
        good = fail(kBadCodeInLine, a0);
        break;
      }
      colour ^= 1;
      a0 = a1;
      continue;
    }
    if (mode == kModeHorizontal) {
      // Run lengths count from pixel 0, not from the imaginary position before it.
      if (a0 < 0) a0 = 0;
      int left = width - a0;
      int r1, r2;
      const bool read =
          colour == 0
              ? read_pair<kQVCCITTWhiteWidth, kQVCCITTBlackWidth>(r, white_, black_, left, a0, r1, r2)
              : read_pair<kQVCCITTBlackWidth, kQVCCITTWhiteWidth>(r, black_, white_, left, a0, r1, r2);
      if (!read) {
        good = false;
        break;
      }
      if (r1 > left || r2 > left - r1 || !qvccitt_push_change(out, n, a0 + r1, width) ||
          !qvccitt_push_change(out, n, a0 + r1 + r2, width)) {
        good = fail(kBadCodeInLine, a0);
        break;
      }
      // Two runs bring the colour back to what it was, so it is not flipped.
      a0 += r1 + r2;
      continue;
    }
    if (mode == kModePass) {
      // Pass mode moves a0 to b2 and stores nothing, since the current run continues under it.
      a0 = ref[QVCCITTCPList::b1_index(ref, cursor, a0, colour) + 1];
      continue;
    }
    if (mode == kModeEnded) {
      failing_code(0, 0);
      good = fail(kDataEnded, a0);
      break;
    }
    uint32_t bits = mode_.peek_bits(r);
    failing_code(static_cast<int>(bits), 0);
    good = fail(bits == 0 ? kEolInLine : kBadCodeInLine, a0);
    break;
  }
  // Each accepted push changes n by one, so n is odd exactly while the colour is black. This push
  // closes the run at the width, or cancels a run that began there, and makes n even.
  if (good && colour != 0 && !qvccitt_push_change(out, n, width, width)) good = fail(kBadCodeInLine, a0);
  *reader_ = r;
  line.size = n;
  return good;
}

}  // namespace zot
