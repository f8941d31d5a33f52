// The page protocol of multi-page output.
#include "framework/io/writemultipagestorage.h"

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

// Tracks pages over an inner storage as a small state machine: start_page() opens one, end_page()
// counts it, and close() finishes whatever is open before letting the inner storage go. Starting
// twice and then closing therefore counts two pages.
ZOT_WriteMultiPageStorage* ZOT_WriteMultiPageStorage::create(ZOT_Manager* manager, ZOT_OutputStorage* inner,
                                                             bool own) {
  return zot::create<ZOT_WriteMultiPageStorage>(manager, inner, own);
}

bool ZOT_WriteMultiPageStorage::initiate(ZOT_OutputStorage* inner, bool own) {
  if (inner == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_WriteMultiPageStorage::initiate()");
    return false;
  }
  // The members are set only once the dependency is recorded, so a failure leaves this storage
  // closed and owning nothing.
  if (!depend(inner)) return false;
  inner_ = inner;
  own_ = own;
  return true;
}

bool ZOT_WriteMultiPageStorage::start_page() {
  if (is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_WriteMultiPageStorage::start_page()");
    return false;
  }
  if (in_page_ && !end_page()) return false;
  in_page_ = true;
  return true;
}

bool ZOT_WriteMultiPageStorage::end_page() {
  if (!in_page_) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_WriteMultiPageStorage::end_page()");
    return false;
  }
  ++page_count_;
  in_page_ = false;
  return true;
}

bool ZOT_WriteMultiPageStorage::close() {
  if (inner_ == nullptr) return true;
  // The page ends while inner_ is still set, since a subclass may write to it there.
  bool result = in_page_ ? end_page() : true;
  ZOT_OutputStorage* inner = inner_;
  inner_ = nullptr;
  // Gives up the hold taken over at initiate; the dependency still keeps the inner storage until
  // this storage ends.
  if (own_) result = inner->release() && result;
  return result;
}

}  // namespace zot
