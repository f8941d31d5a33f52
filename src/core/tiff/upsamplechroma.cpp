// Chroma up-sampling of 4:2:2, 4:2:0 and 4:1:1 data units.
#include "core/tiff/upsamplechroma.h"

#include <algorithm>
#include <cstring>

#include "core/storage/dstengineinputstorage.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/io/inputstoragebuffer.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

// Bytes read from the decoded strip at a time.
constexpr int64_t kInputBytes = 0x10000;

// Pixels are packed as three bytes, so callers place pixel x at offset x * 3.
void put_pixel(uint8_t* p, uint8_t y, uint8_t cb, uint8_t cr) {
  p[0] = y;
  p[1] = cb;
  p[2] = cr;
}

}  // namespace

// The steps depend on each other: the base class sets up header_, its width gives line_bytes_, and
// line_bytes_ sizes row_. A subclass that needs line_bytes_ must therefore run this first.
bool ZOT_UpsampleChromaEngine::initiate(ZOT_InputStorage* storage, const ZOT_Header* header,
                                        ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_UpsampleChromaEngine::initiate()");
    return false;
  }
  if (header == nullptr || header->encode_type() != ZOT_EncodeType::unknown() ||
      header->samples_per_pixel() != 3 || header->bits_per_sample() != 8) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_UpsampleChromaEngine::initiate()");
    return false;
  }
  // The caller's header describes data units, while this engine delivers plain pixels. A copy
  // marked raw goes to the base class, and the source header stays unchanged.
  ZOT_Header raw(manager());
  if (!raw.assign(*header) || !raw.encode_type(ZOT_EncodeType::raw())) return false;
  if (!ZOT_ReadEngine::initiate(storage, &raw, dst)) return false;
  input_ = ZOT_InputStorageBuffer::create(manager(), storage, kInputBytes);
  if (input_ == nullptr) return false;
  line_bytes_ = padded_line_bytes(header_.width());
  // Rows are converted whole units at a time into a padded row of their own; the destination takes the
  // image's lines.
  row_ = static_cast<uint8_t*>(manager()->allocate(line_bytes_));
  if (row_ == nullptr) return false;
  return dst_->block_bytes(static_cast<uint32_t>(header_.line_bytes()));
}

// input_ is still null when initiate stopped before creating it. The base class ends last, after
// this class has given up its own row and reader.
bool ZOT_UpsampleChromaEngine::on_end() {
  manager()->deallocate(row_);
  row_ = nullptr;
  if (input_ != nullptr) {
    input_->release();
    input_ = nullptr;
  }
  return ZOT_ReadEngine::on_end();
}

bool ZOT_UpsampleChromaEngine::next_unit(uint8_t* unit, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    // A negative result marks the end of the data; bytes are 0 to 255. A unit cut short leaves its
    // first bytes in the buffer, and the callers drop it.
    int b = input_->get_byte();
    if (b < 0) return false;
    unit[i] = static_cast<uint8_t>(b);
  }
  return true;
}

bool ZOT_UpsampleChromaEngine::execute() {
  // The normal end after the last row, so nothing is reported, unlike data that runs out early.
  if (rows_ >= header_.height()) return false;
  uint8_t* line = dst_->get();
  if (line == nullptr) return false;
  // Data units that end before the strip's rows are damaged data: the page stops here.
  if (!convert_row(row_)) {
    // The block taken by get() goes back with 0 bytes, so no part of the broken row is delivered.
    dst_->release(0);
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
               "ZOT_UpsampleChromaEngine::execute() - the data ends before the strip's last row.");
    return false;
  }
  const auto bytes = static_cast<uint32_t>(header_.line_bytes());
  // Only the image's own pixels are copied and the padding is dropped: a 4:2:2 row 5 pixels wide
  // is converted as 6 pixels, 18 bytes, of which 15 belong to the line.
  std::memcpy(line, row_, bytes);
  // Counted only after convert_row, because the 4:2:0 engine reads the parity of rows_ to tell
  // which row of a unit is due.
  ++rows_;
  return dst_->release(bytes);
}

