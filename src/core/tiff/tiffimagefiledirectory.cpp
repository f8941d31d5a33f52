// TIFF directories over the library's storages.
#include "core/tiff/tiffimagefiledirectory.h"

#include <algorithm>
#include <cstring>

#include <new>

#include "core/tiff/qvtiffallocator.h"
#include "core/tiff/qvtiffinputstorage.h"
#include "core/tiff/qvtiffoutputstorage.h"
#include "core/tiff/qvtiffstatus.h"
#include "framework/base/create.h"
#include "framework/io/inputstorage.h"
#include "framework/io/outputstorage.h"
#include "framework/utility/byteorder.h"
#include "lib/qvtiff/imagefiledirectory.h"
#include "lib/qvtiff/valuestorage.h"

namespace zot {

namespace {

// The in-house directory's first tag array has this many slots; it doubles from there.
constexpr uint32_t kTagGrowth = 15;

// What the notes of a directory take from one of its entries (12 bytes as the file holds them).
void note_entry(const uint8_t* bytes, bool big, ZOT_IFDNotes* notes) {
  // The field is still raw here. A type 3 value fills only the first two of its four bytes, so the
  // width must follow the type: in a big-endian file 00 07 00 00 gives 7 when two bytes are read,
  // but 458752 when four are. An entry of count 0 or of another type leaves the compression as it
  // was.
  const QVTIFF_RawEntry e = qvtiff_raw_entry(bytes, big);
  if (e.tag == 259 && e.count != 0 && (e.type == 3 || e.type == 4))
    notes->compression = static_cast<uint16_t>(qvtiff_number(e.field, e.type == 3 ? 2 : 4, big));
  // The whole entry is kept because its values may lie elsewhere in the file. The caller reads
  // them later through the entry's field.
  if (e.tag == 279) notes->strip_byte_counts = e;
}

// Runs `use` with a value input storage of the given byte order over `input`.
template <class Use>
auto with_values(QVTIFF_InputStorage& input, ZOT_TIFFImageFileHeader::EndianType endian, Use&& use) {
  // Both branches hand over the common base class, so one lambda serves either byte order. The
  // value storage is a local, so `use` must not keep a reference to it. Whatever is not
  // little_endian is read as big-endian.
  if (endian == ZOT_TIFFImageFileHeader::little_endian) {
    QVTIFF_LittleEndianValueInputStorage values(input);
    return use(static_cast<QVTIFF_ValueInputStorage&>(values));
  }
  QVTIFF_BigEndianValueInputStorage values(input);
  return use(static_cast<QVTIFF_ValueInputStorage&>(values));
}

// The counterpart for writing, with the same limit on the life of the value storage.
template <class Use>
auto with_values(QVTIFF_OutputStorage& output, ZOT_TIFFImageFileHeader::EndianType endian, Use&& use) {
  if (endian == ZOT_TIFFImageFileHeader::little_endian) {
    QVTIFF_LittleEndianValueOutputStorage values(output);
    return use(static_cast<QVTIFF_ValueOutputStorage&>(values));
  }
  QVTIFF_BigEndianValueOutputStorage values(output);
  return use(static_cast<QVTIFF_ValueOutputStorage&>(values));
}

}  // namespace

// The directory takes its memory through the allocator, so the allocator is made first. If either
// allocation fails, directory_ stays null, which is why the other methods test that pointer alone.
ZOT_TIFFImageFileDirectory::ZOT_TIFFImageFileDirectory(ZOT_Manager* manager) : ZOT_Utility(manager) {
  void* memory = manager->allocate(sizeof(ZOT_QVTIFFAllocator));
  if (memory == nullptr) return;
  allocator_ = ::new (memory) ZOT_QVTIFFAllocator(manager);
  memory = manager->allocate(sizeof(QVTIFF_ImageFileDirectory));
  if (memory == nullptr) return;
  directory_ = ::new (memory) QVTIFF_ImageFileDirectory(allocator_, kTagGrowth);
}

// Both objects were made by placement new in manager memory, so each needs its destructor called
// before its memory goes back. The directory goes first because it was built on the allocator.
ZOT_TIFFImageFileDirectory::~ZOT_TIFFImageFileDirectory() {
  if (directory_ != nullptr) {
    directory_->~QVTIFF_ImageFileDirectory();
    manager()->deallocate(directory_);
  }
  if (allocator_ != nullptr) {
    allocator_->~ZOT_QVTIFFAllocator();
    manager()->deallocate(allocator_);
  }
}

ZOT_TIFFImageFileDirectory* ZOT_TIFFImageFileDirectory::create(ZOT_Manager* manager) {
  return construct<ZOT_TIFFImageFileDirectory>(manager);
}

// Does nothing without a directory; the load that follows reports that state.
void ZOT_TIFFImageFileDirectory::limit(uint32_t entries, uint64_t value_bytes) {
  if (directory_ != nullptr) directory_->limit(entries, value_bytes);
}

bool ZOT_TIFFImageFileDirectory::load(ZOT_InputStorage* storage, uint32_t offset, EndianType order,
                                      uint32_t skip) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_TIFFImageFileDirectory::load()");
    return false;
  }
  if (directory_ == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_TIFFImageFileDirectory::::load()");
    return false;
  }
  // The storage is left wherever reading ends, on success as on failure. A caller that needs its
  // old position must save it first.
  if (!storage->seek(offset)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_TIFFImageFileDirectory::load()");
    return false;
  }
  ZOT_QVTIFFInputStorage input(storage);
  // The skip leaves the values standing at the wanted IFD, and the load goes on from there. When
  // the skip fails, its status is the result and no load is tried.
  QVTIFF_Status result = with_values(input, order, [&](QVTIFF_ValueInputStorage& values) {
    QVTIFF_Status skipped = directory_->skip(values, skip);
    return skipped.succeeded() ? directory_->load(values) : skipped;
  });
  if (!result.succeeded()) {
    ZOT_QVTIFFStatus(manager(), result).report("ZOT_TIFFImageFileDirectory::load()");
    return false;
  }
  // load_values and the patching methods take no byte order and use this one, so it changes only
  // once a load has succeeded.
  endian = order;
  return true;
}

