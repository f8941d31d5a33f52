// Loading, skipping, saving and patching image file directories.
#include "lib/qvtiff/imagefiledirectory.h"

#include <algorithm>
#include <cstring>

#include "lib/qvtiff/rawentry.h"
#include "lib/qvtiff/tagfactory.h"
#include "lib/qvtiff/valuestorage.h"

namespace zot {

namespace {

// Entries read from the storage in one read, 12 bytes each: a fixed buffer, so that a directory's count
// never sizes an allocation before its entries are known to be in the file.
constexpr uint32_t kEntriesPerRead = 256;
// Tag number (2 bytes), type (2), count (4) and value field (4), as qvtiff_raw_entry takes them
// apart.
constexpr uint32_t kEntryBytes = 12;
// Words of the set of tag numbers present: one bit for each of the 65,536.
constexpr std::size_t kPresentWords = 0x10000 / 64;

// One pass of a stable radix sort: the indices `from` into `to`, by one byte of their tags' numbers.
void sort_by_byte(QVTIFF_Tag* const* tags, const uint32_t* from, uint32_t* to, uint32_t n, int shift) {
  // Counts go one slot up, so that the running sums leave in starts[b] the first place of byte b.
  // For tags with bytes 1, 0, 1 the sums are 0, 1, 3: index 1 goes to place 0, indices 0 and 2 to
  // places 1 and 2.
  uint32_t starts[257] = {};
  for (uint32_t i = 0; i < n; ++i) ++starts[((tags[from[i]]->tag_number() >> shift) & 0xFF) + 1];
  for (int b = 0; b < 256; ++b) starts[b + 1] += starts[b];
  for (uint32_t i = 0; i < n; ++i) to[starts[(tags[from[i]]->tag_number() >> shift) & 0xFF]++] = from[i];
}

}  // namespace

// A growth of 0 becomes 1, since grow() takes it as the first capacity and add() needs at least
// one free slot afterwards.
QVTIFF_ImageFileDirectory::QVTIFF_ImageFileDirectory(QVTIFF_Allocator* allocator, uint32_t growth)
    : QVTIFF_Base(allocator), growth_(growth == 0 ? 1 : growth) {}

QVTIFF_ImageFileDirectory::~QVTIFF_ImageFileDirectory() {
  clear();
}

// Returns to the state of a new directory as far as tags go, so load() and skip() can start over
// on the same object. The limits and the deferred tag numbers stay set.
void QVTIFF_ImageFileDirectory::clear() {
  for (uint32_t i = 0; i < used_; ++i) tags_[i]->release();
  qvtiff_free(allocator(), tags_);
  qvtiff_free(allocator(), order_);
  qvtiff_free(allocator(), present_);
  tags_ = nullptr;
  order_ = nullptr;
  present_ = nullptr;
  ordered_ = true;
  entry_count_ = 0;
  used_ = 0;
  tag_capacity_ = 0;
}

QVTIFF_Tag* QVTIFF_ImageFileDirectory::scan(uint16_t tag_number) const {
  for (uint32_t i = 0; i < used_; ++i) {
    if (tags_[i]->tag_number() == tag_number) return tags_[i];
  }
  return nullptr;
}

// Const because find() needs it: only ordered_ and the memory behind order_ change. The scratch
// half starts at tag_capacity_, not at used_, matching the double length grow() allocates.
void QVTIFF_ImageFileDirectory::put_in_order() const {
  if (ordered_) return;
  // File order, then sorted by the low byte and by the high byte of the number: both passes are stable,
  // so tags of one number stay in file order.
  uint32_t* scratch = order_ + tag_capacity_;
  for (uint32_t i = 0; i < used_; ++i) scratch[i] = i;
  // Numbers 0x0201 and 0x0102 stay in this sequence after the low byte pass (01, 02) and swap in
  // the high byte pass (01, 02), which gives ascending order.
  sort_by_byte(tags_, scratch, order_, used_, 0);
  // The second pass needs a source apart from its target, so the first result is copied back to
  // scratch.
  std::memcpy(scratch, order_, sizeof(uint32_t) * used_);
  sort_by_byte(tags_, scratch, order_, used_, 8);
  ordered_ = true;
}

// Without the set of numbers there are few tags and a scan does. With it, a clear bit answers at
// once, and a set bit guarantees that the search below ends on a tag of that number, so its result
// needs no check.
QVTIFF_Tag* QVTIFF_ImageFileDirectory::find(uint16_t tag_number) const {
  if (present_ == nullptr) return scan(tag_number);
  if (!present(tag_number)) return nullptr;
  put_in_order();
  // Finds the lowest place whose number is not below the one sought. Among 256, 273, 273, 279 a
  // search for 273 tries places 2, 1 and 0 and ends at 1, the earlier of the two repeats.
  uint32_t low = 0, high = used_;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (tags_[order_[middle]]->tag_number() < tag_number) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return tags_[order_[low]];
}

bool QVTIFF_ImageFileDirectory::grow() {
  // Keeps the doubled capacity, and the order's two slots per tag, within 32 bits.
  if (tag_capacity_ > UINT32_MAX / 4) return false;
  const uint32_t capacity = tag_capacity_ == 0 ? growth_ : 2 * tag_capacity_;
  auto** tags = static_cast<QVTIFF_Tag**>(qvtiff_allocate(allocator(), sizeof(QVTIFF_Tag*) * capacity));
  auto* order =
      static_cast<uint32_t*>(qvtiff_allocate(allocator(), sizeof(uint32_t) * 2 * std::size_t{capacity}));
  // Both arrays must exist before the old ones are freed, so a failure leaves the directory as it
  // was.
  if (tags == nullptr || order == nullptr) {
    qvtiff_free(allocator(), tags);
    qvtiff_free(allocator(), order);
    return false;
  }
  if (used_ != 0) {
    std::memcpy(tags, tags_, sizeof(QVTIFF_Tag*) * used_);
    std::memcpy(order, order_, sizeof(uint32_t) * used_);
  }
  qvtiff_free(allocator(), tags_);
  qvtiff_free(allocator(), order_);
  tags_ = tags;
  order_ = order;
  tag_capacity_ = capacity;
  return true;
}

bool QVTIFF_ImageFileDirectory::make_present_set() {
  present_ = static_cast<uint64_t*>(qvtiff_allocate_zeroed(allocator(), sizeof(uint64_t) * kPresentWords));
  if (present_ == nullptr) return false;
  for (uint32_t i = 0; i < used_; ++i) mark_present(tags_[i]->tag_number());
  return true;
}

bool QVTIFF_ImageFileDirectory::add(QVTIFF_Tag* tag) {
  if (tag == nullptr) return false;
  if (used_ == tag_capacity_ && !grow()) return false;
  // The set is made when the seventeenth tag arrives, from the sixteen already held; the new one
  // is marked below.
  if (present_ == nullptr && used_ >= scanned_tags && !make_present_set()) return false;
  const uint16_t number = tag->tag_number();
  // Must be asked before the number is marked, or every tag would count as repeated once the set
  // exists.
  const bool repeated = present_ != nullptr ? present(number) : scan(number) != nullptr;
  if (repeated) tag->status().code = QVTIFF_Status::bad_entry;
  if (present_ != nullptr) mark_present(number);
  // Tags added in ascending order, as files and saves mostly hold them, keep the order up to date.
  if (ordered_ && used_ != 0 && number < tags_[order_[used_ - 1]]->tag_number()) ordered_ = false;
  if (ordered_) order_[used_] = used_;
  tags_[used_++] = tag;
  entry_count_ = static_cast<uint16_t>(used_);
  return true;
}

void QVTIFF_ImageFileDirectory::sort() {
  put_in_order();
  // Each tag moves to its place along the cycles of the order, which becomes file order again.
  for (uint32_t i = 0; i < used_; ++i) {
    // Numbers 279, 256, 273 have the order 1, 2, 0. From i = 0, 256 moves to slot 0 and 273 to
    // slot 1, then the saved 279 fills slot 2. Slots already settled hold their own index and are
    // passed over.
    if (order_[i] == i) continue;
    QVTIFF_Tag* first = tags_[i];
    uint32_t j = i;
    for (uint32_t k = order_[j]; k != i; k = order_[j]) {
      tags_[j] = tags_[k];
      order_[j] = j;
      j = k;
    }
    tags_[j] = first;
    order_[j] = j;
  }
}

QVTIFF_Status QVTIFF_ImageFileDirectory::read_entry_count(QVTIFF_ValueInputStorage& storage,
                                                          uint16_t* count) {
  if (!storage.read(*count)) return QVTIFF_Status::io_failure;
  if (*count > entry_limit_) return QVTIFF_Status::too_many_entries;
  return QVTIFF_Status::success;
}

QVTIFF_Status QVTIFF_ImageFileDirectory::add_entry(QVTIFF_ValueInputStorage& storage, const uint8_t* entry,
                                                   uint32_t position) {
  const QVTIFF_RawEntry raw = qvtiff_raw_entry(entry, storage.is_big_endian());
  // A type without a known size becomes QVTIFF_TYPE_UNKNOWN. Its tag is kept and marked bad_entry
  // below, so one odd entry does not fail the whole load.
  const uint16_t type = qvtiff_type_size(raw.type) == 0 ? uint16_t{QVTIFF_TYPE_UNKNOWN} : raw.type;
  QVTIFF_Tag* tag = QVTIFF_TagFactory(&allocator()).create(raw.tag, type);
  if (tag == nullptr) return QVTIFF_Status::no_memory;
  if (!add(tag)) {
    // A refused tag still belongs to this method.
    tag->release();
    return QVTIFF_Status::no_memory;
  }
  tag->take_entry(position, raw.count, raw.field, storage);
  if (type == QVTIFF_TYPE_UNKNOWN) tag->status().code = QVTIFF_Status::bad_entry;
  return QVTIFF_Status::success;
}

QVTIFF_Status QVTIFF_ImageFileDirectory::read_entries(QVTIFF_ValueInputStorage& storage, uint16_t count) {
  uint8_t block[kEntriesPerRead * kEntryBytes];
  for (uint32_t first = 0; first < count;) {
    const uint32_t n = std::min<uint32_t>(count - first, kEntriesPerRead);
    // Taken before the read moves it: each tag needs the file position of its own entry, from
    // which put_values() finds values held inside the entry. A count of 600 is read as 256, 256
    // and 88 entries.
    const uint32_t at = storage.position();
    if (storage.read(block, n * kEntryBytes) != n * kEntryBytes) return QVTIFF_Status::io_failure;
    for (uint32_t i = 0; i < n; ++i) {
      const QVTIFF_Status added = add_entry(storage, block + i * kEntryBytes, at + i * kEntryBytes);
      if (!added.succeeded()) return added;
    }
    first += n;
  }
  return QVTIFF_Status::success;
}

void QVTIFF_ImageFileDirectory::read_values(QVTIFF_ValueInputStorage& storage) {
  uint64_t budget = value_budget_;
  for (uint32_t i = 0; i < used_; ++i) {
    QVTIFF_Tag* tag = tags_[i];
    if (!tag->is_out_of_line() || deferred(tag->tag_number())) continue;
    // Only values actually loaded use up the budget, and a tag too large for the rest does not
    // stop later ones. With 100 bytes, tags of 60, 50 and 30 load the first and third and leave
    // 10.
    if (tag->byte_size() > budget) {
      tag->status().code = QVTIFF_Status::too_large;
      continue;
    }
    QVTIFF_Status loaded = tag->load_values(storage);
    if (!loaded.succeeded()) {
      tag->status().code = loaded.code;
    } else {
      budget -= tag->byte_size();
    }
  }
}

QVTIFF_Status QVTIFF_ImageFileDirectory::load(QVTIFF_ValueInputStorage& storage) {
  if (!storage.is_open()) return QVTIFF_Status::not_available;
  clear();
  next_ifd_offset_ = 0;
  uint16_t count = 0;
  QVTIFF_Status status = read_entry_count(storage, &count);
  if (status.succeeded()) status = read_entries(storage, count);
  if (!status.succeeded()) return status;
  // In order now, so that finding tags in a loaded directory never changes it.
  put_in_order();
  // Noted before the read, as put_next_ifd_offset() later writes at this place.
  next_offset_position_ = storage.position();
  if (!storage.read(next_ifd_offset_)) return QVTIFF_Status::io_failure;
  // Comes last because loading values seeks about the storage, while the entries and the next
  // offset are read in sequence.
  read_values(storage);
  return QVTIFF_Status::success;
}

QVTIFF_Status QVTIFF_ImageFileDirectory::skip(QVTIFF_ValueInputStorage& storage, uint32_t n) {
  if (!storage.is_open()) return QVTIFF_Status::not_available;
  clear();
  next_ifd_offset_ = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t count = 0;
    QVTIFF_Status status = read_entry_count(storage, &count);
    if (!status.succeeded()) return status;
    // Summed in 64 bits so that it cannot wrap. An IFD at 8 with 5 entries has its next offset at
    // 10 + 60 = 70.
    uint64_t after = uint64_t{storage.position()} + uint64_t{count} * 12;
    if (after > UINT32_MAX || storage.seek(static_cast<uint32_t>(after)) != after) {
      return QVTIFF_Status::io_failure;
    }
    next_offset_position_ = static_cast<uint32_t>(after);
    if (!storage.read(next_ifd_offset_)) return QVTIFF_Status::io_failure;
    // Zero ends the chain, so there is no IFD left to move to. On success the storage stands at
    // the IFD reached, ready for load().
    if (next_ifd_offset_ == 0) return QVTIFF_Status::not_available;
    if (storage.seek(next_ifd_offset_) != next_ifd_offset_) return QVTIFF_Status::io_failure;
  }
  return QVTIFF_Status::success;
}

