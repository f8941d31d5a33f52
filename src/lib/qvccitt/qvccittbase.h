// Base of the CCITT library's decoders, line decoders and tables: a status record with a code, the
// pixel where a problem was met and a text, plus the status codes the library answers.
#pragma once

#include "lib/qvccitt/qvccittallocator.h"

namespace zot {

class QVCCITTBase : public QVCCITTBasicTypes {
 public:
  // Status codes. Codes from -9 to 0 are unrecoverable; the negative codes below -9 are made positive
  // once a decoder has dealt with them.
  enum : int {
    kGood = 1,
    kUnexpectedEol = 10,  // an EOL or the end of the data inside a line, recoverable
    kEndOfPage = 11,      // RTC or EOFB met: every later line is empty
    kBadCode = 12,        // a bad code, recoverable at the next EOL
    kNoMemory = -1,
    kBadArgument = -2,
    kNoLine = -3,          // no line left, or the decoder has already failed
    kDataEnded = -4,       // the data ended where a code or an EOL was expected
    kOptionRefused = -9,   // uncompressed mode requested
    kEolInLine = -10,      // an EOL, or a run of zero bits, inside a line
    kBadCodeInLine = -12,  // a bad code, or a line longer than the width
  };

  class Status {
   public:
    explicit Status(QVCCITTAllocator* allocator) : allocator_(allocator) {}
    Status(const Status& other);
    Status& operator=(const Status& other);
    ~Status();

    int code = kGood;
    int position = 0;

    const char* text() const { return text_; }
    // Keeps a private copy of the text; without memory the status keeps no text.
    void text(const char* value);
    QVCCITTAllocator* allocator() const { return allocator_; }

   private:
    char* text_ = nullptr;
    QVCCITTAllocator* allocator_;
  };

  explicit QVCCITTBase(QVCCITTAllocator* allocator) : status_(allocator) {}
  ~QVCCITTBase() override = default;
  // Asked when an unexpected EOL is reported: true lets it stand as a recoverable end of line.
  virtual bool accepts_unexpected_eol() const { return true; }

  const Status& status() const { return status_; }
  int status_code() const { return status_.code; }

 protected:
  Status status_;
};

}  // namespace zot
