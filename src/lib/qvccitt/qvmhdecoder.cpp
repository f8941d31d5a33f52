// One MH line: EOL search or byte alignment, the runs, and what a bad line leads to.
#include "lib/qvccitt/qvmhdecoder.h"

namespace zot {
namespace {
// Decodes one line of run lengths into line_ and sorts failures into a bad line, the end of the
// data or the end of the page. Each call begins the line, finds its EOL or aligns the reader, lets
// one_d_ decode the runs and takes over its status. The line decoder works on this object's
// reader_, so whatever it consumes moves the position for the next step.
constexpr const char* kCreate = "QVMHDecoder::QVMHDecoder() - ";
constexpr const char* kDecode = "QVMHDecoder::decode() - ";
}  // namespace

QVMHDecoder::QVMHDecoder(DataInStream* stream, uint32_t width, uint32_t height, const QVMHOption* option,
                         QVCCITTAllocator* allocator, QVCCITTStatusHandler* handler)
    : QVCCITTDecoder(stream, width, height, allocator, handler) {
  if (!take_option(option, option_, kCreate)) return;
  // Without an option the default of 1 stays.
  if (option != nullptr) option_.eol = option->eol;
  one_d_ = qvccitt_new<QVCCITT1DLineDecoderMH>(allocator_, allocator_, &reader_, width_);
  if (one_d_ == nullptr || !one_d_->usable()) {
    status_.code = kNoMemory;
    report(kCreate);
  }
}

QVMHDecoder::~QVMHDecoder() {
  qvccitt_delete(allocator_, one_d_);
}

bool QVMHDecoder::decode_changes() {
  if (!begin_line()) return report(kDecode);
  one_d_->reset_status();
  if (status_.code == kEndOfPage) return true;
  if (option_.eol != 0) {
    if (status_.code <= kGood && !one_d_->find_eol(false)) {
      // A line without its EOL is still decoded from where the reader stands.
      take_over(*one_d_);
      status_.code = kBadCode;
      if (!report(kDecode)) return false;
      // Clears the failed EOL search, so that the status taken over below is that of the runs.
      one_d_->reset_status();
    }
  } else if (option_.byte_aligned != 0) {
    reader_.align();
  }
  one_d_->decode(line_);
  take_over(*one_d_);
  if (status_.code == kGood) return true;
  // With the data used up there is no later EOL to search for.
  if (status_.code == kDataEnded) return report(kDecode);
  if (option_.eol != 0) {
    make_positive();
    if (!one_d_->resynchronise()) {
      if (!report("QVMHDecoder::read() - ")) return false;
      take_over(*one_d_);
      return report(kDecode);
    }
  }
  // The end code is looked for only after a line that failed to decode.
  if (option_.end_code != 0 && check_end_code(2, false, 0)) status_.code = kEndOfPage;
  return report(kDecode);
}

}  // namespace zot