// Works in two passes: save_entry() notes each entry's position and writes a zero value field,
// then save_values() fills it with the values or with their offset behind the table. Tags are
// written as they stand, so sort() must come first if they were added out of order.
QVTIFF_Status QVTIFF_ImageFileDirectory::save(QVTIFF_ValueOutputStorage& storage) {
  if (!storage.is_open()) return QVTIFF_Status::not_available;
  if (!storage.write(uint16_t{entry_count_})) return QVTIFF_Status::io_failure;
  for (uint32_t i = 0; i < used_; ++i) {
    QVTIFF_Status status = tags_[i]->save_entry(storage);
    if (!status.succeeded()) return status;
  }
  next_offset_position_ = storage.position();
  if (!storage.write(uint32_t{next_ifd_offset_})) return QVTIFF_Status::io_failure;
  for (uint32_t i = 0; i < used_; ++i) {
    QVTIFF_Status status = tags_[i]->save_values(storage);
    if (!status.succeeded()) return status;
  }
  // Pads to an even length, so that whatever is appended next starts at an even offset.
  if ((storage.position() & 1) != 0 && !storage.put(static_cast<unsigned char>(0))) {
    return QVTIFF_Status::io_failure;
  }
  return QVTIFF_Status::success;
}

bool QVTIFF_ImageFileDirectory::patch(QVTIFF_ValueOutputStorage& storage, uint32_t position, uint32_t value) {
  uint32_t back = storage.position();
  bool done = storage.seek(position) == position && storage.write(value);
  // The seek comes first in the condition so that the old position is restored even after a failed
  // write.
  return storage.seek(back) == back && done;
}