// A unit is Y0 Y1 Cb Cr for two pixels side by side. Width 5 reads three units, 12 bytes, and the
// last one writes pixels 4 and 5, so row must have the padded length.
bool ZOT_UpsampleChroma422Engine::convert_row(uint8_t* row) {
  uint8_t u[4];
  for (uint32_t x = 0; x < header_.width(); x += 2) {
    if (!next_unit(u, 4)) return false;
    put_pixel(row + x * 3, u[0], u[2], u[3]);
    put_pixel(row + x * 3 + 3, u[1], u[2], u[3]);
  }
  return true;
}

// A unit is four Y values, then Cb and Cr, for four pixels in a row. Width 5 reads two units and
// writes 8 pixels, 24 bytes, which is what padded_line_bytes gives.
bool ZOT_UpsampleChroma411Engine::convert_row(uint8_t* row) {
  uint8_t u[6];
  for (uint32_t x = 0; x < header_.width(); x += 4) {
    if (!next_unit(u, 6)) return false;
    for (uint32_t k = 0; k < 4; ++k) put_pixel(row + (x + k) * 3, u[k], u[4], u[5]);
  }
  return true;
}

bool ZOT_UpsampleChroma420Engine::initiate(ZOT_InputStorage* storage, const ZOT_Header* header,
                                           ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_UpsampleChroma420Engine::initiate()");
    return false;
  }
  if (!ZOT_UpsampleChromaEngine::initiate(storage, header, dst)) return false;
  // Must follow the base initiate, which computes line_bytes_.
  second_ = static_cast<uint8_t*>(manager()->allocate(line_bytes_));
  return second_ != nullptr;
}

bool ZOT_UpsampleChroma420Engine::on_end() {
  manager()->deallocate(second_);
  second_ = nullptr;
  return ZOT_UpsampleChromaEngine::on_end();
}

// Depends on being called once per row in order, with rows_ still holding the index of the row
// being made.
bool ZOT_UpsampleChroma420Engine::convert_row(uint8_t* row) {
  // The even row before has already read the units for this row, so no input is consumed here.
  if (rows_ % 2 == 1) {
    std::memcpy(row, second_, line_bytes_);
    return true;
  }
  // u[0] and u[1] belong to this row, u[2] and u[3] to the one below, and all four share u[4] and
  // u[5]. With an odd height, say 3, row 2 still reads whole units and the second row it fills is
  // never asked for.
  uint8_t u[6];
  for (uint32_t x = 0; x < header_.width(); x += 2) {
    if (!next_unit(u, 6)) return false;
    put_pixel(row + x * 3, u[0], u[4], u[5]);
    put_pixel(row + x * 3 + 3, u[1], u[4], u[5]);
    put_pixel(second_ + x * 3, u[2], u[4], u[5]);
    put_pixel(second_ + x * 3 + 3, u[3], u[4], u[5]);
  }
  return true;
}

ZOT_Engine* ZOT_UpsampleChroma::create_engine(ZOT_InputStorage* storage, const ZOT_Header* header,
                                              int32_t kind) {
  ZOT_DstBufferProxy* proxy = manager()->create_dst_buffer_proxy();
  if (proxy == nullptr) return nullptr;
  ZOT_Engine* e = nullptr;
  switch (kind) {
    case 1:
      e = create<ZOT_UpsampleChroma422Engine>(manager(), storage, header, proxy);
      break;
    case 2:
      e = create<ZOT_UpsampleChroma420Engine>(manager(), storage, header, proxy);
      break;
    case 3:
      e = create<ZOT_UpsampleChroma411Engine>(manager(), storage, header, proxy);
      break;
    default:
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_UpsampleChroma::create_engine()");
      break;
  }
  // An unsupported kind arrives here with e null, after its report; the proxy is passed along in
  // that case too.
  return connect_engine(e, nullptr, proxy);
}

// The source's output is wrapped as an input storage, so the up-sampling engine reads its data
// units from there as a byte stream.
ZOT_Engine* ZOT_UpsampleChroma::engine(ZOT_Engine* source, int32_t kind) {
  if (source == nullptr || source->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_UpsampleChroma::engine()");
    return nullptr;
  }
  // Without subsampling no engine is added, though the source and its header have still been
  // checked.
  if (kind == 0) return source;
  ZOT_DstEngineInputStorage* storage = ZOT_DstEngineInputStorage::create(manager(), source);
  if (storage == nullptr) return nullptr;
  ZOT_Engine* e = create_engine(storage, source->header(), kind);
  // The engine holds the storage; the builder's own hold goes.
  storage->release();
  return e;
}

}  // namespace zot
