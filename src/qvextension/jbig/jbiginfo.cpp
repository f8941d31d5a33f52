// Reading a JBIG header and walking its stripe data entities marker by marker; the image data is not
// decoded. Counts of lines and stripes are 64-bit, since YD may be 0xFFFFFFFF until a NEWLEN.
#include "qvextension/jbig/jbiginfo.h"

#include <cstring>

#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

bool ZOT_JBIGAttributes::is_valid() const {
  const uint8_t low_order = order_ & 7;
  return dl_ <= d_ && p_ >= 1 && p_ <= 36 && l0_ >= 1 && mx_ <= 127 && low_order != 1 && low_order != 7;
}

namespace {

uint32_t big_endian32(const uint8_t* b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// Buffered reading of the stream with a few bytes of look-back, so that the walk can step back
// over what it peeked at without a storage call per byte.
class WalkInput {
 public:
  explicit WalkInput(ZOT_InputStorage* storage) : storage_(storage), base_(storage->position()) {}

  bool next(uint8_t& byte) {
    if (position_ == fill_ && !refill()) return false;
    byte = buffer_[position_++];
    return true;
  }
  bool next32(uint32_t& value) {
    uint8_t b[4];
    for (uint8_t& x : b) {
      if (!next(x)) return false;
    }
    value = big_endian32(b);
    return true;
  }
  // Steps back over at most kHistory bytes just read.
  void back(uint32_t n) { position_ -= n; }
  bool skip(uint64_t n) {
    if (n <= fill_ - position_) {
      position_ += static_cast<uint32_t>(n);
      return true;
    }
    const int64_t target = base_ + position_ + static_cast<int64_t>(n);
    if (!storage_->seek(target) || storage_->position() != target) return false;
    base_ = target;
    position_ = fill_ = 0;
    return true;
  }
  // Leaves the storage just after the last byte taken.
  void settle() { storage_->seek(base_ + position_); }

 private:
  static constexpr uint32_t kHistory = 8;

  bool refill() {
    const uint32_t keep = position_ < kHistory ? position_ : kHistory;
    std::memmove(buffer_, buffer_ + position_ - keep, keep);
    base_ += position_ - keep;
    position_ = fill_ = keep;
    if (!storage_->seek(base_ + keep)) return false;
    const int64_t got = storage_->read(buffer_ + keep, sizeof buffer_ - keep);
    if (got <= 0) return false;
    fill_ = keep + static_cast<uint32_t>(got);
    return true;
  }

  ZOT_InputStorage* storage_;
  int64_t base_;  // storage position of buffer_[0]
  uint32_t position_ = 0;
  uint32_t fill_ = 0;
  uint8_t buffer_[4096];
};

uint64_t stripes_for(uint64_t lines, uint32_t l0) {
  return (lines + l0 - 1) / l0;
}

}  // namespace

bool ZOT_JBIGInfo::load_internal(ZOT_InputStorage* storage) {
  Extent extent = Extent::whole;
  if (!survey(storage, &extent)) return false;
  return extent == Extent::whole || refuse(storage, ZOT_StatusCode::error_corrupt_data);
}

bool ZOT_JBIGInfo::survey(ZOT_InputStorage* storage, Extent* extent) {
  start_ = storage->position();
  // A header that came short has no fields to check (its L0 would count stripes of 0 lines).
  *extent = Extent::cut_in_header;
  uint8_t bih[20] = {};
  if (storage->read(bih, sizeof bih) != sizeof bih) {
    storage->seek(start_);
    return true;
  }
  take_header(bih);
  if (!ZOT_JBIGAttributes::is_valid() || width() < 1 || height() < 1)
    return refuse(storage, ZOT_StatusCode::error_invalid_attribute);
  *extent = Extent::cut_after_header;
  const bool table_read = !has_private_dp() || storage->read(dp_table(), kDpTableBytes) == kDpTableBytes;
  if (!table_read || !walk_stripes(storage)) {
    storage->seek(start_);
    return true;
  }
  *extent = Extent::whole;
  return true;
}

void ZOT_JBIGInfo::take_header(const uint8_t* bih) {
  const uint8_t p = bih[2];
  width(big_endian32(bih + 4));
  height(big_endian32(bih + 8));
  bits_per_sample(p <= 1 ? 1 : p <= 8 ? 8 : p <= 16 ? 16 : 32);
  samples_per_pixel(1);
  data_type(ZOT_DataType::u_integer);
  encode_type(ZOT_EncodeType::jbig());
  color_type(p == 1 ? ZOT_ColorType::gray_reverse() : ZOT_ColorType::gray());
  set_dl(bih[0]);
  set_d(bih[1]);
  set_p(p);
  set_l0(big_endian32(bih + 12));
  set_mx(bih[16]);
  set_my(bih[17]);
  set_order(bih[18]);
  set_options(bih[19]);
}

bool ZOT_JBIGInfo::walk_stripes(ZOT_InputStorage* storage) {
  uint64_t lines = height();
  for (uint8_t i = 0; i < d(); ++i) lines = (lines + 1) >> 1;
  uint64_t stripes = stripes_for(lines, l0());
  WalkInput in(storage);
  // A NEWLEN sets the height; one of 0 lines cannot describe an image.
  auto newlen = [&] {
    uint32_t new_yd = 0;
    if (!in.next32(new_yd) || new_yd == 0) return false;
    height(new_yd);
    stripes = stripes_for(new_yd, l0());
    return true;
  };
  bool ok = true;
  for (uint64_t n = 0; ok && n < stripes; ++n) {
    // Floating marker segments before the stripe.
    for (;;) {
      uint8_t b = 0, marker = 0;
      if (!in.next(b)) {
        ok = false;
        break;
      }
      if (b != 0xFF) {
        in.back(1);
        break;
      }
      if (!in.next(marker)) {
        ok = false;
        break;
      }
      uint32_t length = 0;
      if (marker == 0x05) {
        ok = newlen();
      } else if (marker == 0x06) {
        ok = in.skip(6);
      } else if (marker == 0x07) {
        ok = in.next32(length) && in.skip(length);
      } else {
        in.back(2);
        break;
      }
      if (!ok) break;
    }
    // The stripe data, up to its SDNORM or SDRST.
    while (ok) {
      uint8_t b = 0, marker = 0;
      if (!in.next(b)) {
        ok = false;
      } else if (b == 0xFF) {
        if (!in.next(marker) || (marker != 0x00 && marker != 0x02 && marker != 0x03)) ok = false;
        if (marker == 0x02 || marker == 0x03) break;
      }
    }
    // A NEWLEN right after the stripe end.
    uint8_t peeked[2] = {};
    uint32_t got = 0;
    while (ok && got < 2 && in.next(peeked[got])) ++got;
    if (got == 2 && peeked[0] == 0xFF && peeked[1] == 0x05) {
      ok = newlen();
    } else {
      in.back(got);
    }
  }
  if (ok) in.settle();
  return ok;
}

bool ZOT_JBIGInfo::refuse(ZOT_InputStorage* storage, ZOT_StatusCode code) {
  storage->seek(start_);
  ZOT_REPORT(manager(), code, "ZOT_JBIGInfo::load()");
  return false;
}

}  // namespace zot
