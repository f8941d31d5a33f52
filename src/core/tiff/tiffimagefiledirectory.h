// One IFD of a TIFF file over the library's storages: loaded, skipped, saved and patched through the
// in-house TIFF library, with memory from the manager and failures reported as status words.
#pragma once

#include <cstdint>

#include "core/tiff/tiffimagefileheader.h"
#include "framework/base/root.h"
#include "lib/qvtiff/rawentry.h"

namespace zot {

class ZOT_InputStorage;
class ZOT_OutputStorage;
class ZOT_QVTIFFAllocator;
class QVTIFF_ImageFileDirectory;

// What a count of a file's pages notes of each IFD besides its link: its Compression (0 where it has
// none) and its StripByteCounts entry (tag 0 where it has none).
struct ZOT_IFDNotes {
  uint16_t compression = 0;
  QVTIFF_RawEntry strip_byte_counts;
};

class ZOT_TIFFImageFileDirectory : public ZOT_Utility {
 public:
  using EndianType = ZOT_TIFFImageFileHeader::EndianType;

  // The in-house parts stay null when the manager cannot supply them; every use then reports.
  explicit ZOT_TIFFImageFileDirectory(ZOT_Manager* manager);
  ~ZOT_TIFFImageFileDirectory() override;
  ZOT_TIFFImageFileDirectory(const ZOT_TIFFImageFileDirectory&) = delete;
  ZOT_TIFFImageFileDirectory& operator=(const ZOT_TIFFImageFileDirectory&) = delete;

  // A new directory in manager memory, or null; released by its owner.
  static ZOT_TIFFImageFileDirectory* create(ZOT_Manager* manager);

  // The entries a load takes and the bytes of out-of-line values it holds (tags beyond them are left
  // unread); the in-house library's reading limits until set.
  void limit(uint32_t entries, uint64_t value_bytes);
  // Loads the IFD `skip` IFDs after the one at `offset`.
  bool load(ZOT_InputStorage* storage, uint32_t offset, EndianType endian, uint32_t skip);
  // Loads the values of the loaded directory's tag `tag_number` that the load left unread (beyond its
  // limits); false without a report when they cannot be read, which the tag's status then says.
  bool load_values(ZOT_InputStorage* storage, uint16_t tag_number, uint32_t most = UINT32_MAX);
  // Tags (at most two; 0 for none) whose values stored apart a load leaves for load_values.
  void defer_values(uint16_t first, uint16_t second);
  // Walks over the IFD at `offset` without building tags: the next IFD offset, 0 for none or failure;
  // the IFD's fingerprint (see read_link) where `fingerprint` is given.
  uint32_t skip(ZOT_InputStorage* storage, uint32_t offset, EndianType endian,
                uint32_t* fingerprint = nullptr);
  // The next IFD offset of the IFD at `offset`, and its entry count where `entries` is given, without a
  // report: false when the IFD's entry count and next offset cannot be read. Where `fingerprint` is
  // given, the entries are read as well and it receives a hash of the entry count, the entries and the
  // link, which changes when any of them does; `notes`, when given with it, what else the entries say.
  static bool read_link(ZOT_InputStorage* storage, uint32_t offset, EndianType endian, uint32_t* next,
                        uint16_t* entries = nullptr, uint32_t* fingerprint = nullptr,
                        ZOT_IFDNotes* notes = nullptr);
  // The loaded directory's next IFD offset; one with bit 31 set is reported and answered as 0.
  uint32_t next_ifd_offset();
  // The tag's type, count, values (machine order, `count` elements) and the file position of its
  // entry's value field; false without a report when the tag is absent. A tag whose values could not
  // be loaded has count 0.
  bool get_tag(uint16_t tag_number, uint16_t* type, uint32_t* count, const void** values,
               uint32_t* value_position);
  // The number of StripOffsets values; 0 when absent.
  uint32_t strip_count() const;
  void clear();

  // Writes the directory at the storage position, its out-of-line values after it.
  bool save(ZOT_OutputStorage* storage, EndianType endian);
  // Writes a 32-bit value into the entry's own value field.
  bool put_value(ZOT_OutputStorage* storage, uint16_t tag_number, uint32_t value);
  // Writes value `index` of a tag of 32-bit values, inline or out of line, of a saved directory.
  bool put_value(ZOT_OutputStorage* storage, uint16_t tag_number, uint32_t index, uint32_t value);
  bool put_jpeg_interchange_format(ZOT_OutputStorage* storage, uint32_t value) {
    return put_value(storage, 513, value);
  }
  bool put_jpeg_interchange_format_length(ZOT_OutputStorage* storage, uint32_t value) {
    return put_value(storage, 514, value);
  }
  bool put_strip_offset(ZOT_OutputStorage* storage, uint32_t index, uint32_t value);
  bool put_strip_byte_count(ZOT_OutputStorage* storage, uint32_t index, uint32_t value);
  // Writes n values of such a tag from value `index` on, in one write.
  bool put_values(ZOT_OutputStorage* storage, uint16_t tag_number, uint32_t index, const uint32_t* values,
                  uint32_t n);
  bool put_next_ifd_offset(ZOT_OutputStorage* storage, uint32_t offset);

  // The in-house directory, for the tag getters and setters; null when it could not be made.
  QVTIFF_ImageFileDirectory* directory() const { return directory_; }

  EndianType endian = ZOT_TIFFImageFileHeader::little_endian;

 private:
  // From the storage position just after an entry count: the entries and the link, hashed, and the
  // notes of the entries met on the way.
  static bool read_entries(ZOT_InputStorage* storage, uint16_t count, EndianType endian, uint32_t* next,
                           uint32_t* fingerprint, ZOT_IFDNotes* notes);
  // Runs one patch of the in-house directory through a value storage of the directory's byte order.
  template <class Patch>
  bool patch(ZOT_OutputStorage* storage, const char* text, Patch&& patch);

  ZOT_QVTIFFAllocator* allocator_ = nullptr;
  QVTIFF_ImageFileDirectory* directory_ = nullptr;
};

}  // namespace zot
