// The readings of an old-style JPEG page, the storages a decoder reads each from, and the settling of a
// page's reading by quiet decodes.
#include "core/tiff/oldjpegreadings.h"

#include <algorithm>

#include "core/jpeg/jpegstreamcheck.h"
#include "core/jpeg/jpegstrips.h"
#include "core/tiff/jpegsegments.h"
#include "core/tiff/stripcombineinputstorage.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffstrip.h"
#include "framework/base/create.h"
#include "framework/io/bitreverseinput.h"
#include "framework/io/inputstoragebuffer.h"
#include "framework/io/mutexinputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

using A = ZOT_TIFFAttributes;
using Kind = ZOT_OldJPEGReadingKind;

constexpr const char* kText = "ZOT_ReadTIFF::create_strg()";

// What the settling keeps with the page's pieces: 0 before it, else 1 + the index of the way taken, or
// kNoReading.
constexpr uint8_t kNoReading = 0xFF;

// The buffer over a reading's storage: large enough that a strip costs a few reads of the file, never
// larger than the data it buffers.
constexpr uint64_t kBufferBytes = 0x10000;

// The longest stream head (SOI to the scan) walked to tell whether a reading can decode without a decode.
constexpr uint64_t kShortHead = 0x10000;

bool reversed_page(const ZOT_TIFFInfo& page) {
  return page.fill_order == A::fill_order_lsb_first;
}

// What a reading's decode needs of the stream's frame: its restart interval (0: none), the height of an
// MCU row and the MCUs in a row (0 where no frame header was found).
struct FrameLayout {
  uint32_t restart_interval = 0;
  uint32_t mcu_height = 0;
  uint32_t mcus_per_row = 0;
};

// Reads the page's markers (SOI to the end of the first SOS segment) for the frame's layout, as a decoder
// reads them (ZOT_JPEGSegments).
FrameLayout frame_layout(const ZOT_OldJPEGPieces& pieces, ZOT_InputStorage* storage) {
  FrameLayout layout;
  ZOT_JPEGSegments segments(storage, pieces.markers_offset, pieces.markers_offset + pieces.markers_count);
  for (ZOT_JPEGSegment s; pieces.markers_count >= 4 && segments.next(&s);) {
    const bool frame = s.code >= 0xC0 && s.code <= 0xCF && s.code != 0xC4 && s.code != 0xC8 && s.code != 0xCC;
    if (s.code != 0xDD && !frame) continue;
    // The length field, then the segment's first fields (-1 past the stream's markers).
    int body[2 + 15];
    for (uint64_t i = 0; i < std::size(body); ++i) body[i] = segments.byte(s.body + i);
    if (s.code == 0xDD && body[3] >= 0) layout.restart_interval = static_cast<uint32_t>(body[2] << 8 | body[3]);
    if (frame && body[7] >= 0) {
      const uint32_t width = static_cast<uint32_t>(body[5] << 8 | body[6]);
      const uint32_t components = static_cast<uint32_t>(body[7]);
      uint32_t h = 1, v = 1;
      for (uint32_t c = 0; c < components && c < 3 && body[8 + 3 * c + 1] >= 0; ++c) {
        const uint32_t factors = static_cast<uint32_t>(body[8 + 3 * c + 1]);
        if (components > 1) {
          h = std::max<uint32_t>(h, factors >> 4);
          v = std::max<uint32_t>(v, factors & 15);
        }
      }
      layout.mcu_height = 8 * v;
      layout.mcus_per_row = h != 0 ? (width + 8 * h - 1) / (8 * h) : 0;
    }
  }
  return layout;
}

