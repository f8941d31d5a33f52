// Construction, the row and run outputs, line bookkeeping and the status reports of every decoder.
#include "lib/qvccitt/qvccittdecoder.h"

#include <cstdio>
#include <cstring>

namespace zot {
namespace {

// Stores the 64 pixels of word w (bit 63 the first pixel) MSB first, cut at the row's end.
inline void store_word(uint8_t* row, uint32_t row_bytes, uint32_t w, uint64_t bits) {
  // Swapping puts bit 63 into the lowest-addressed byte on a little-endian host, so the first
  // pixel lands in the row's first byte.
  bits = __builtin_bswap64(bits);
  const uint32_t at = w * 8;
  if (at + 8 <= row_bytes) {
    std::memcpy(row + at, &bits, 8);
  } else if (at < row_bytes) {
    // With 10 row bytes, word 1 starts at byte 8 and only 2 bytes are copied; a word wholly past
    // the end writes nothing.
    std::memcpy(row + at, &bits, row_bytes - at);
  }
}

// Fills words [first, last) with one value.
inline void fill_words(uint8_t* row, uint32_t row_bytes, uint32_t first, uint32_t last, uint64_t bits) {
  for (uint32_t w = first; w < last; ++w) store_word(row, row_bytes, w, bits);
}

const char* status_text(int code) {
  switch (code) {
    case QVCCITTBase::kUnexpectedEol:
    case QVCCITTBase::kDataEnded:
      return "unexpected EOL or unexpected End of Data(Data Stream Error) ";
    case QVCCITTBase::kEndOfPage:
      return "unexpected RTC or EOB ";
    case QVCCITTBase::kBadCode:
      return "bad code recoverable by EOL ";
    default:
      return code >= -9 && code <= 0 ? "unrecoverable error." : "bad code ";
  }
}

}  // namespace

// Expects strictly increasing changes, which keeps each run at least one pixel long and the
// subtraction of 1 from its end above zero. An unpaired last entry is ignored.
void qvccitt_paint_changes(uint8_t* row, uint32_t row_bytes, const int* changes, int size) {
  // The row is built 64 pixels at a time in a register and every byte is written once.
  uint64_t acc = 0;
  uint32_t word = 0;
  for (int i = 0; i + 1 < size; i += 2) {
    const uint32_t start = static_cast<uint32_t>(changes[i]);
    const uint32_t last = static_cast<uint32_t>(changes[i + 1]) - 1;
    const uint32_t ws = start >> 6, we = last >> 6;
    // acc holds the pixels of `word` not yet stored. When a run starts in a later word, that word
    // is flushed and the white words between are zeroed, since the row may hold old data.
    if (ws != word) {
      store_word(row, row_bytes, word, acc);
      fill_words(row, row_bytes, word + 1, ws, 0);
      word = ws;
      acc = 0;
    }
    // For a run 3 to 10, last is 9: head clears pixels 0 to 2, tail keeps pixels 0 to 9, and their
    // overlap is bits 60 down to 54.
    const uint64_t head = ~0ull >> (start & 63);
    const uint64_t tail = ~0ull << (63 - (last & 63));
    if (we == ws) {
      acc |= head & tail;
    } else {
      store_word(row, row_bytes, ws, acc | head);
      fill_words(row, row_bytes, ws + 1, we, ~0ull);
      word = we;
      acc = tail;
    }
  }
  store_word(row, row_bytes, word, acc);
  // Whatever follows the last run is white and must still be written, with the word count rounded
  // up to cover a partial last word.
  fill_words(row, row_bytes, word + 1, (row_bytes + 7) / 8, 0);
}

// Needs storage for size + 4 ints, even when clearing. The copies of the width stop the search in
// b1_index for any a0 below the width and keep the entry after b1 readable.
void QVCCITTReferenceLine::assign(const int* changes, int size) {
  if (changes != nullptr && size > 0) std::memcpy(changes_, changes, sizeof(int) * static_cast<size_t>(size));
  size_ = size;
  for (int i = 0; i < 4; ++i) changes_[size + i] = width_;
}

QVCCITTDecoder::QVCCITTDecoder(DataInStream* stream, uint32_t width, uint32_t height,
                               QVCCITTAllocator* allocator, QVCCITTStatusHandler* handler)
    : QVCCITTBase(allocator),
      allocator_(allocator),
      handler_(handler),
      width_(width),
      height_(height),
      reader_(stream) {
  // The height must fit an int because line_counter_ is compared with it as one. After a failure
  // line_.at stays null, and the code of 0 or less makes begin_line() and decode() refuse.
  if (stream == nullptr || width == 0 || width > kMaxWidth || height == 0 || height > 0x7FFFFFFFu) {
    status_.code = kBadArgument;
    report("QVCCITTDecoder::QVCCITTDecoder() - ");
    return;
  }
  line_.at = allocate_changes("QVCCITTDecoder::QVCCITTDecoder() - ");
}

QVCCITTDecoder::~QVCCITTDecoder() {
  qvccitt_free(allocator_, line_.at);
}

bool QVCCITTDecoder::take_option(const QVCCITTOption* from, QVCCITTOption& to, const char* prefix) {
  if (status_.code <= 0) return false;
  if (from == nullptr) return true;
  if (from->uncompressed != 0) {
    status_.code = kOptionRefused;
    report(prefix);
    return false;
  }
  to.end_code = from->end_code;
  to.byte_aligned = from->byte_aligned;
  return true;
}

int* QVCCITTDecoder::allocate_changes(const char* prefix) {
  // At most width + 1 changes plus the four closing copies of the width fit in this, with room to
  // spare.
  auto* changes = static_cast<int*>(qvccitt_allocate(allocator_, sizeof(int) * (size_t{width_} + 8)));
  if (changes == nullptr) {
    status_.code = kNoMemory;
    report(prefix);
  }
  return changes;
}

bool QVCCITTDecoder::begin_line() {
  // Cleared before the check, so a refused line does not show the changes of the one before.
  line_.size = 0;
  if (status_.code <= 0 || line_counter_ >= static_cast<int>(height_)) {
    status_.code = kNoLine;
    status_.position = 0;
    return false;
  }
  ++line_counter_;
  return true;
}

// The runs found are written out even when decoding fails, so a damaged line still gives its good
// part and the closing pair. The loop takes changes in twos and relies on decode_changes() leaving
// an even size.
bool QVCCITTDecoder::decode_line(QVRLELine& out) {
  bool decoded = decode_changes();
  const int n = line_.size;
  if (out.capacity() < n + 2) {
    status_.code = kBadArgument;
    report("QVCCITTDecoder::decode() - ");
    out.size(0);
    return false;
  }
  int* b = out.boundaries();
  const int* c = line_.at;
  for (int i = 0; i < n; i += 2) {
    b[i] = c[i];
    // Changes exclude the run's end while boundaries include it: changes 3, 10 become 3, 9.
    b[i + 1] = c[i + 1] - 1;
  }
  b[n] = -1;
  b[n + 1] = -1;
  out.size(n + 2);
  return decoded;
}

bool QVCCITTDecoder::decode(uint8_t* row) {
  if (status_.code <= 0 || row == nullptr || line_counter_ >= static_cast<int>(height_)) {
    // A null row is the reported cause only while the decoder is still usable; a failed decoder or
    // a used-up height gives kNoLine.
    status_.code = status_.code <= 0 || row != nullptr ? kNoLine : kBadArgument;
    status_.position = 0;
    report("QVCCITTDecoder::decode() - ");
    return false;
  }
  if (!decode_changes()) return false;
  qvccitt_paint_changes(row, (width_ + 7) / 8, line_.at, line_.size);
  return true;
}

void QVCCITTDecoder::start_strip() {
  reader_.drop();
  // Only a recoverable status is reset; a code of 0 or less outlasts the strip, so a failed
  // decoder stays failed.
  if (status_.code > 0) status_.code = kGood;
  status_.position = 0;
  reset_reference();
}

void QVCCITTDecoder::undo_line() {
  if (line_counter_ > 0) --line_counter_;
  start_strip();
}

bool QVCCITTDecoder::check_end_code(int n, bool mr, int skip) {
  const int length = mr ? 13 : 12;
  const uint32_t code = mr ? 3u : 1u;
  const int total = skip + n * length;
  if (n <= 0 || total > 32 || reader_.fill(total) < total) return false;
  // The skipped bits must all be ones to match. With n 1, MR and skip 1 the 14 bits expected are a
  // 1, eleven zeros and two ones, or 8195. The total is capped at 32 because peek() gives no more.
  uint32_t expected = skip != 0 ? (1u << skip) - 1 : 0;
  for (int i = 0; i < n; ++i) expected = (expected << length) | code;
  if (reader_.peek(total) != expected) return false;
  reader_.consume(total);
  return true;
}

bool QVCCITTDecoder::report(const char* prefix) {
  if (status_.code == kGood) return true;
  ++reports_;
  // The text is picked before the code is rewritten below, so it still describes the original
  // problem: an end of data turned into kBadCode keeps its own wording.
  const char* text = status_text(status_.code);
  if (status_.code == kDataEnded && !accepts_unexpected_eol()) status_.code = kBadCode;
  char formatted[256];
  std::snprintf(formatted, sizeof formatted, "%saround %dth pixel in %dth line.", text, status_.position + 1,
                line_counter_);
  // Comes before the handler is called, so the handler sees 10 or 12 rather than -10 or -12. Codes
  // from -9 to 0 keep their value and make the result false whatever the handler answers.
  make_positive();
  status_.text(formatted);
  if (handler_ != nullptr && !handler_->handle(status_, prefix)) return false;
  return status_.code > 0;
}

}  // namespace zot