// Must be called before the load it is to affect. ZOT_TIFFInfo defers 273 and 279 this way, then
// calls load_values with the number of strips the page really reads.
void ZOT_TIFFImageFileDirectory::defer_values(uint16_t first, uint16_t second) {
  if (directory_ != nullptr) directory_->defer_values(first, second);
}

bool ZOT_TIFFImageFileDirectory::load_values(ZOT_InputStorage* storage, uint16_t tag_number, uint32_t most) {
  QVTIFF_Tag* tag = directory_ != nullptr ? directory_->find(tag_number) : nullptr;
  if (tag == nullptr || storage == nullptr || storage->is_closed()) return false;
  ZOT_QVTIFFInputStorage input(storage);
  const QVTIFF_Status loaded = with_values(
      input, endian, [&](QVTIFF_ValueInputStorage& values) { return tag->load_values(values, most); });
  // Set on success too, so that a failure code from an earlier attempt does not outlast a good
  // read.
  tag->status().code = loaded.code;
  return loaded.succeeded();
}

bool ZOT_TIFFImageFileDirectory::read_link(ZOT_InputStorage* storage, uint32_t offset, EndianType order,
                                           uint32_t* next, uint16_t* entries, uint32_t* fingerprint,
                                           ZOT_IFDNotes* notes) {
  if (storage == nullptr || storage->is_closed()) return false;
  // The position is compared as well, so that a seek ending elsewhere does not pass other bytes
  // off as an entry count.
  if (!storage->seek(offset) || storage->position() != offset) return false;
  ZOT_QVTIFFInputStorage input(storage);
  uint16_t count = 0;
  const bool counted =
      with_values(input, order, [&](QVTIFF_ValueInputStorage& values) { return values.read(count); });
  if (!counted) return false;
  // Filled before the rest is read, so it may be set even when the method returns false.
  if (entries != nullptr) *entries = count;
  ZOT_IFDNotes found;
  // Notes are gathered only on this path. They go through a local, so the caller's notes stay
  // untouched when the entries cannot be read.
  if (fingerprint != nullptr) {
    if (!read_entries(storage, count, order, next, fingerprint, &found)) return false;
    if (notes != nullptr) *notes = found;
    return true;
  }
  // The link follows the 12-byte entries: for an IFD at 8 with 3 entries, the count is at 8, the
  // entries are at 10 to 45 and the link is at 46. A move shorter than asked means that the
  // entries are cut off.
  const int64_t step = int64_t{count} * 12;
  return storage->move(step) == step &&
         with_values(input, order, [&](QVTIFF_ValueInputStorage& values) { return values.read(*next); });
}

