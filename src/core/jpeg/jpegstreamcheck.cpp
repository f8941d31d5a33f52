// The quiet decode that tells whether one way of reading a JPEG stream accounts for its bytes.
#include "core/jpeg/jpegstreamcheck.h"

#include "core/jpeg/jpegregiststatus.h"
#include "framework/io/inputstorage.h"

namespace zot {

bool ZOT_JPEGStreamCheck::initiate(ZOT_InputStorage* storage) {
  if (storage == nullptr || storage->is_closed() || !depend(storage)) return false;
  storage_ = storage;
  attach();
  return true;
}

bool ZOT_JPEGStreamCheck::fits(const ZOT_ColorType* colour, const Way& way, uint32_t width, uint32_t height) {
  int error = jdl_ok;
  if (context_ != nullptr || !storage_->seek(0) || create_context(true, &error) == nullptr) return false;
  if (jdl_read_header(context_, zot_jpeg_color_code(colour), 0, nullptr) <= 0) return false;
  const uint32_t rows = jdl_height(context_);
  if (jdl_width32(context_) != width || rows < height) return false;
  jdl_set_strip_rows(context_, way.strip_rows < rows ? static_cast<int32_t>(way.strip_rows) : 0);
  if (way.strips != nullptr) {
    if (!follow_with(way.strips)) return false;
    const jdl_strips operations{zot_jpeg_src_strip, zot_jpeg_src_read_on};
    jdl_set_strip_source(context_, &operations);
  }
  jdl_set_account_bytes(context_, way.account ? 1 : 0);
  jdl_set_strips_apart(context_, way.strips_apart ? 1 : 0);
  if (jdl_start(context_) != jdl_ok) return false;
  ZOT_Vector<uint8_t> row(manager());
  const uint64_t row_bytes = uint64_t{jdl_width32(context_)} * 4 * 2;  // four components of 16 bits at most
  if (!row.resize(row_bytes)) return false;
  // The rows of the page, which may be fewer than the frame's: data left after them is no part of it.
  for (uint32_t y = 0; y < height; ++y) {
    if (jdl_read_rows(context_, row.data()) != jdl_ok) return false;
  }
  bytes_after_rows_ = jdl_bytes_after_rows(context_) != 0;
  return !way.account || jdl_bytes_accounted(context_);
}

}  // namespace zot
