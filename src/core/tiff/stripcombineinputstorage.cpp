// The strip-joining read.
#include "core/tiff/stripcombineinputstorage.h"

#include <algorithm>

#include "core/tiff/stripreadahead.h"
#include "framework/base/create.h"
#include "framework/io/bitreverse.h"
#include "framework/manager/manager.h"

namespace zot {

ZOT_StripCombineInputStorage::ZOT_StripCombineInputStorage(ZOT_Manager* manager)
    : ZOT_InputStorageDecorator(manager), offsets_(manager), byte_counts_(manager), reversed_(manager) {}

ZOT_StripCombineInputStorage* ZOT_StripCombineInputStorage::create(
    ZOT_Manager* manager, ZOT_InputStorage* storage, const ZOT_Vector<unsigned int>& offsets,
    const ZOT_Vector<unsigned int>& byte_counts, const ZOT_Vector<uint8_t>* reversed) {
  return zot::create<ZOT_StripCombineInputStorage>(manager, storage, offsets, byte_counts, reversed);
}

bool ZOT_StripCombineInputStorage::initiate(ZOT_InputStorage* storage,
                                            const ZOT_Vector<unsigned int>& offsets,
                                            const ZOT_Vector<unsigned int>& byte_counts,
                                            const ZOT_Vector<uint8_t>* reversed) {
  // At least one strip is required because to_begin() and join() index the vectors without a test
  // of their own. The size limit lets strips_ hold the count in 32 bits.
  if (storage == nullptr || offsets.size() != byte_counts.size() || offsets.empty() ||
      offsets.size() > UINT32_MAX || (reversed != nullptr && reversed->size() != offsets.size())) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_StripCombineInputStorage::initiate()");
    return false;
  }
  if (!offsets_.assign(offsets.begin(), offsets.end()) ||
      !byte_counts_.assign(byte_counts.begin(), byte_counts.end()) ||
      (reversed != nullptr && !reversed_.assign(reversed->begin(), reversed->end()))) {
    return false;
  }
  strips_ = static_cast<uint32_t>(offsets_.size());
  // Summed in 64 bits: three strips of 2,000,000,000 bytes already pass the 32-bit range.
  for (unsigned int c : byte_counts_) total_ += c;
  // Small strips stored out of index order are read into one block at once.
  int64_t pos = 0, n = 0;
  // For example, 1000 strips of 100 bytes stored in reverse order span 100,000 bytes and would
  // cost 1000 reads. That is more than 100,000 / 256 = 390, so they are read as one block.
  const bool whole = ZOT_StripReadAhead::whole_span(
      strips_, [this](uint32_t k, int64_t* at, int64_t* bytes) { strip_bytes(k, at, bytes); }, &pos, &n);
  // The lower bound of 1 matters when every strip is empty, as the read-ahead refuses a capacity
  // of 0. A page smaller than a full block gets a block of just its own size.
  ZOT_StripReadAhead* ahead = ZOT_StripReadAhead::create(
      manager(), storage, whole ? n : std::clamp<int64_t>(total_, 1, ZOT_StripReadAhead::kBlockBytes));
  if (ahead == nullptr) return false;
  // Must come before to_begin(), which plans the first run: plan() does nothing while a whole span
  // is waiting to be read.
  if (whole) ahead->hold_whole(pos, n);
  const bool held = ZOT_InputStorageDecorator::initiate(ahead);
  // The joined storage holds the read-ahead from here on.
  ahead->release();
  // Tested only after the release, so that the reference from create() is given up on failure too.
  if (!held) return false;
  // Needed before to_begin(), since enter_strip() plans through this pointer. It is the same
  // object as the inner storage.
  ahead_ = ahead;
  if (!to_begin()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io,
               "ZOT_StripCombineInputStorage::initiate() - the first strip cannot be reached.");
    return false;
  }
  return true;
}

void ZOT_StripCombineInputStorage::strip_bytes(uint32_t index, int64_t* pos, int64_t* n) const {
  *pos = offsets_[index];
  *n = byte_counts_[index];
}

