// Laying out test TIFF files: header, data blocks, then each IFD followed by its out-of-line values.
#include "support/tiffbytes.h"

namespace zot::test {

// Builds a TIFF image in memory in two stages. Calls first record data blocks and IFDs, then
// bytes() computes where each IFD lands and writes the header, data, IFDs and trailer. The entry
// methods work on the IFD begun last, so ifd() or page() has to come before them. data() hands out
// final file offsets at once because its blocks sit straight after the 8-byte header, whatever is
// added later.
uint32_t TiffBytes::element_size(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    case 5:
    case 10:
    case 12:
      return 8;
    default:
      return 0;
  }
}

// Byte i of the output takes the bits from 8 * i up in little-endian order, or from the top down
// in big-endian order. With value 0x0102 and size 2 the shifts are 0, 8 (02 01) or 8, 0 (01 02).
// Size 0 writes nothing.
void TiffBytes::put(std::vector<uint8_t>& out, uint64_t value, uint32_t size) const {
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t shift = 8 * (big_endian_ ? size - 1 - i : i);
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

uint32_t TiffBytes::data(const std::vector<uint8_t>& bytes) {
  uint32_t offset = static_cast<uint32_t>(8 + data_.size());
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  // The padding keeps data_ at an even length, so the next block's offset is even too. A 3-byte
  // first block returns 8 and the next one 12.
  if (data_.size() % 2 != 0) data_.push_back(0);
  return offset;
}

TiffBytes& TiffBytes::ifd() {
  ifds_.emplace_back();
  return *this;
}

TiffBytes& TiffBytes::entry(uint16_t tag, uint16_t type, const std::vector<uint64_t>& values) {
  Entry e{tag, type, 0, {}, 0, false};
  // A rational is two 4-byte numbers that must be byte-swapped separately, so it is written in
  // units of 4 and counted in pairs: {72, 1} gives 8 bytes and count 1.
  bool rational = type == 5 || type == 10;
  uint32_t size = rational ? 4 : element_size(type);
  for (uint64_t v : values) put(e.values, v, size);
  e.count = static_cast<uint32_t>(rational ? values.size() / 2 : values.size());
  ifds_.back().entries.push_back(e);
  return *this;
}

TiffBytes& TiffBytes::page(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                           uint16_t photometric, uint16_t compression) {
  // Rows are rounded up to whole bytes before multiplying by the height: 10 pixels of 1 bit take
  // (10 + 7) / 8 = 2 bytes a row.
  uint64_t raw = (uint64_t{width} * bits * samples + 7) / 8 * height;
  uint32_t strip = compression == 1 ? static_cast<uint32_t>(raw) : 16;
  uint32_t offset = data(std::vector<uint8_t>(strip, 0));
  ifd();
  // Entries are written in the order they were added, with no sorting later, so these calls go in
  // ascending tag order.
  entry(256, 4, {width}).entry(257, 4, {height});
  entry(258, 3, std::vector<uint64_t>(samples, bits));
  entry(259, 3, {compression}).entry(262, 3, {photometric});
  entry(273, 4, {offset}).entry(277, 3, {samples}).entry(278, 4, {height}).entry(279, 4, {strip});
  entry(282, 5, {72, 1}).entry(283, 5, {72, 1}).entry(296, 3, {2});
  return *this;
}

TiffBytes& TiffBytes::without(uint16_t tag) {
  auto& entries = ifds_.back().entries;
  std::erase_if(entries, [tag](const Entry& e) { return e.tag == tag; });
  return *this;
}

TiffBytes& TiffBytes::ascii(uint16_t tag, const std::string& text) {
  // The count includes the NUL: "abc" has count 4 and still fits in the value field.
  Entry e{tag, 2, static_cast<uint32_t>(text.size() + 1), {text.begin(), text.end()}, 0, false};
  e.values.push_back(0);
  ifds_.back().entries.push_back(e);
  return *this;
}

TiffBytes& TiffBytes::raw_entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value_field) {
  ifds_.back().entries.push_back(Entry{tag, type, count, {}, value_field, true});
  return *this;
}