// Whether the page's strips are restart intervals stored a strip each: every strip but the last ends with
// an RST marker (its count taking it in, or the marker right after it), or every strip but the first
// opens with one.
bool restart_interval_strips(const ZOT_OldJPEGPieces& pieces, ZOT_InputStorage* storage) {
  const std::size_t n = pieces.offsets.size();
  bool ends = n > 1, opens = n > 1;
  for (std::size_t k = 0; k + 1 < n && ends; ++k) {
    const uint64_t end = uint64_t{pieces.offsets[k]} + pieces.counts[k];
    ends = (pieces.counts[k] >= 2 && tiff_restart_marker_at(storage, end - 2)) ||
           pieces.extents[k] > pieces.counts[k];
  }
  for (std::size_t k = 1; k < n && opens && !ends; ++k)
    opens = tiff_restart_marker_at(storage, pieces.offsets[k]);
  return ends || opens;
}

// Whether a strip's rows are a whole number of the stream's restart intervals.
bool intervals_fill_strips(const ZOT_TIFFInfo& page, const FrameLayout& layout) {
  if (layout.restart_interval == 0 || layout.mcu_height == 0 || page.rows_per_strip % layout.mcu_height != 0)
    return false;
  const uint64_t mcus = uint64_t{page.rows_per_strip / layout.mcu_height} * layout.mcus_per_row;
  return mcus != 0 && mcus % layout.restart_interval == 0;
}

// Whether the page's rows span more than one of the frame's restart intervals.
bool several_intervals(const ZOT_TIFFInfo& page, const FrameLayout& layout) {
  if (layout.restart_interval == 0 || layout.mcu_height == 0) return false;
  const uint64_t mcu_rows = (uint64_t{page.image_length} + layout.mcu_height - 1) / layout.mcu_height;
  return mcu_rows * layout.mcus_per_row > layout.restart_interval;
}

// The byte ranges a reading decodes, as one stream or segment by segment: the head and strip 0 then (where
// the strips are read apart) each strip on its own; pieces of no bytes left out, pieces that touch merged
// within a segment.
struct Ranges {
  explicit Ranges(ZOT_Manager* m) : from(m), to(m), segment(m) {}
  ZOT_Vector<uint64_t> from, to;
  ZOT_Vector<uint32_t> segment;

  bool add(uint64_t offset, uint64_t count, uint32_t in) {
    if (count == 0) return true;
    const std::size_t n = from.size();
    if (n != 0 && segment[n - 1] == in && to[n - 1] == offset) {
      to[n - 1] = offset + count;
      return true;
    }
    return from.push_back(offset) && to.push_back(offset + count) && segment.push_back(in);
  }
};

// Whether a byte range of the file holds an RST marker.
bool restart_marker_in(ZOT_InputStorage* storage, uint64_t from, uint64_t end) {
  uint8_t buffer[0x4000];
  bool after_ff = false;
  for (uint64_t at = from; at < end;) {
    const int64_t got = storage->read_at(static_cast<int64_t>(at), buffer,
                                         static_cast<int64_t>(std::min<uint64_t>(end - at, sizeof buffer)));
    if (got <= 0) break;
    for (int64_t i = 0; i < got; ++i) {
      if (after_ff && buffer[i] >= 0xD0 && buffer[i] <= 0xD7) return true;
      after_ff = buffer[i] == 0xFF;
    }
    at += static_cast<uint64_t>(got);
  }
  return false;
}