bool ZOT_StripCombineInputStorage::enter_strip(uint32_t index) {
  // A strip that starts past the end of the file cannot be reached.
  if (inner_ == nullptr || offsets_[index] > inner_->size()) return false;
  ahead_->plan(index, strips_, [this](uint32_t k, int64_t* pos, int64_t* n) { strip_bytes(k, pos, n); });
  // The place changes only once the strip is known to be reachable, so a failed entry leaves the
  // index on the strip just finished.
  index_ = index;
  read_in_strip_ = 0;
  return true;
}

bool ZOT_StripCombineInputStorage::to_begin() {
  delivered_ = 0;
  return enter_strip(0);
}

int64_t ZOT_StripCombineInputStorage::join(uint8_t* data, int64_t n) {
  if (inner_ == nullptr || n <= 0) return 0;
  int64_t done = 0;
  while (done < n) {
    // Zero for a strip without bytes, which is then passed over by the step below.
    uint64_t left = byte_counts_[index_] - read_in_strip_;
    int64_t got = 0;
    if (left != 0) {
      int64_t want = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(n - done), left));
      const int64_t pos = static_cast<int64_t>(offsets_[index_] + read_in_strip_);
      // A pass over bytes reads nothing, but stops where the file does.
      got = data != nullptr ? inner_->read_at(pos, data + done, want)
                            : std::clamp<int64_t>(inner_->size() - pos, 0, want);
      // An error counts as no bytes: the loop ends and the caller sees a short count.
      if (got < 0) got = 0;
      // One pass never crosses a strip boundary, so the flag of the current strip holds for all
      // the bytes just read.
      if (data != nullptr && !reversed_.empty() && reversed_[index_] != 0)
        reverse_bits(data + done, static_cast<std::size_t>(got));
      read_in_strip_ += static_cast<uint64_t>(got);
      left -= static_cast<uint64_t>(got);
      done += got;
    }
    // The next strip is entered as soon as this one is used up, even if the request is already
    // met. With counts 10, 0 and 5, a read of 12 takes 10 bytes, passes the empty strip and takes
    // 2 from the third.
    if (left == 0) {
      if (index_ + 1 >= strips_) break;
      if (!enter_strip(index_ + 1)) {
        ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_StripCombineInputStorage::read_strip()");
        break;
      }
      continue;
    }
    // A short read is tried again, but one that gives nothing ends the join. Going on to the next
    // strip instead would deliver its bytes at the wrong joined position.
    if (got == 0) break;
  }
  delivered_ += done;
  return done;
}

int ZOT_StripCombineInputStorage::get() {
  uint8_t byte = 0;
  // The byte is unsigned, so 0xFF returns 255 and stays distinct from -1.
  return join(&byte, 1) == 1 ? byte : -1;
}

int64_t ZOT_StripCombineInputStorage::read(void* data, int64_t n) {
  return join(static_cast<uint8_t*>(data), n);
}

int64_t ZOT_StripCombineInputStorage::move(int64_t offset) {
  const int64_t from = delivered_;
  if (offset >= 0) return skip(offset);
  // Going back is clamped at the start, and the result is the distance really moved: from position
  // 100, a move of -30 returns -30 and one of -150 returns -100.
  seek(std::max<int64_t>(from + offset, 0));
  return delivered_ - from;
}

bool ZOT_StripCombineInputStorage::seek(int64_t pos) {
  if (pos < 0) return false;
  // There is no direct way back, so an earlier position is reached by restarting at strip 0 and
  // passing over bytes without reading them.
  if (pos < delivered_ && !to_begin()) return false;
  if (pos > delivered_) skip(pos - delivered_);
  // False when the skip stopped short; the position then stays where it stopped.
  return delivered_ == pos;
}

bool ZOT_StripCombineInputStorage::at_end() {
  return delivered_ >= total_;
}

}  // namespace zot
