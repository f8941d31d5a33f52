// One image file directory of the in-house TIFF library: its tags in file order and the offset of the
// next directory. It loads, skips, saves and patches directories through value storages; finding,
// adding and sorting tags cost the same per tag however many the directory has (up to the 65,535 of a
// directory's count).
#pragma once

#include <cstdint>

#include "lib/qvtiff/base.h"
#include "lib/qvtiff/tag.h"

namespace zot {

class QVTIFF_ValueInputStorage;
class QVTIFF_ValueOutputStorage;

class QVTIFF_ImageFileDirectory : public QVTIFF_Base {
 public:
  // Entries one directory may have, unless its limits say otherwise.
  static constexpr uint32_t max_entries = 1024;
  // Bytes of out-of-line values one directory loads at most, unless its limits say otherwise; tags
  // beyond it keep too_large as their status, so that a hostile directory cannot make the library hold
  // many copies of its file.
  static constexpr uint64_t max_value_bytes = uint64_t{64} << 20;

  // The tag array starts with `growth` slots and doubles whenever it is full.
  QVTIFF_ImageFileDirectory(QVTIFF_Allocator* allocator, uint32_t growth);
  ~QVTIFF_ImageFileDirectory() override;

  // Releases every tag and the array.
  void clear();
  // The first tag in file order with that number, or null. After tags were added out of order, the
  // first find sorts the order of numbers again; a loaded directory is in order already.
  QVTIFF_Tag* find(uint16_t tag_number) const;
  // Appends a tag the directory then owns; a repeated tag number gives the new tag bad_entry. False,
  // owning nothing, when the memory to hold it cannot be had.
  bool add(QVTIFF_Tag* tag);
  // Puts the tags in ascending tag number order, as a saved directory must have them (stable).
  void sort();
  // The entries a load takes (more fail it with too_many_entries) and the bytes of out-of-line values it
  // holds (tags beyond them keep too_large); max_entries and max_value_bytes until set.
  void limit(uint32_t entries, uint64_t value_bytes) {
    entry_limit_ = entries;
    value_budget_ = value_bytes;
  }
  // Tags (at most two) whose values stored apart a load leaves unloaded, with a good status and no values
  // held, for the owner to load as many of as it needs; none until set.
  void defer_values(uint16_t first, uint16_t second) {
    deferred_[0] = first;
    deferred_[1] = second;
  }
  bool deferred(uint16_t tag_number) const {
    return tag_number != 0 && (tag_number == deferred_[0] || tag_number == deferred_[1]);
  }

  // Loads the IFD at the storage position (its entry count), its entries a block at a time. Tags whose
  // values cannot be loaded keep the failure as their own status; the directory still loads.
  QVTIFF_Status load(QVTIFF_ValueInputStorage& storage);
  // From the IFD at the storage position, moves n IFDs on.
  QVTIFF_Status skip(QVTIFF_ValueInputStorage& storage, uint32_t n);
  // Writes the IFD at the storage position, its out-of-line values after it.
  QVTIFF_Status save(QVTIFF_ValueOutputStorage& storage);

  // Patches one 32-bit value of a loaded or saved directory in place.
  bool put_value(QVTIFF_ValueOutputStorage& storage, uint16_t tag_number, uint32_t index, uint32_t value);
  // Patches n 32-bit values from value `index` on, in one write.
  bool put_values(QVTIFF_ValueOutputStorage& storage, uint16_t tag_number, uint32_t index,
                  const uint32_t* values, uint32_t n);
  bool put_strip_offset(QVTIFF_ValueOutputStorage& storage, uint32_t index, uint32_t value) {
    return put_value(storage, 273, index, value);
  }
  bool put_strip_byte_count(QVTIFF_ValueOutputStorage& storage, uint32_t index, uint32_t value) {
    return put_value(storage, 279, index, value);
  }
  bool put_next_ifd_offset(QVTIFF_ValueOutputStorage& storage, uint32_t offset);

  uint16_t entry_count() const { return entry_count_; }
  uint32_t used() const { return used_; }
  QVTIFF_Tag* tag(uint32_t index) const { return index < used_ ? tags_[index] : nullptr; }
  uint32_t next_ifd_offset() const { return next_ifd_offset_; }
  void next_ifd_offset(uint32_t offset) { next_ifd_offset_ = offset; }
  uint32_t next_offset_position() const { return next_offset_position_; }

 private:
  // Directories of at most this many tags are searched tag by tag, without the set of numbers.
  static constexpr uint32_t scanned_tags = 16;

  // Reads an entry count and refuses more than the entry limit.
  QVTIFF_Status read_entry_count(QVTIFF_ValueInputStorage& storage, uint16_t* count);
  // Makes the tags of `count` entries at the storage position, read a block of entries at a time;
  // values that fit an entry are taken from it.
  QVTIFF_Status read_entries(QVTIFF_ValueInputStorage& storage, uint16_t count);
  // The tag of the 12 bytes of `entry`, read at file position `position`, added.
  QVTIFF_Status add_entry(QVTIFF_ValueInputStorage& storage, const uint8_t* entry, uint32_t position);
  // Loads the values stored apart, within the value budget.
  void read_values(QVTIFF_ValueInputStorage& storage);
  bool patch(QVTIFF_ValueOutputStorage& storage, uint32_t position, uint32_t value);

  // Doubles the tag array (and the order beside it); false when the memory cannot be had.
  bool grow();
  // Starts the set of tag numbers present, from the tags held.
  bool make_present_set();
  void mark_present(uint16_t tag_number) { present_[tag_number >> 6] |= uint64_t{1} << (tag_number & 63); }
  bool present(uint16_t tag_number) const {
    return (present_[tag_number >> 6] >> (tag_number & 63) & 1) != 0;
  }
  // The first tag with that number, searched tag by tag.
  QVTIFF_Tag* scan(uint16_t tag_number) const;
  // Brings order_ up to date with the tags.
  void put_in_order() const;

  QVTIFF_Tag** tags_ = nullptr;
  // The indices of the tags in ascending order of (number, index), followed by as many slots of scratch
  // for sorting them again; up to date while ordered_.
  uint32_t* order_ = nullptr;
  mutable bool ordered_ = true;
  // One bit per tag number the directory holds, once it has more than scanned_tags tags.
  uint64_t* present_ = nullptr;
  uint16_t entry_count_ = 0;
  uint32_t used_ = 0;
  uint32_t tag_capacity_ = 0;
  uint32_t growth_;
  uint32_t next_ifd_offset_ = 0;
  uint32_t next_offset_position_ = 0;
  uint32_t entry_limit_ = max_entries;
  uint64_t value_budget_ = max_value_bytes;
  uint16_t deferred_[2] = {};
};

}  // namespace zot