// Whether any RST marker lies in the strips' bytes as a reading joins them. Coded data stuffs every 0xFF
// it holds, so these bytes are markers wherever they stand. Each byte of the file is read once, however
// many strips name it: the strips' ranges in file order, merged, then the seams between strips that do not
// follow one another (a strip ending with 0xFF before one that opens with the marker's second byte).
// True where memory runs out: the reading is kept.
bool restart_marker_in_strips(ZOT_InputStorage* storage, const ZOT_OldJPEGReading& reading) {
  Ranges ranges(reading.offsets.manager());
  ZOT_Vector<uint32_t> order(reading.offsets.manager());
  const std::size_t n = reading.offsets.size();
  if (!order.resize(n)) return true;
  for (uint32_t k = 0; k < n; ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return reading.offsets[a] < reading.offsets[b]; });
  for (const uint32_t k : order) {
    const uint64_t from = reading.offsets[k], end = from + reading.counts[k];
    const std::size_t last = ranges.from.size();
    if (from == end) continue;
    if (last != 0 && from <= ranges.to[last - 1]) {
      ranges.to[last - 1] = std::max(ranges.to[last - 1], end);
    } else if (!ranges.add(from, end - from, 0)) {
      return true;
    }
  }
  for (std::size_t i = 0; i < ranges.from.size(); ++i) {
    if (restart_marker_in(storage, ranges.from[i], ranges.to[i])) return true;
  }
  uint64_t previous_end = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (reading.counts[k] == 0) continue;
    const uint64_t from = reading.offsets[k];
    uint8_t ff = 0, code = 0;
    if (previous_end != 0 && from != previous_end &&
        storage->read_at(static_cast<int64_t>(previous_end - 1), &ff, 1) == 1 && ff == 0xFF &&
        storage->read_at(static_cast<int64_t>(from), &code, 1) == 1 && code >= 0xD0 && code <= 0xD7)
      return true;
    previous_end = from + reading.counts[k];
  }
  return false;
}

bool ranges_of(const ZOT_OldJPEGReading& r, Ranges& ranges) {
  if (!ranges.add(r.head_offset, r.head_count, 0)) return false;
  for (std::size_t k = 0; k < r.offsets.size(); ++k) {
    const uint32_t in = r.strips_apart && k > 0 ? static_cast<uint32_t>(k) : 0;
    if (!ranges.add(r.offsets[k], r.counts[k], in)) return false;
  }
  return true;
}

// Whether reading `later` decodes the bytes `earlier` decodes the same way: read apart or through alike,
// the same ranges, `later` at most holding more after the last (an EOI, padding). *same false when memory
// runs out, with false returned.
bool decodes_alike(const ZOT_OldJPEGReading& earlier, const ZOT_OldJPEGReading& later, bool* same) {
  *same = false;
  if (earlier.strips_apart != later.strips_apart || earlier.strip_rows != later.strip_rows) return true;
  ZOT_Manager* m = earlier.offsets.manager();
  Ranges a(m), b(m);
  if (!ranges_of(earlier, a) || !ranges_of(later, b)) return false;
  const std::size_t n = a.from.size();
  if (n != b.from.size()) return true;
  for (std::size_t i = 0; i < n; ++i) {
    if (a.from[i] != b.from[i] || a.segment[i] != b.segment[i]) return true;
    if (i + 1 < n ? a.to[i] != b.to[i] : a.to[i] > b.to[i]) return true;
  }
  *same = true;
  return true;
}

// Whether any strip of the page does not open with SOI: its bytes are what FillOrder 2 reverses.
bool strips_to_reverse(const ZOT_OldJPEGPieces& pieces, ZOT_InputStorage* storage) {
  for (std::size_t k = 0; k < pieces.offsets.size(); ++k) {
    if (pieces.counts[k] != 0 && !tiff_starts_with_soi(storage, pieces.offsets[k])) return true;
  }
  return false;
}

// ---- storages

// The strips after the first of a reading read apart, each opened when the decoder reaches it.
class FollowingStrips final : public ZOT_JPEGStrips {
 public:
  explicit FollowingStrips(ZOT_Manager* manager)
      : ZOT_JPEGStrips(manager), offsets_(manager), counts_(manager) {}

  // The strips at `offsets` of `counts` bytes, the first being the stream's, over a locked view of
  // `file`; strips that do not open with SOI read bit-reversed where `reverse`.
  bool initiate(ZOT_InputStorage* file, const ZOT_Vector<unsigned int>& offsets,
                const ZOT_Vector<unsigned int>& counts, bool reverse) {
    ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(manager(), file);
    if (shared == nullptr) return false;
    // This object holds the view from here on.
    const bool held = depend(shared);
    shared->release();
    shared_ = shared;
    reverse_ = reverse;
    return held && !offsets.empty() && offsets_.assign(offsets.begin(), offsets.end()) &&
           counts_.assign(counts.begin(), counts.end());
  }

