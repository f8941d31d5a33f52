// One MMR line, and EOFB recognised where the next line should begin.
#include "lib/qvccitt/qvmmrdecoder.h"

namespace zot {
namespace {
// Decodes each line against reference_, which holds the changes of the last line that decoded
// well. A call begins the line, aligns the reader if asked, runs two_d_ and takes over its status.
// Only success makes the new line the reference; a failure leads to the test for the end code
// instead.
constexpr const char* kCreate = "QVMMRDecoder::QVMMRDecoder() - ";
constexpr const char* kDecode = "QVMMRDecoder::decode() - ";
}  // namespace

QVMMRDecoder::QVMMRDecoder(DataInStream* stream, uint32_t width, uint32_t height, const QVMMROption* option,
                           QVCCITTAllocator* allocator, QVCCITTStatusHandler* handler)
    : QVCCITTDecoder(stream, width, height, allocator, handler) {
  if (!take_option(option, option_, kCreate)) return;
  two_d_ = qvccitt_new<QVCCITT2DLineDecoder>(allocator_, allocator_, &reader_, width_);
  int* reference = allocate_changes(kCreate);
  // The destructor still frees two_d_ after this early return, since the object counts as
  // constructed.
  if (reference == nullptr) return;
  reference_.storage(reference, static_cast<int>(width_));
  if (two_d_ == nullptr || !two_d_->usable()) {
    status_.code = kNoMemory;
    report(kCreate);
  }
}

QVMMRDecoder::~QVMMRDecoder() {
  qvccitt_delete(allocator_, two_d_);
  qvccitt_free(allocator_, reference_.storage());
}

bool QVMMRDecoder::decode_changes() {
  if (!begin_line()) return report(kDecode);
  two_d_->reset_status();
  if (status_.code == kEndOfPage) return true;
  if (option_.byte_aligned != 0) reader_.align();
  QVCCITTCPList list = reference_.list();
  two_d_->decode_2d(list, line_);
  take_over(*two_d_);
  if (status_.code == kGood) {
    // The next line is coded against this one, so the reference must be replaced before the call
    // returns.
    reference_.assign(line_.at, line_.size);
    return true;
  }
  line_.drop_open_run();
  if (option_.end_code != 0 && check_end_code(2, false, 0)) status_.code = kEndOfPage;
  return report(kDecode);
}

}  // namespace zot
