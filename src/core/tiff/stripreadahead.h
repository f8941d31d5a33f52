// The positioned reads of a run of strips (a plane's strip windows, a page's joined strips) served from
// one block of the file read ahead: strips
// stored one after the other then cost one read of the file per block, not one per strip, and a strip
// stored elsewhere costs a read of its own bytes, not a block.
#pragma once

#include <algorithm>
#include <cstdint>

#include <framework/zot_inputstoragedecorator>

namespace zot {

class ZOT_StripReadAhead final : public ZOT_InputStorageDecorator {
 public:
  // The block a page's strips are read through: strips of a few bytes then cost a read of the file per
  // thousands of them, and the block is nothing beside a page.
  static constexpr int64_t kBlockBytes = 0x10000;
  // The most bytes a block holds for strips stored out of the order they are read in.
  static constexpr int64_t kWholeBytes = int64_t{64} << 20;
  // A read of the file costs about what the first touch of this many bytes of a new block costs (measured
  // on pages of one-row strips on a shared 8-core virtual machine, where a new page of memory costs tens of
  // microseconds): reading strips into one block pays only where it saves a read per so many bytes.
  static constexpr int64_t kReadCostBytes = 256;

  explicit ZOT_StripReadAhead(ZOT_Manager* manager) : ZOT_InputStorageDecorator(manager) {}
  ~ZOT_StripReadAhead() override;

  // A block of `capacity` bytes over the inner storage (the page's shared, locked view of the file);
  // null after a report.
  static ZOT_StripReadAhead* create(ZOT_Manager* manager, ZOT_InputStorage* inner, int64_t capacity);
  bool initiate(ZOT_InputStorage* inner, int64_t capacity);

  // The inner storage stays attached: the page's other windows keep using it.
  bool close() override { return true; }
  bool is_closed() const override { return false; }
  // From the block when it holds the bytes; else the block is read anew from `pos`: as far as the run of
  // strips planned around `pos` reaches, or a whole block outside a run (a read as large as the block goes
  // to the inner storage as it is).
  int64_t read_at(int64_t pos, void* data, int64_t n) override;

  // Whether the block holds the bytes [pos, pos + n).
  bool holds(int64_t pos, int64_t n) const { return pos >= start_ && n <= start_ + filled_ - pos; }
  // Whether strips 0 to `strips` - 1, read in that order, are best read into one block at once: read
  // through a block of kBlockBytes, a strip that does not lie a little way behind the one before it costs
  // a read of the file, and those reads would cost more than the first touch of a block of them all, at
  // kReadCostBytes a read (small strips stored out of order, as shuffled one-row strips). The span
  // [*pos, *pos + *n) from the first strip's byte to the end of the last is at most kWholeBytes and at
  // most twice the strips' own bytes. `bytes(k, &pos, &n)` gives the file bytes [pos, pos + n) of strip k.
  template <class StripBytes>
  static bool whole_span(uint32_t strips, StripBytes bytes, int64_t* pos, int64_t* n) {
    int64_t first = INT64_MAX, end = 0, own = 0, previous = -1, reads = 0;
    for (uint32_t k = 0; k < strips; ++k) {
      int64_t at = 0, length = 0;
      bytes(k, &at, &length);
      if (length <= 0) continue;
      if (previous < 0 || at < previous || at - previous >= kBlockBytes) ++reads;
      previous = at;
      first = std::min(first, at);
      end = std::max(end, at + length);
      own += length;
    }
    const int64_t span = end - first;
    if (own == 0 || span > kWholeBytes || span > 2 * own || reads <= span / kReadCostBytes) return false;
    *pos = first;
    *n = span;
    return true;
  }
  // The next read within [pos, pos + n) fills the block with all of it (n at most the block's capacity);
  // planned runs give way to it until then.
  void hold_whole(int64_t pos, int64_t n);

  // Plans the next block read for strip `first`, read next, unless the block holds it: the strips read
  // after it, up to `end` (not included), join its run while they lie close behind it in the file.
  // `bytes(k, &pos, &n)` gives the file bytes [pos, pos + n) of strip k.
  template <class StripBytes>
  void plan(uint32_t first, uint32_t end, StripBytes bytes) {
    if (first >= end || whole_) return;
    int64_t pos = 0, n = 0;
    bytes(first, &pos, &n);
    if (holds(pos, n)) return;
    start_run(pos, n);
    const uint32_t last = end - first > kRunStrips ? first + kRunStrips : end;
    for (uint32_t k = first + 1; k < last; ++k) {
      bytes(k, &pos, &n);
      if (!join_run(pos, n)) break;
    }
  }

 private:
  // The most strips one run is planned over: bounds the planning of strips of no bytes.
  static constexpr uint32_t kRunStrips = 0x1000;

  void start_run(int64_t pos, int64_t n);
  // Joins the strip [pos, pos + n) to the run when the run then still fits the block and the bytes it
  // passes over stay within three times the strips' own; false, leaving the run as it was, when not.
  bool join_run(int64_t pos, int64_t n);

  uint8_t* block_ = nullptr;
  int64_t capacity_ = 0;
  int64_t start_ = 0;   // the file position of the block's first byte
  int64_t filled_ = 0;  // bytes the block holds
  // The run planned for the next block read: [run_start_, run_end_), of which run_skipped_ bytes lie
  // between its strips.
  int64_t run_start_ = 0;
  int64_t run_end_ = 0;
  int64_t run_skipped_ = 0;
  // The run is the span of strips stored out of order, read whole at its first read (once).
  bool whole_ = false;
};

}  // namespace zot