  bool on_end() override { return true; }
  // The strips after the first, numbered from 1 as the page's strips are.
  uint32_t count() const override { return static_cast<uint32_t>(offsets_.size() - 1); }
  int64_t size(uint32_t strip) const override { return counts_[strip]; }
  ZOT_InputStorage* open(uint32_t strip) override {
    const uint64_t length = counts_[strip];
    ZOT_InputStorage* window = tiff_strip_window(manager(), shared_, offsets_[strip], length, kText);
    if (window == nullptr) return nullptr;
    if (reverse_ && !tiff_starts_with_soi(shared_, offsets_[strip])) {
      ZOT_InputStorage* inner = window;
      window = ZOT_BitReverseInput::create(manager(), inner);
      inner->release();
      if (window == nullptr) return nullptr;
    }
    ZOT_InputStorage* buffered = ZOT_InputStorageBuffer::create(
        manager(), window, static_cast<int64_t>(std::clamp<uint64_t>(length, 1, kBufferBytes)));
    window->release();
    return buffered;
  }

 private:
  ZOT_InputStorage* shared_ = nullptr;
  ZOT_Vector<unsigned int> offsets_, counts_;
  bool reverse_ = false;
};

// Whether pieces do not follow one another in the file.
bool pieces_lie_apart(const ZOT_Vector<unsigned int>& offsets, const ZOT_Vector<unsigned int>& counts) {
  for (std::size_t k = 1; k < offsets.size(); ++k) {
    if (offsets[k] != uint64_t{offsets[k - 1]} + counts[k - 1]) return true;
  }
  return false;
}

// The readings of tiff_old_jpeg_ways, found.
bool find_ways(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage, ZOT_OldJPEGWays* ways) {
  const ZOT_OldJPEGPieces& pieces = page.old_jpeg_pieces();
  ZOT_Manager* m = pieces.offsets.manager();
  ways->count = 0;
  const bool several = tiff_old_jpeg_several_strips(page);
  // Strips that are restart intervals of their own, each ending where its rows do, read joined as they read
  // apart.
  const bool joined_alike = several && restart_interval_strips(pieces, storage) &&
                            intervals_fill_strips(page, frame_layout(pieces, storage));
  // A reading that decodes the strips joined needs the RST markers between the frame's intervals: where
  // the strips hold none, as writers that leave each interval's marker out store them, it cannot decode.
  // Only a short head is walked for the frame's restart interval: this spares a decode, and the decode
  // reads the head anyway.
  const auto lacks_markers = [&](const ZOT_OldJPEGReading& joined) {
    return !joined.way.reversed && !joined.strips_apart && pieces.markers_count <= kShortHead &&
           several_intervals(page, frame_layout(pieces, storage)) && !restart_marker_in_strips(storage, joined);
  };

  const bool stream = page.jpeg_interchange_format != 0 && pieces.stream_count != 0;
  const bool reverse_first = reversed_page(page) && strips_to_reverse(pieces, storage);
  ZOT_OldJPEGReading candidate(m), earlier(m);
  for (int group = reverse_first ? 0 : 1; group < 2; ++group) {
    const uint32_t first_of_group = ways->count;
    for (const Kind kind : {Kind::strips_at_offsets, Kind::strips_joined, Kind::stream_as_it_lies}) {
      if ((kind == Kind::strips_joined && (!several || joined_alike)) ||
          (kind == Kind::stream_as_it_lies && !stream))
        continue;
      const ZOT_OldJPEGWay way{kind, group == 0};
      if (!tiff_old_jpeg_reading(page, way, candidate)) return false;
      if (several && kind != Kind::strips_at_offsets && lacks_markers(candidate)) continue;
      bool same = false;
      for (uint32_t i = first_of_group; i < ways->count && !same; ++i) {
        if (!tiff_old_jpeg_reading(page, ways->way[i], earlier) || !decodes_alike(earlier, candidate, &same))
          return false;
      }
      if (!same) ways->way[ways->count++] = way;
    }
  }
  return true;
}