bool QVTIFF_ImageFileDirectory::put_value(QVTIFF_ValueOutputStorage& storage, uint16_t tag_number,
                                          uint32_t index, uint32_t value) {
  return put_values(storage, tag_number, index, &value, 1);
}

// Changes the storage alone: values the tag holds in memory stay as they were.
bool QVTIFF_ImageFileDirectory::put_values(QVTIFF_ValueOutputStorage& storage, uint16_t tag_number,
                                           uint32_t index, const uint32_t* values, uint32_t n) {
  if (next_offset_position_ == 0) {
    status().code = QVTIFF_Status::not_written;
    return false;
  }
  if (!storage.is_open()) {
    status().code = QVTIFF_Status::not_available;
    return false;
  }
  QVTIFF_Tag* tag = find(tag_number);
  // Only 32-bit values can be patched: a wider write would run into the neighbouring data.
  if (tag == nullptr || n == 0 || index >= tag->count() || n > tag->count() - index ||
      tag->element_size() != 4) {
    status().code = QVTIFF_Status::not_available;
    return false;
  }
  // Values inside an entry start 8 bytes in, after number, type and count.
  uint64_t base = tag->is_out_of_line() ? tag->value_offset() : uint64_t{tag->entry_position()} + 8;
  uint64_t position = base + uint64_t{index} * 4;
  if (position + uint64_t{n} * 4 > uint64_t{UINT32_MAX} + 1) {
    status().code = QVTIFF_Status::not_available;
    return false;
  }
  const uint32_t back = storage.position();
  const bool done =
      storage.seek(static_cast<uint32_t>(position)) == position && storage.write_values(values, n, 4) == n;
  return storage.seek(back) == back && done;
}

bool QVTIFF_ImageFileDirectory::put_next_ifd_offset(QVTIFF_ValueOutputStorage& storage, uint32_t offset) {
  if (next_offset_position_ == 0) {
    status().code = QVTIFF_Status::not_written;
    return false;
  }
  if (!patch(storage, next_offset_position_, offset)) return false;
  // Updated only after the write succeeded, so a failed patch leaves the held offset unchanged.
  next_ifd_offset_ = offset;
  return true;
}

}  // namespace zot