bool ZOT_TIFFImageFileDirectory::read_entries(ZOT_InputStorage* storage, uint16_t count, EndianType order,
                                              uint32_t* next, uint32_t* fingerprint,
                                              ZOT_IFDNotes* notes) {
  // FNV-1a over the entry count, the entries and the link, read in blocks; the link is the last 4 bytes.
  uint32_t hash = 2166136261u;
  auto add = [&hash](uint8_t byte) { hash = (hash ^ byte) * 16777619u; };
  // The count was read by the caller, so it is hashed here from its value, low byte first in
  // either byte order. Values stored outside the entries are not hashed, so a change in them alone
  // leaves the fingerprint as it was.
  add(static_cast<uint8_t>(count));
  add(static_cast<uint8_t>(count >> 8));
  const bool big = order != ZOT_TIFFImageFileHeader::little_endian;
  // Each entry gathered whole across the blocks, for its tag.
  uint8_t entry[12];
  const int64_t entry_bytes = int64_t{count} * 12;
  int64_t at = 0;
  *notes = ZOT_IFDNotes{};
  // 4096 is not a multiple of 12, so entries can straddle blocks. With 342 entries (4104 bytes and
  // the link), the first block ends 4 bytes into the last entry; the second holds its other 8
  // bytes and the link.
  uint8_t block[4096];
  int64_t left = entry_bytes + 4;
  int64_t n = 0;
  while (left > 0) {
    // A block short of the end leaves the last one at least the link's 4 bytes.
    n = left > int64_t{sizeof block} ? std::min<int64_t>(sizeof block, left - 4) : left;
    // A short read returns before the link and the fingerprint are stored, so the caller never
    // gets a partial hash.
    if (storage->read(block, n) != n) return false;
    for (int64_t i = 0; i < n; ++i) add(block[i]);
    // Stops at entry_bytes, so that the link is hashed but not taken for an entry.
    for (int64_t i = 0; i < n && at < entry_bytes;) {
      const int64_t in_entry = at % 12;
      const int64_t take = std::min({12 - in_entry, n - i, entry_bytes - at});
      std::memcpy(entry + in_entry, block + i, static_cast<std::size_t>(take));
      i += take;
      at += take;
      if (at % 12 == 0) note_entry(entry, big, notes);
    }
    left -= n;
  }
  // n still holds the length of the last block, whose final 4 bytes are the link. With no entries,
  // that block is the link alone.
  uint32_t link = 0;
  std::memcpy(&link, block + n - 4, sizeof link);
  *next = order == ZOT_TIFFImageFileHeader::little_endian ? link : byte_swapped(link);
  *fingerprint = hash;
  return true;
}

uint32_t ZOT_TIFFImageFileDirectory::skip(ZOT_InputStorage* storage, uint32_t offset, EndianType order,
                                          uint32_t* fingerprint) {
  uint32_t next = 0;
  // Seeking to the next IFD checks that the storage can reach it and leaves the storage there. A
  // link of 0 passes this test and is returned without a report, so only the report tells a
  // failure from the end of the chain.
  if (!read_link(storage, offset, order, &next, nullptr, fingerprint) || !storage->seek(next) ||
      storage->position() != next) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_TIFFImageFileDirectory::skip()");
    return 0;
  }
  return next;
}

uint32_t ZOT_TIFFImageFileDirectory::next_ifd_offset() {
  if (directory_ == nullptr) return 0;
  // Read as signed, an offset with bit 31 set is negative: 0x80000010 is refused, 0x7FFFFFF0 is
  // not.
  if (static_cast<int32_t>(directory_->next_ifd_offset()) < 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
               "ZOT_TIFFImageFileDirectory::next_ifd_offset() - invalid offset");
    return 0;
  }
  return directory_->next_ifd_offset();
}

bool ZOT_TIFFImageFileDirectory::get_tag(uint16_t tag_number, uint16_t* type, uint32_t* count,
                                         const void** values, uint32_t* value_position) {
  if (directory_ == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_TIFFImageFileDirectory::get_tag()");
    return false;
  }
  QVTIFF_Tag* tag = directory_->find(tag_number);
  if (tag == nullptr) return false;
  if (type != nullptr) *type = tag->type();
  if (count != nullptr) *count = tag->value_count();
  if (values != nullptr) *values = tag->values();
  // An entry holds its tag (2 bytes), type (2) and count (4) before the value field, so an entry
  // at 10 has its field at 18. For values stored out of line, that field holds their offset.
  if (value_position != nullptr) *value_position = tag->entry_position() + 8;
  return true;
}

uint32_t ZOT_TIFFImageFileDirectory::strip_count() const {
  if (directory_ == nullptr) return 0;
  QVTIFF_Tag* tag = directory_->find(273);
  // Counts the values held in memory, not the count the entry states, so a deferred tag 273 gives
  // 0 until load_values has run.
  return tag != nullptr ? tag->value_count() : 0;
}