// ---- settling

void settled_of(const ZOT_OldJPEGPieces& pieces, const ZOT_OldJPEGWays& ways, ZOT_OldJPEGSettled* out) {
  out->ways = ways.count;
  out->readable = pieces.settled_reading != kNoReading && pieces.settled_reading != 0;
  out->index = out->readable ? pieces.settled_reading - 1u : 0;
  out->way = out->readable ? ways.way[out->index] : ZOT_OldJPEGWay{};
  out->verified = pieces.settled_verified;
}

// Settles the page among `ways` (keeping what it takes with its pieces): every way but the last is taken
// only where its quiet decode goes through; the last is what is left. A reading that left bytes of a strip
// unread after its rows stands only where no later reading, which takes those bytes for coded data, decodes
// too: the two would show two pictures. False when memory runs out (reported where a decode ran out).
bool settle_ways(ZOT_Manager* manager, ZOT_InputStorage* shared, const ZOT_TIFFInfo& page,
                 const ZOT_OldJPEGWays& ways, ZOT_OldJPEGReading& reading) {
  ZOT_OldJPEGPieces& pieces = page.old_jpeg_pieces();
  pieces.settled_verified = false;
  pieces.settled_reading = static_cast<uint8_t>(ways.count);
  if (pieces.pad_unclear || ways.count == 0) {
    pieces.settled_reading = kNoReading;
    return true;
  }
  const auto fits = [&](uint32_t i, bool* after_rows) {
    return tiff_old_jpeg_reading(page, ways.way[i], reading) &&
           tiff_old_jpeg_fits(manager, shared, page, reading, true, after_rows);
  };
  for (uint32_t i = 0; i + 1 < ways.count; ++i) {
    bool after_rows = false;
    if (!fits(i, &after_rows)) {
      if (!manager->ok()) return false;
      continue;
    }
    pieces.settled_reading = static_cast<uint8_t>(i + 1);
    pieces.settled_verified = true;
    for (uint32_t j = i + 1; after_rows && j < ways.count; ++j) {
      // Of the same bit order: the other one reads other bytes.
      if (ways.way[j].reversed == ways.way[i].reversed && fits(j, nullptr)) {
        pieces.settled_reading = kNoReading;
        break;
      }
    }
    return manager->ok();
  }
  return true;
}

}  // namespace

bool tiff_old_jpeg_reading(const ZOT_TIFFInfo& page, ZOT_OldJPEGWay way, ZOT_OldJPEGReading& reading) {
  const ZOT_OldJPEGPieces& pieces = page.old_jpeg_pieces();
  const bool several = tiff_old_jpeg_several_strips(page);
  reading.way = way;
  reading.head_offset = pieces.markers_offset;
  reading.head_count = way.kind == Kind::stream_as_it_lies ? pieces.stream_count : pieces.markers_count;
  const bool counts = way.kind == Kind::strips_at_offsets;
  if (!reading.offsets.assign(pieces.offsets.begin(), pieces.offsets.end()) ||
      !reading.counts.assign(counts ? pieces.counts.begin() : pieces.extents.begin(),
                             counts ? pieces.counts.end() : pieces.extents.end()))
    return false;
  switch (way.kind) {
    case Kind::strips_at_offsets:
      reading.strips_apart = several;
      break;
    case Kind::strips_joined:
      reading.strips_apart = false;
      break;
    case Kind::stream_as_it_lies: {
      reading.strips_apart = several && tiff_old_jpeg_separately_coded(page);
      // The stream holds what lies in it; a strip that runs past its end is read on from there.
      const uint64_t stream_end = reading.head_offset + reading.head_count;
      for (std::size_t k = 0; k < reading.offsets.size(); ++k) {
        if (reading.head_count == 0 || reading.offsets[k] < reading.head_offset ||
            reading.offsets[k] >= stream_end)
          continue;
        const uint64_t end = uint64_t{reading.offsets[k]} + reading.counts[k];
        reading.offsets[k] = static_cast<unsigned int>(stream_end);
        reading.counts[k] = end > stream_end ? static_cast<unsigned int>(end - stream_end) : 0;
      }
      break;
    }
  }
  reading.strip_rows = reading.strips_apart ? page.rows_per_strip : 0;
  return true;
}

