// Value storages of both byte orders: numbers are assembled from and split into bytes explicitly, so
// the machine's own byte order never matters.
#include "lib/qvtiff/valuestorage.h"

#include <algorithm>
#include <cstring>

namespace zot {

namespace {

// Puts `count` elements of `size` bytes (2, 4 or 8), given in the file's byte order, in machine order.
void to_machine_order(uint8_t* p, uint32_t count, uint32_t size, bool big_endian) {
  // Each element is gathered whole, most significant byte first, before it is copied back, which
  // is what makes the in-place conversion work. Little-endian bytes 34 12 are taken from the end:
  // v becomes 0x12, then 0x1234.
  for (uint32_t i = 0; i < count; ++i, p += size) {
    uint64_t v = 0;
    for (uint32_t j = 0; j < size; ++j) v = (v << 8) | (big_endian ? p[j] : p[size - 1 - j]);
    // Narrowing to the element's own width comes before the copy, because the first bytes of the
    // 64-bit v would be its high half on a big-endian machine.
    if (size == 2) {
      uint16_t e = static_cast<uint16_t>(v);
      std::memcpy(p, &e, 2);
    } else if (size == 4) {
      uint32_t e = static_cast<uint32_t>(v);
      std::memcpy(p, &e, 4);
    } else if (size == 8) {
      std::memcpy(p, &v, 8);
    }
  }
}

// Puts `count` elements of `size` bytes (2, 4 or 8), given in machine order, in the file's byte order.
void to_file_order(const uint8_t* in, uint8_t* out, uint32_t count, uint32_t size, bool big_endian) {
  // The elements go through memcpy, so neither buffer has to be aligned for their type.
  for (uint32_t i = 0; i < count; ++i, in += size, out += size) {
    uint64_t v = 0;
    if (size == 2) {
      uint16_t e;
      std::memcpy(&e, in, 2);
      v = e;
    } else if (size == 4) {
      uint32_t e;
      std::memcpy(&e, in, 4);
      v = e;
    } else {
      std::memcpy(&v, in, 8);
    }
    // The shift yields the lowest byte first, so big-endian output fills from the end: for 0x1234,
    // 0x34 goes to out[1] and 0x12 to out[0].
    for (uint32_t j = 0; j < size; ++j)
      out[big_endian ? size - 1 - j : j] = static_cast<uint8_t>(v >> (8 * j));
  }
}

}  // namespace

uint32_t QVTIFF_ValueInputStorage::read_values(void* buffer, uint32_t count, uint32_t element_size) {
  // Multiplied in 64 bits, since 0x40000000 elements of 4 bytes would wrap to 0 in 32. A block too
  // large for the 32-bit read length gives 0 with nothing read.
  uint64_t bytes = uint64_t{count} * element_size;
  if (bytes > UINT32_MAX || element_size == 0) return 0;
  uint32_t got = inner_.read(buffer, static_cast<uint32_t>(bytes));
  // After a short read only whole elements are converted: 10 bytes of 4-byte elements convert two,
  // and the last 2 bytes stay in file order though the result counts them.
  machine_order(buffer, got / element_size, element_size);
  return got;
}

void QVTIFF_ValueInputStorage::machine_order(void* values, uint32_t count, uint32_t element_size) const {
  if (element_size > 1) to_machine_order(static_cast<uint8_t*>(values), count, element_size, big_endian());
}

bool QVTIFF_ValueInputStorage::read(QVTIFF_Rational_T<int>& value) {
  uint32_t n, d;
  // Both halves go through the derived class's 32-bit read, which supplies the byte order. The
  // value is assigned only once both have arrived, so a failure leaves it unchanged.
  if (!read(n) || !read(d)) return false;
  value.numerator = static_cast<int>(n);
  value.denominator = static_cast<int>(d);
  return true;
}

bool QVTIFF_ValueInputStorage::read(QVTIFF_Rational_T<unsigned int>& value) {
  uint32_t n, d;
  if (!read(n) || !read(d)) return false;
  value.numerator = n;
  value.denominator = d;
  return true;
}

bool QVTIFF_LittleEndianValueInputStorage::read(uint32_t& value) {
  uint8_t b[4];
  if (!read_exactly(b, 4)) return false;
  // Each byte is widened to unsigned before shifting; as a promoted int, a top byte of 0x80 or
  // more would overflow the sign bit at 24 places.
  value = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  return true;
}

bool QVTIFF_LittleEndianValueInputStorage::read(uint16_t& value) {
  uint8_t b[2];
  if (!read_exactly(b, 2)) return false;
  value = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool QVTIFF_BigEndianValueInputStorage::read(uint32_t& value) {
  uint8_t b[4];
  if (!read_exactly(b, 4)) return false;
  value = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
  return true;
}

bool QVTIFF_BigEndianValueInputStorage::read(uint16_t& value) {
  uint8_t b[2];
  if (!read_exactly(b, 2)) return false;
  value = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return true;
}

uint32_t QVTIFF_ValueOutputStorage::write_values(const void* values, uint32_t count, uint32_t element_size) {
  // Only widths that to_file_order can swap are accepted; single bytes have no order and get 0
  // here.
  if (element_size != 2 && element_size != 4 && element_size != 8) return 0;
  constexpr uint32_t kBlockBytes = 1024;
  uint8_t block[kBlockBytes];
  const auto* in = static_cast<const uint8_t*>(values);
  uint32_t written = 0;
  while (written < count) {
    // 1024 is a multiple of each accepted width, so no element is split between blocks. Swapping
    // in this local block also leaves the caller's values untouched.
    const uint32_t n = std::min(count - written, kBlockBytes / element_size);
    to_file_order(in + uint64_t{written} * element_size, block, n, element_size, big_endian());
    // A failed block adds nothing to the count, even if part of it got out: with 300 four-byte
    // elements in blocks of 256 and 44, a failure in the second returns 256.
    if (!put_bytes(block, n * element_size)) break;
    written += n;
  }
  return written;
}

bool QVTIFF_ValueOutputStorage::write(QVTIFF_Rational_T<int> value) {
  // The numerator comes first and a failure there skips the denominator; if only the denominator
  // fails, the numerator has already been written.
  return write(static_cast<uint32_t>(value.numerator)) && write(static_cast<uint32_t>(value.denominator));
}

bool QVTIFF_ValueOutputStorage::write(QVTIFF_Rational_T<unsigned int> value) {
  return write(uint32_t{value.numerator}) && write(uint32_t{value.denominator});
}

bool QVTIFF_LittleEndianValueOutputStorage::write(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return put_bytes(b, 4);
}

bool QVTIFF_LittleEndianValueOutputStorage::write(uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return put_bytes(b, 2);
}

bool QVTIFF_LittleEndianValueOutputStorage::write(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  // The low word goes first, and each word is itself written low byte first, so the eight bytes
  // run in little-endian order: 1.0, with bits 0x3FF0000000000000, ends in F0 3F.
  return write(static_cast<uint32_t>(bits)) && write(static_cast<uint32_t>(bits >> 32));
}

bool QVTIFF_BigEndianValueOutputStorage::write(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  // High word first, the reverse of the little-endian variant: 1.0 starts with 3F F0.
  return write(static_cast<uint32_t>(bits >> 32)) && write(static_cast<uint32_t>(bits));
}

bool QVTIFF_BigEndianValueOutputStorage::write(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return put_bytes(b, 4);
}

bool QVTIFF_BigEndianValueOutputStorage::write(uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return put_bytes(b, 2);
}

}  // namespace zot