// Only the index is kept; bytes() turns it into an offset. IFD i must exist by now, but j may be
// added later, and j may equal i or come before it to make a loop.
TiffBytes& TiffBytes::link(std::size_t i, std::size_t j) {
  ifds_[i].link = Ifd::to_ifd;
  ifds_[i].next = static_cast<uint32_t>(j);
  return *this;
}

TiffBytes& TiffBytes::next(std::size_t i, uint32_t offset) {
  ifds_[i].link = Ifd::given;
  ifds_[i].next = offset;
  return *this;
}

// Changes just the number written. The layout still goes by the entries really held, so later
// offsets do not move.
TiffBytes& TiffBytes::entry_count(std::size_t i, uint16_t count) {
  ifds_[i].has_count = true;
  ifds_[i].count = count;
  return *this;
}

TiffBytes& TiffBytes::first_offset(uint32_t offset) {
  has_first_ = true;
  first_ = offset;
  return *this;
}

TiffBytes& TiffBytes::version(uint16_t number) {
  version_ = number;
  return *this;
}

TiffBytes& TiffBytes::trailer(std::size_t bytes) {
  trailer_ = bytes;
  return *this;
}

// Two passes are needed because a link or the header may point to an IFD whose offset depends on
// everything before it. Both passes must apply the same padding rules, or the stored offsets would
// not match the bytes written.
std::vector<uint8_t> TiffBytes::bytes() {
  // Offsets first: each IFD, then its out-of-line values, every block at an even offset.
  uint64_t at = 8 + data_.size();
  for (Ifd& d : ifds_) {
    at += at % 2;
    d.offset = static_cast<uint32_t>(at);
    // An IFD takes a 2-byte count, 12 bytes an entry and a 4-byte next offset. One entry at offset
    // 8 ends at 8 + 2 + 12 + 4 = 26, where its out-of-line values start.
    at += 2 + 12 * d.entries.size() + 4;
    for (const Entry& e : d.entries) {
      if (!e.raw && e.values.size() > 4) at += at % 2 + e.values.size();
    }
  }

  std::vector<uint8_t> out;
  out.push_back(big_endian_ ? 'M' : 'I');
  out.push_back(big_endian_ ? 'M' : 'I');
  put(out, version_, 2);
  put(out, has_first_ ? first_ : (ifds_.empty() ? 0 : ifds_[0].offset), 4);
  out.insert(out.end(), data_.begin(), data_.end());
  for (std::size_t i = 0; i < ifds_.size(); ++i) {
    const Ifd& d = ifds_[i];
    if (out.size() % 2 != 0) out.push_back(0);
    std::vector<uint8_t> values;
    uint64_t values_at = d.offset + 2 + 12 * d.entries.size() + 4;
    put(out, d.has_count ? d.count : d.entries.size(), 2);
    for (const Entry& e : d.entries) {
      put(out, e.tag, 2);
      put(out, e.type, 2);
      put(out, e.count, 4);
      if (e.raw) {
        put(out, e.value_field, 4);
      } else if (e.values.size() <= 4) {
        std::vector<uint8_t> field = e.values;
        // Short values are left-justified in the field in either byte order, so the zeros go after
        // the bytes: a big-endian SHORT 1 becomes 00 01 00 00.
        field.resize(4, 0);
        out.insert(out.end(), field.begin(), field.end());
      } else {
        if ((values_at + values.size()) % 2 != 0) values.push_back(0);
        put(out, values_at + values.size(), 4);
        values.insert(values.end(), e.values.begin(), e.values.end());
      }
    }
    uint32_t next = 0;
    if (d.link == Ifd::given) next = d.next;
    if (d.link == Ifd::to_ifd) next = ifds_[d.next].offset;
    if (d.link == Ifd::chain && i + 1 < ifds_.size()) next = ifds_[i + 1].offset;
    put(out, next, 4);
    out.insert(out.end(), values.begin(), values.end());
  }
  out.resize(out.size() + trailer_, 0);
  return out;
}

}  // namespace zot::test