bool tiff_old_jpeg_ways(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage, ZOT_OldJPEGWays* ways) {
  ZOT_OldJPEGPieces& pieces = page.old_jpeg_pieces();
  if (pieces.ways_known) {
    *ways = pieces.ways;
    return true;
  }
  if (!find_ways(page, storage, ways)) return false;
  pieces.ways = *ways;
  pieces.ways_known = true;
  return true;
}

bool tiff_old_jpeg_pieces_apart(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage) {
  const ZOT_OldJPEGPieces& pieces = page.old_jpeg_pieces();
  uint64_t end = pieces.markers_count != 0 ? pieces.markers_offset + pieces.markers_count : 0;
  for (std::size_t k = 0; k < pieces.offsets.size(); ++k) {
    if (pieces.counts[k] == 0) continue;
    const uint64_t start = pieces.offsets[k];
    if (end != 0 && start != end && !(start == end + 2 && tiff_restart_marker_at(storage, end))) return true;
    end = start + pieces.counts[k];
  }
  return false;
}

ZOT_InputStorage* tiff_old_jpeg_stream(ZOT_Manager* manager, ZOT_InputStorage* shared,
                                       const ZOT_OldJPEGReading& reading) {
  // The head, then strip 0 where the strips are read apart, else every strip; pieces of no bytes left out.
  ZOT_Vector<unsigned int> offsets(manager), counts(manager);
  ZOT_Vector<uint8_t> reversed(manager);
  const std::size_t strips = reading.strips_apart ? 1 : reading.offsets.size();
  if (!offsets.reserve(strips + 1) || !counts.reserve(strips + 1) || !reversed.reserve(strips + 1))
    return nullptr;
  bool any_reversed = false;
  const auto add = [&](uint64_t offset, uint64_t count, bool strip) {
    if (count == 0) return;
    const bool reverse = strip && reading.way.reversed && !tiff_starts_with_soi(shared, offset);
    any_reversed = any_reversed || reverse;
    offsets.push_back(static_cast<unsigned int>(offset));
    counts.push_back(static_cast<unsigned int>(count));
    reversed.push_back(reverse ? 1 : 0);
  };
  add(reading.head_offset, reading.head_count, false);
  for (std::size_t k = 0; k < strips && k < reading.offsets.size(); ++k)
    add(reading.offsets[k], reading.counts[k], true);
  if (offsets.empty()) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_corrupt_data, kText);
    return nullptr;
  }
  // One window where the pieces lie back to back, else each read from its own offset.
  ZOT_InputStorage* top = nullptr;
  uint64_t length = 0;
  if (!any_reversed && !pieces_lie_apart(offsets, counts)) {
    length = uint64_t{offsets[offsets.size() - 1]} + counts[counts.size() - 1] - offsets[0];
    top = tiff_strip_window(manager, shared, offsets[0], length, kText);
  } else {
    top = ZOT_StripCombineInputStorage::create(manager, shared, offsets, counts,
                                               any_reversed ? &reversed : nullptr);
    if (top != nullptr) length = static_cast<uint64_t>(top->size());
  }
  if (top == nullptr) return nullptr;
  ZOT_InputStorage* buffered = ZOT_InputStorageBuffer::create(
      manager, top, static_cast<int64_t>(std::clamp<uint64_t>(length, 1, kBufferBytes)));
  top->release();
  return buffered;
}

