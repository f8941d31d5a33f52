// Line decoders of the CCITT library. A line is decoded into its changing elements: strictly
// increasing positions in [0, width], even entries the first pixel of a black run, odd entries the
// first white pixel after it. A coded run of length 0 removes the change it would repeat, so touching
// runs join and the list can never hold more than width + 1 entries, whatever the code stream says.
#pragma once

#include <cstdint>

#include "lib/qvccitt/qvccittbase.h"
#include "lib/qvccitt/qvccittbitreader.h"
#include "lib/qvccitt/qvhuffmandecoder.h"
#include "lib/qvrle/qvrleline.h"

namespace zot {

// The changing elements of the line being decoded, in storage of width + 8 ints.
struct QVCCITTChanges {
  int* at = nullptr;
  int size = 0;

  // Drops a black run whose end was never coded.
  void drop_open_run() { size &= ~1; }
};

// Adds a change at p to at[0..n); a change at the last position cancels it instead. False (nothing
// added) for a position before the last one or past the width, so the list stays strictly increasing
// within [0, width] whatever the codes say. Works on locals so that the decoding loops keep the list's
// end in a register.
inline bool qvccitt_push_change(int* at, int& n, int p, int width) {
  if (n > 0) {
    int last = at[n - 1];
    if (p <= last) {
      if (p < last) return false;
      --n;
      return true;
    }
  }
  if (static_cast<unsigned>(p) > static_cast<unsigned>(width)) return false;
  at[n++] = p;
  return true;
}

class QVCCITTLineDecoder : public QVCCITTBase {
 public:
  QVCCITTLineDecoder(QVCCITTAllocator* allocator, QVCCITTBitReader* reader, uint32_t width);
  ~QVCCITTLineDecoder() override = default;

  // The code tables could be built.
  bool usable() const;
  void reset_status() {
    status_.code = kGood;
    status_.position = 0;
  }
  int last_code_value() const { return last_code_value_; }
  int last_code_length() const { return last_code_length_; }
  void failing_code(int value, int length) {
    last_code_value_ = value;
    last_code_length_ = length;
  }

 protected:
  bool fail(int code, int position) {
    status_.code = code;
    status_.position = position;
    return false;
  }
  // Ends the line after a run decoder answered a negative value: -4 when the data ended, -10 for an
  // EOL or zero bits, -12 for any other bad code. For an invalid code (nothing consumed) `bits` are
  // the bits the decoder looked at.
  bool fail_run(int value, uint32_t bits, int position);
  // fail_run on a caller's reader.
  bool fail_run(int value, const QVMHRunDecoder& decoder, QVCCITTBitReader& r, int position) {
    return fail_run(value, value == -9999 ? decoder.peek_bits(r) : 0u, position);
  }

  QVCCITTAllocator* allocator_;
  int width_;
  int last_code_value_ = 0;
  int last_code_length_ = 0;
  QVMHRunDecoder black_;
  QVMHRunDecoder white_;
  QVCCITTBitReader* reader_;
};

// One-dimensional lines: white and black runs in turn.
class QVCCITT1DLineDecoder : public QVCCITTLineDecoder {
 public:
  using QVCCITTLineDecoder::QVCCITTLineDecoder;

  // Skips to just after the next EOL; false (status -4) when the data ends first.
  virtual bool resynchronise();
  bool decode(QVCCITTChanges& line);
  // Looks for the EOL before a line (the MR form when `mr`); false with the line decoder's status set.
  bool find_eol(bool mr);

 protected:
  bool skip_to_eol();
};

class QVCCITT1DLineDecoderMH : public QVCCITT1DLineDecoder {
 public:
  using QVCCITT1DLineDecoder::QVCCITT1DLineDecoder;
};

// The MR form stops only at an EOL followed by a 1 tag bit (a one-dimensional line), tag bit unread.
class QVCCITT1DLineDecoderMR : public QVCCITT1DLineDecoder {
 public:
  using QVCCITT1DLineDecoder::QVCCITT1DLineDecoder;
  bool resynchronise() override;
};

// The reference line: its changes followed by four copies of the width, the imaginary changes past
// the line's end. Seen from a0, b1 is the first change after a0 whose parity matches the colour at a0
// (a run start while white, a run end while black) and b2 the change after it.
class QVCCITTCPList : public QVRLELine {
 public:
  QVCCITTCPList(int* changes, int size, int width) : QVRLELine(changes, size + 4), limit_(width) {
    size_ = size;
  }

  // Moves the cursor to the first change after a0 (a0 never decreases during a line) and answers the
  // index of b1 for the colour (0 white, 1 black).
  static int b1_index(const int* changes, int& cursor, int a0, int colour) {
    while (changes[cursor] <= a0) ++cursor;
    return cursor + ((cursor ^ colour) & 1);
  }
  const int* changes() const { return boundaries_; }
  int limit() const { return limit_; }

 private:
  int limit_;
};

// Two-dimensional lines against a reference line.
class QVCCITT2DLineDecoder : public QVCCITTLineDecoder {
 public:
  QVCCITT2DLineDecoder(QVCCITTAllocator* allocator, QVCCITTBitReader* reader, uint32_t width);

  bool usable() const { return QVCCITTLineDecoder::usable() && mode_.status_code() == kGood; }
  bool decode_2d(QVCCITTCPList& reference, QVCCITTChanges& line);

  static constexpr int kModeEnded = -9998;
  static constexpr int kModeInvalid = -9999;

 private:
  // The two runs of a horizontal mode, the colour at a0 first; false after fail_run.
  template <int kFirst, int kSecond>
  bool read_pair(QVCCITTBitReader& r, const QVMHRunDecoder& first, const QVMHRunDecoder& second, int left,
                 int a0, int& r1, int& r2);

  QVHuffmanDecoder mode_;
};

}  // namespace zot
