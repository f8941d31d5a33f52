// One MR line: EOL and tag bit, a one- or two-dimensional line, and recovery at the next 1-D line.
#include "lib/qvccitt/qvmrdecoder.h"

namespace zot {
namespace {
// Decodes lines that announce their own coding with a tag bit after the EOL. The tag sends the
// line to one_d_ or to two_d_, which also needs reference_, and the status of the decoder used is
// taken over. Both read from the same reader_, so one can continue where the other stopped. After
// a bad line one_d_ does the resynchronising, whichever decoder failed.
constexpr const char* kCreate = "QVMRDecoder::QVMRDecoder() - ";
constexpr const char* kDecode = "QVMRDecoder::decode() - ";
}  // namespace

QVMRDecoder::QVMRDecoder(DataInStream* stream, uint32_t width, uint32_t height, const QVMROption* option,
                         QVCCITTAllocator* allocator, QVCCITTStatusHandler* handler)
    : QVCCITTDecoder(stream, width, height, allocator, handler) {
  if (!take_option(option, option_, kCreate)) return;
  if (option != nullptr) option_.k = option->k;
  one_d_ = qvccitt_new<QVCCITT1DLineDecoderMR>(allocator_, allocator_, &reader_, width_);
  two_d_ = qvccitt_new<QVCCITT2DLineDecoder>(allocator_, allocator_, &reader_, width_);
  int* reference = allocate_changes(kCreate);
  if (reference == nullptr) return;
  reference_.storage(reference, static_cast<int>(width_));
  if (one_d_ == nullptr || two_d_ == nullptr || !one_d_->usable() || !two_d_->usable()) {
    status_.code = kNoMemory;
    report(kCreate);
  }
}

QVMRDecoder::~QVMRDecoder() {
  qvccitt_delete(allocator_, one_d_);
  qvccitt_delete(allocator_, two_d_);
  qvccitt_free(allocator_, reference_.storage());
}

bool QVMRDecoder::decode_changes() {
  if (!begin_line()) return report(kDecode);
  one_d_->reset_status();
  two_d_->reset_status();
  if (status_.code == kEndOfPage) return true;
  // Without an EOL the place of the tag bit is unknown, so the call ends here rather than decoding
  // on.
  if (status_.code <= kGood && !one_d_->find_eol(true)) {
    take_over(*one_d_);
    return report(kDecode);
  }
  const int tag = reader_.bit();
  QVCCITTLineDecoder* used = one_d_;
  // Any tag other than 1 takes the two-dimensional path.
  if (tag == 1) {
    one_d_->decode(line_);
  } else {
    QVCCITTCPList list = reference_.list();
    two_d_->decode_2d(list, line_);
    used = two_d_;
  }
  take_over(*used);
  if (status_.code == kGood) {
    reference_.assign(line_.at, line_.size);
    // One-dimensional lines become the reference too, since the next line may be coded against
    // them.
    return true;
  }
  line_.drop_open_run();
  if (status_.code == kDataEnded) return report(kDecode);
  // The search for the next line is run by one_d_, which did not read the failing code itself and
  // has to be told its value and length.
  if (used == two_d_) one_d_->failing_code(two_d_->last_code_value(), two_d_->last_code_length());
  if (!one_d_->resynchronise()) {
    make_positive();
    if (!report("QVMRDecoder::read() - ")) return false;
    take_over(*one_d_);
    return report(kDecode);
  }
  make_positive();
  // The tag bit of the line found stays unread unless RTC follows it.
  if (option_.end_code != 0 && check_end_code(2, true, 1)) status_.code = kEndOfPage;
  // After a successful resynchronisation even the damaged line becomes the reference; the returns
  // above leave the old one in place.
  reference_.assign(line_.at, line_.size);
  return report(kDecode);
}

}  // namespace zot