ZOT_JPEGStrips* tiff_old_jpeg_following(ZOT_Manager* manager, ZOT_InputStorage* file,
                                        const ZOT_OldJPEGReading& reading) {
  return create<FollowingStrips>(manager, file, reading.offsets, reading.counts, reading.way.reversed);
}

bool tiff_old_jpeg_reversed_ranges(ZOT_Manager* manager, ZOT_InputStorage* shared, const ZOT_TIFFInfo& page,
                                   ZOT_Vector<uint64_t>& from, ZOT_Vector<uint64_t>& to) {
  from.clear();
  to.clear();
  ZOT_OldJPEGSettled settled;
  ZOT_OldJPEGReading reading(manager);
  if (!reversed_page(page)) return true;
  if (!tiff_old_jpeg_settle(manager, shared, page, &settled)) return false;
  if (!settled.readable || !settled.way.reversed) return true;
  ZOT_Vector<uint32_t> order(manager);
  if (!tiff_old_jpeg_reading(page, settled.way, reading) || !order.resize(reading.offsets.size())) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_no_memory, kText);
    return false;
  }
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&reading](uint32_t a, uint32_t b) { return reading.offsets[a] < reading.offsets[b]; });
  for (const uint32_t k : order) {
    const uint64_t start = reading.offsets[k], end = start + reading.counts[k];
    if (end == start || tiff_starts_with_soi(shared, start)) continue;
    const std::size_t n = from.size();
    if (n != 0 && start <= to[n - 1]) {
      to[n - 1] = std::max(to[n - 1], end);
    } else if (!from.push_back(start) || !to.push_back(end)) {
      ZOT_REPORT(manager, ZOT_StatusCode::error_no_memory, kText);
      return false;
    }
  }
  return true;
}

bool tiff_old_jpeg_fits(ZOT_Manager* manager, ZOT_InputStorage* shared, const ZOT_TIFFInfo& page,
                        const ZOT_OldJPEGReading& reading, bool held, bool* bytes_after_rows) {
  ZOT_InputStorage* stream = tiff_old_jpeg_stream(manager, shared, reading);
  if (stream == nullptr) return false;
  ZOT_JPEGStrips* following =
      reading.strips_apart ? tiff_old_jpeg_following(manager, shared, reading) : nullptr;
  ZOT_JPEGStreamCheck* check =
      following != nullptr || !reading.strips_apart ? create<ZOT_JPEGStreamCheck>(manager, stream) : nullptr;
  const ZOT_JPEGStreamCheck::Way way{reading.strip_rows, following, reading.strips_apart, held};
  const bool fits =
      check != nullptr && check->fits(page.header()->color_type(), way, page.image_width, page.image_length);
  if (bytes_after_rows != nullptr) *bytes_after_rows = check != nullptr && check->bytes_after_rows();
  if (check != nullptr) check->release();
  if (following != nullptr) following->release();
  stream->release();
  return fits;
}

bool tiff_old_jpeg_settle(ZOT_Manager* manager, ZOT_InputStorage* shared, const ZOT_TIFFInfo& page,
                          ZOT_OldJPEGSettled* settled) {
  ZOT_OldJPEGPieces& pieces = page.old_jpeg_pieces();
  ZOT_OldJPEGWays ways;
  ZOT_OldJPEGReading reading(manager);
  if (!tiff_old_jpeg_ways(page, shared, &ways) ||
      (pieces.settled_reading == 0 && !settle_ways(manager, shared, page, ways, reading))) {
    if (manager->ok()) ZOT_REPORT(manager, ZOT_StatusCode::error_no_memory, kText);
    return false;
  }
  settled_of(pieces, ways, settled);
  if (!settled->readable) return true;
  if (!tiff_old_jpeg_reading(page, settled->way, reading)) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_no_memory, kText);
    return false;
  }
  settled->held =
      !settled->verified &&
      (ways.count > 1 || (reading.strips_apart && tiff_old_jpeg_count_0_among(page, reading.offsets.size())));
  return true;
}

}  // namespace zot
