// Image headers, palettes and format information.
#include "framework/base/header.h"

#include <cstring>
#include <new>

#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

// Holds what describes an image (its size, sample layout, types and palette) and checks that the
// parts fit together; it also has the load step that wraps a format's own parsing. A palette owns
// its bytes, which come from the manager, and takes them by copy. Its bits, channels and count
// have to be set before its bytes, whose size is checked against them. The type setters of a
// header refuse null because is_valid calls through those pointers unchecked.
ZOT_Header::ZOT_Palette::~ZOT_Palette() {
  if (data_ != nullptr) manager()->deallocate(data_);
}

bool ZOT_Header::ZOT_Palette::value(const uint8_t* data, uint64_t size) {
  bool consistent = (data == nullptr) == (size == 0);
  // Checked before the old bytes are freed, so a refused call leaves the palette as it was.
  if (!consistent || size != byte_size()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Header::ZOT_Palette::value()");
    return false;
  }
  if (data_ != nullptr) {
    manager()->deallocate(data_);
    // Cleared at once: if the allocation below fails, the destructor must not free the old bytes a
    // second time.
    data_ = nullptr;
  }
  if (data == nullptr) return true;
  void* memory = manager()->allocate(size);
  if (memory == nullptr) return false;
  std::memcpy(memory, data, size);
  data_ = static_cast<uint8_t*>(memory);
  return true;
}

bool ZOT_Header::ZOT_Palette::assign(const ZOT_Palette& other) {
  // Needed for more than speed: value would free the very bytes it is about to copy.
  if (&other == this) return true;
  // The layout goes first because value compares the size with byte_size().
  bits_ = other.bits_;
  channels_ = other.channels_;
  count_ = other.count_;
  return value(other.data_, other.data_ != nullptr ? other.byte_size() : 0);
}

bool ZOT_Header::ZOT_Palette::is_valid() const {
  if (empty()) return true;
  return (bits_ == 8 || bits_ == 16) && channels_ != 0 && count_ >= 1 && count_ <= 65536 && data_ != nullptr;
}

bool ZOT_Header::ZOT_Palette::operator==(const ZOT_Palette& other) const {
  if (&other == this) return true;
  if (bits_ != other.bits_ || channels_ != other.channels_ || count_ != other.count_) return false;
  // With either pointer null, the palettes are equal only if both are, and memcmp is not reached.
  if (data_ == nullptr || other.data_ == nullptr) return data_ == other.data_;
  return std::memcmp(data_, other.data_, byte_size()) == 0;
}

ZOT_Header* ZOT_Header::create(ZOT_Manager* manager, const ZOT_Header& from) {
  void* memory = manager->allocate(sizeof(ZOT_Header));
  if (memory == nullptr) return nullptr;
  ZOT_Header* header = new (memory) ZOT_Header(manager);
  if (!header->assign(from)) {
    header->release();
    return nullptr;
  }
  return header;
}

bool ZOT_Header::data_type(const ZOT_DataType* type) {
  if (type == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Header::data_type()");
    return false;
  }
  data_type_ = type;
  return true;
}

bool ZOT_Header::encode_type(const ZOT_EncodeType* type) {
  if (type == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Header::encode_type()");
    return false;
  }
  encode_type_ = type;
  return true;
}

bool ZOT_Header::color_type(const ZOT_ColorType* type) {
  if (type == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Header::color_type()");
    return false;
  }
  color_type_ = type;
  return true;
}

bool ZOT_Header::palette(const ZOT_Palette& other) { return palette_.assign(other); }

bool ZOT_Header::assign(const ZOT_Header& other) {
  if (&other == this) return true;
  // The palette is the only step that can fail, so after false the other fields are still
  // unchanged.
  if (!palette_.assign(other.palette_)) return false;
  width_ = other.width_;
  height_ = other.height_;
  bits_per_sample_ = other.bits_per_sample_;
  samples_per_pixel_ = other.samples_per_pixel_;
  data_type_ = other.data_type_;
  encode_type_ = other.encode_type_;
  color_type_ = other.color_type_;
  return true;
}

bool ZOT_Header::operator==(const ZOT_Header& other) const {
  if (&other == this) return true;
  return width_ == other.width_ && height_ == other.height_ && bits_per_sample_ == other.bits_per_sample_ &&
         samples_per_pixel_ == other.samples_per_pixel_ && data_type_ == other.data_type_ &&
         encode_type_ == other.encode_type_ && color_type_ == other.color_type_ && palette_ == other.palette_;
}

uint64_t ZOT_Header::line_bytes() const { return raw_line_bytes64(bits_per_sample_, samples_per_pixel_, width_); }

bool ZOT_Header::is_valid() const {
  if (width_ == 0 || height_ == 0 || !palette_.is_valid()) return false;
  // The bit count of a line plus 7 must fit 32 bits.
  uint64_t bits = uint64_t{bits_per_sample_} * samples_per_pixel_ * width_ + 7;
  // The product is formed in 64 bits, so a line that is too long is seen here instead of wrapping
  // to a small number.
  if (bits > ZOT_SIZE_LIMIT_32) return false;
  if (palette_.empty()) {
    return data_type_->accepts_bits(bits_per_sample_) && color_type_->accepts_channels(samples_per_pixel_);
  }
  // With a palette the samples are indexes: one unsigned integer per pixel. The colour type is
  // therefore matched against the palette's channels, not the samples.
  if (data_type_ != ZOT_DataType::u_integer || samples_per_pixel_ != 1 ||
      !color_type_->accepts_channels(palette_.channels())) {
    return false;
  }
  uint32_t count = palette_.count();
  // A palette may not hold more colours than an index can reach: 4 bits allow 16, so 17 are
  // refused. Smaller palettes pass.
  switch (bits_per_sample_) {
    case 1: return count <= 2;
    case 2: return count <= 4;
    case 4: return count <= 16;
    case 8: return count <= 256;
    case 16: return count <= 65536;
    default: return false;
  }
}

bool ZOT_FormatInfo::load(ZOT_InputStorage* storage) {
  // Reset first, so a failed load does not keep the success of an earlier one.
  loaded_ = false;
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_FormatInfo::load()");
    return false;
  }
  int64_t start = storage->position();
  if (load_internal(storage)) {
    loaded_ = true;
    return true;
  }
  // Only a failure moves the storage back, so that another format can be tried from the same
  // place; after success it stays where load_internal left it.
  storage->seek(start);
  return false;
}

}  // namespace zot
