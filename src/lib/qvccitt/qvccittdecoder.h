// The base of the CCITT library's decoders: one coded line per call, as changing elements written out
// as run boundaries or painted into a packed row, with the reports and status rules every scheme shares.
#pragma once

#include <cstdint>

#include "lib/qvccitt/qvccittbase.h"
#include "lib/qvccitt/qvccittbitreader.h"
#include "lib/qvccitt/qvccittdatainstream.h"
#include "lib/qvccitt/qvccittlinedecoder.h"
#include "lib/qvccitt/qvccittoption.h"
#include "lib/qvrle/qvrleline.h"

namespace zot {

// Paints changing elements (pairs of run start and end, end excluded) into a row of row_bytes bytes,
// 1 for black, the most significant bit first; every byte of the row is written.
void qvccitt_paint_changes(uint8_t* row, uint32_t row_bytes, const int* changes, int size);

// Asked after every report; false stops decoding.
class QVCCITTStatusHandler {
 public:
  virtual ~QVCCITTStatusHandler() = default;
  virtual bool handle(const QVCCITTBase::Status& status, const char* prefix) = 0;
};

class QVCCITTDecoder : public QVCCITTBase {
 public:
  using DataInStream = QVCCITTDataInStream;

  // The widest line the library decodes; wider ones are a bad argument.
  static constexpr uint32_t kMaxWidth = 1u << 28;

  // Status -2 for a null stream, a width of 0 or above kMaxWidth or a height of 0; -1 without memory.
  QVCCITTDecoder(DataInStream* stream, uint32_t width, uint32_t height, QVCCITTAllocator* allocator,
                 QVCCITTStatusHandler* handler);
  QVCCITTDecoder(const QVCCITTDecoder&) = delete;
  QVCCITTDecoder& operator=(const QVCCITTDecoder&) = delete;
  ~QVCCITTDecoder() override;
  bool accepts_unexpected_eol() const override { return false; }

  // Decodes the next line into `line`, whose storage must hold qvrle_line_bytes(width) bytes: its runs
  // then the closing pair, on every path. False when decoding cannot go on.
  virtual bool decode_line(QVRLELine& line);
  // Steps back one line so that it can be decoded again from the start of the next strip.
  virtual void undo_line();
  // Decodes the next line and paints it into (width + 7) / 8 bytes, 1 for black.
  bool decode(uint8_t* row);
  // Starts a strip: forgets the bits in hand, leaves a recoverable status and codes the next line
  // against an all-white line.
  void start_strip();

  int lines_started() const { return line_counter_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // Reports made so far; a line that raised any was damaged.
  uint32_t reports() const { return reports_; }

 protected:
  // The scheme's line into line_.
  virtual bool decode_changes() = 0;
  virtual void reset_reference() {}

  // False after setting -3 when decoding cannot start another line; otherwise counts the line.
  bool begin_line();
  // Formats, stores and hands out the status; true while decoding can go on.
  bool report(const char* prefix);
  void take_over(const QVCCITTBase& line_decoder) {
    status_.code = line_decoder.status().code;
    status_.position = line_decoder.status().position;
  }
  void make_positive() {
    if (status_.code < -9) status_.code = -status_.code;
  }
  // True when the next n codes are EOLs (MR: EOLs with a 1 tag bit) after `skip` bits; they are
  // consumed, with the skipped bits, only when all match.
  bool check_end_code(int n, bool mr, int skip);
  // Takes the fields every scheme reads from an option (none: the defaults stay); false while the
  // decoder is unusable or after refusing uncompressed mode (-9, reported with the prefix).
  bool take_option(const QVCCITTOption* from, QVCCITTOption& to, const char* prefix);
  // Allocates width + 8 ints, or sets -1.
  int* allocate_changes(const char* prefix);

  QVCCITTAllocator* allocator_;
  QVCCITTStatusHandler* handler_;
  int line_counter_ = 0;
  uint32_t width_;
  uint32_t height_;
  QVCCITTBitReader reader_;
  QVCCITTChanges line_;
  uint32_t reports_ = 0;
};

// Changes stored for the next line to refer to, followed by the imaginary changes at the width.
class QVCCITTReferenceLine {
 public:
  void storage(int* changes, int width) {
    changes_ = changes;
    width_ = width;
    clear();
  }
  void clear() { assign(nullptr, 0); }
  void assign(const int* changes, int size);
  QVCCITTCPList list() { return QVCCITTCPList(changes_, size_, width_); }
  int* storage() const { return changes_; }

 private:
  int* changes_ = nullptr;
  int size_ = 0;
  int width_ = 0;
};

}  // namespace zot
