// An output storage that writes through to another one and counts pages opened with start_page and
// closed with end_page; the TIFF writer's storage derives from it and writes a directory per page.
#pragma once

#include <cstdint>

#include "framework/io/outputstoragedecorator.h"

namespace zot {

class ZOT_WriteMultiPageStorage : public ZOT_OutputStorageDecorator {
 public:
  using ZOT_OutputStorageDecorator::ZOT_OutputStorageDecorator;

  static ZOT_WriteMultiPageStorage* create(ZOT_Manager* manager, ZOT_OutputStorage* inner, bool own);
  // Keeps and depends on the inner storage. With `own`, the storage takes over the caller's hold on
  // the inner storage and gives it up at close, so the inner storage ends exactly once, together with
  // this storage: the caller must then NOT release the inner storage itself (on a failed initiate the
  // hold stays the caller's). Without `own` the caller releases its hold as usual.
  virtual bool initiate(ZOT_OutputStorage* inner, bool own);

  // Ends an open page first; then an owned inner storage is released; then it is forgotten.
  bool close() override;
  bool is_closed() const override { return inner_ == nullptr || inner_->is_closed(); }

  // Opens a page, ending an open one first (the virtual end_page, so a subclass's page work runs).
  virtual bool start_page();
  // Counts the open page as done; subclasses do their page work and then call this.
  virtual bool end_page();

  int32_t page_count() const { return page_count_; }
  bool in_page() const { return in_page_; }

 private:
  int32_t page_count_ = 0;
  bool in_page_ = false;
  bool own_ = false;
};

}  // namespace zot
