// The quantisation and Huffman tables of a tables-only JPEG stream (a TIFF page's JPEGTables field), as a
// value whose copies share one table context.
#pragma once

#include "core/jpeg/jpegtableinfointernal.h"
#include "framework/utility/sharedhandle.h"

namespace zot {

class ZOT_JPEGTableInfo : public ZOT_Utility {
 public:
  explicit ZOT_JPEGTableInfo(ZOT_Manager* manager) : ZOT_Utility(manager) {}
  ZOT_JPEGTableInfo(const ZOT_JPEGTableInfo&) = delete;
  ZOT_JPEGTableInfo& operator=(const ZOT_JPEGTableInfo&) = delete;

  // Reads the tables from the storage's position. On failure the storage goes back there and nothing is
  // held; a null or closed storage is refused with 0x80800000.
  virtual bool load(ZOT_InputStorage* storage);
  // Shares the other's tables (dropping its own); always true.
  bool assign(const ZOT_JPEGTableInfo& other);
  // Drops the share.
  void clear() { handle_.reset(); }

  const ZOT_SharedHandle<ZOT_JPEGTableInfoInternal>& handle() const { return handle_; }
  bool empty() const { return handle_.empty(); }

 private:
  ZOT_SharedHandle<ZOT_JPEGTableInfoInternal> handle_;
};

}  // namespace zot
