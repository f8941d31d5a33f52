// The context of a tables-only JPEG stream (a TIFF page's JPEGTables field), whose quantisation and
// Huffman tables the strip streams of the page borrow.
#pragma once

#include "core/jpeg/jpegcontextowner.h"

namespace zot {

class ZOT_JPEGTableInfoInternal final : public ZOT_JPEGContextOwner {
 public:
  using ZOT_JPEGContextOwner::ZOT_JPEGContextOwner;

  // Reads the tables from the storage's position; the storage is read only here.
  bool initiate(ZOT_InputStorage* storage);

  // Reports a library result with "ZOT_JPEGTableInfoInternal::" and the method text; a read failure
  // counts as corrupt data, corrupt data as a bad format field.
  void regist_status(jdl_result result, const char* method);
};

// A new initiated table internal, or null after a report.
ZOT_JPEGTableInfoInternal* create_jpeg_table_info_internal(ZOT_Manager* manager, ZOT_InputStorage* storage);

}  // namespace zot