void ZOT_TIFFImageFileDirectory::clear() {
  if (directory_ == nullptr) return;
  directory_->clear();
  // Without this, a directory filled anew could carry the link of the one before.
  directory_->next_ifd_offset(0);
}

bool ZOT_TIFFImageFileDirectory::save(ZOT_OutputStorage* storage, EndianType order) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_TIFFImageFileDirectory::save()");
    return false;
  }
  if (directory_ == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_TIFFImageFileDirectory::::save()");
    return false;
  }
  ZOT_QVTIFFOutputStorage output(storage);
  QVTIFF_Status result =
      with_values(output, order, [&](QVTIFF_ValueOutputStorage& values) { return directory_->save(values); });
  if (!result.succeeded()) {
    ZOT_QVTIFFStatus(manager(), result).report("ZOT_TIFFImageFileDirectory::save()");
    return false;
  }
  // Later patches write in this order, so it must match the bytes just saved.
  endian = order;
  return true;
}

template <class Patch>
bool ZOT_TIFFImageFileDirectory::patch(ZOT_OutputStorage* storage, const char* text, Patch&& run) {
  if (directory_ == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, text);
    return false;
  }
  ZOT_QVTIFFOutputStorage output(storage);
  // The storage is not tested here, so callers must pass an open one. The null test above also
  // covers the lambdas, which use directory_ unchecked.
  if (!with_values(output, endian, [&](QVTIFF_ValueOutputStorage& values) { return run(values); })) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, text);
    return false;
  }
  return true;
}

bool ZOT_TIFFImageFileDirectory::put_strip_offset(ZOT_OutputStorage* storage, uint32_t index,
                                                  uint32_t value) {
  return patch(storage, "ZOT_TIFFImageFileDirectory::put_strip_offset()",
               [&](QVTIFF_ValueOutputStorage& v) { return directory_->put_strip_offset(v, index, value); });
}

bool ZOT_TIFFImageFileDirectory::put_strip_byte_count(ZOT_OutputStorage* storage, uint32_t index,
                                                      uint32_t value) {
  return patch(
      storage, "ZOT_TIFFImageFileDirectory::put_strip_byte_count()",
      [&](QVTIFF_ValueOutputStorage& v) { return directory_->put_strip_byte_count(v, index, value); });
}

bool ZOT_TIFFImageFileDirectory::put_value(ZOT_OutputStorage* storage, uint16_t tag_number, uint32_t index,
                                           uint32_t value) {
  return patch(storage, "ZOT_TIFFImageFileDirectory::put_value()", [&](QVTIFF_ValueOutputStorage& v) {
    return directory_->put_value(v, tag_number, index, value);
  });
}

bool ZOT_TIFFImageFileDirectory::put_values(ZOT_OutputStorage* storage, uint16_t tag_number, uint32_t index,
                                            const uint32_t* values, uint32_t n) {
  return patch(storage, "ZOT_TIFFImageFileDirectory::put_values()", [&](QVTIFF_ValueOutputStorage& v) {
    return directory_->put_values(v, tag_number, index, values, n);
  });
}

bool ZOT_TIFFImageFileDirectory::put_next_ifd_offset(ZOT_OutputStorage* storage, uint32_t offset) {
  return patch(storage, "ZOT_TIFFImageFileDirectory::put_next_ifd_offset()",
               [&](QVTIFF_ValueOutputStorage& v) { return directory_->put_next_ifd_offset(v, offset); });
}

// Writes straight into the entry, so it suits a tag with a single 32-bit value, such as 513 or
// 514; for values out of line it would replace their offset. The tag in memory keeps its old
// value.
bool ZOT_TIFFImageFileDirectory::put_value(ZOT_OutputStorage* storage, uint16_t tag_number, uint32_t value) {
  QVTIFF_Tag* tag = directory_ != nullptr ? directory_->find(tag_number) : nullptr;
  if (tag == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_TIFFImageFileDirectory::put_value()");
    return false;
  }
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_TIFFImageFileDirectory::put_value()");
    return false;
  }
  // Kept so that a writer can go on from where it was after the patch.
  int64_t back = storage->position();
  uint32_t field = tag->entry_position() + 8;
  ZOT_QVTIFFOutputStorage output(storage);
  // A failed seek skips the write, so nothing lands at the wrong place.
  bool written = storage->seek(field) &&
                 with_values(output, endian, [&](QVTIFF_ValueOutputStorage& v) { return v.write(value); });
  if (!written) ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_TIFFImageFileDirectory::put_value()");
  // The seek comes first in the condition, so the position is restored even when the write failed.
  return storage->seek(back) && written;
}

}  // namespace zot
