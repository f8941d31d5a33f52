// Loading and saving the TIFF file header in either byte order.
#include "lib/qvtiff/imagefileheader.h"

#include "lib/qvtiff/valuestorage.h"

namespace zot {

// The two order bytes are read singly, since no byte order is known yet; they then choose the
// value storage that reads the magic number and the offset.
QVTIFF_Status QVTIFF_ImageFileHeader::load(QVTIFF_InputStorage& storage) {
  if (!storage.is_open()) return QVTIFF_Status::not_available;
  unsigned char first = 0, second = 0;
  if (!storage.get(first) || !storage.get(second)) return QVTIFF_Status::io_failure;
  byte_order = static_cast<uint16_t>(first * 256 + second);
  bool read = false;
  if (byte_order == big_endian) {
    QVTIFF_BigEndianValueInputStorage values(storage);
    read = values.read(magic) && values.read(first_ifd_offset);
  } else {
    QVTIFF_LittleEndianValueInputStorage values(storage);
    read = values.read(magic) && values.read(first_ifd_offset);
    // Any other order has been read as little endian by now, so the fields may have changed
    // although the load fails, and even a short read reports bad_byte_order.
    if (byte_order != little_endian) return QVTIFF_Status::bad_byte_order;
  }
  return read ? QVTIFF_Status::success : QVTIFF_Status::io_failure;
}

// Writes 2 + 2 + 4 bytes from the current fields, so first_ifd_offset must be set beforehand. An
// unknown order writes nothing, but byte_order has already taken it.
QVTIFF_Status QVTIFF_ImageFileHeader::save(QVTIFF_OutputStorage& storage, uint16_t order) {
  if (!storage.is_open()) return QVTIFF_Status::not_available;
  byte_order = order;
  bool written = false;
  if (order == little_endian) {
    QVTIFF_LittleEndianValueOutputStorage values(storage);
    written = values.put('I') && values.put('I') && values.write(magic) && values.write(first_ifd_offset);
  } else if (order == big_endian) {
    QVTIFF_BigEndianValueOutputStorage values(storage);
    written = values.put('M') && values.put('M') && values.write(magic) && values.write(first_ifd_offset);
  } else {
    return QVTIFF_Status::bad_byte_order;
  }
  return written ? QVTIFF_Status::success : QVTIFF_Status::io_failure;
}

}  // namespace zot
