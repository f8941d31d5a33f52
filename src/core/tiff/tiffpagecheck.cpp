// Comparing a saved page with its source, tag by tag and strip by strip.
#include "core/tiff/tiffpagecheck.h"

#include <cstring>

#include <framework/zot_vector>

#include "core/tiff/readtiffcode.h"
#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffpagetags.h"
#include "core/tiff/tiffstrip.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/engine/engine.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

const char* const kNoPage = "ZOT_TIFFPageCheck::same_page() - the copy lacks the page.";
const char* const kAttributes = "ZOT_TIFFPageCheck::same_page() - the copy's page attributes differ.";
const char* const kTags = "ZOT_TIFFPageCheck::same_page() - a tag of the copy differs or is missing.";
const char* const kStrips = "ZOT_TIFFPageCheck::same_page() - a strip of the copy differs.";
const char* const kPlaces =
    "ZOT_TIFFPageCheck::same_page() - the copy's old-style JPEG strips lie elsewhere in the stream.";

// An engine's output block after block.
struct Cursor {
  ZOT_SrcBuffer* reader = nullptr;
  const uint8_t* at = nullptr;
  uint32_t left = 0;
  bool held = false;

  // Moves on to the next block when this one is used up; false at the end of the output.
  bool ready() {
    while (left == 0) {
      if (held) reader->release_unit();
      at = reader->get(&left);
      held = at != nullptr;
      if (!held) return false;
    }
    return true;
  }
  // Gives the reader back (and with it the engine); the engine itself when there was no reader.
  void finish(ZOT_Engine* engine) {
    if (reader == nullptr) {
      engine->release();
      return;
    }
    if (held) reader->release_unit();
    reader->release();
  }
};

// Reads two engines' outputs to their ends, block against block; true when they are the same bytes.
// Both engines are released.
bool same_output(ZOT_Engine* a, ZOT_Engine* b) {
  Cursor x{a->src_buffer()};
  Cursor y{b->src_buffer()};
  bool same = x.reader != nullptr && y.reader != nullptr;
  while (same) {
    const bool more_x = x.ready();
    const bool more_y = y.ready();
    if (!more_x || !more_y) {
      same = more_x == more_y;
      break;
    }
    const uint32_t n = x.left < y.left ? x.left : y.left;
    same = std::memcmp(x.at, y.at, n) == 0;
    x.at += n, x.left -= n;
    y.at += n, y.left -= n;
  }
  x.finish(a);
  y.finish(b);
  return same;
}

// The attributes the copy must have: the source's with the new Orientation, and the copy's own strip
// places, JPEGInterchangeFormat and SubIFD offsets (which lead to content compared elsewhere) and
// FillOrder (the strips are compared in the bit order the decoders get).
bool expected_attributes(ZOT_TIFFAttributes& expected, const ZOT_TIFFInfo& source, const ZOT_TIFFInfo& copy,
                         uint32_t orientation) {
  if (!expected.assign(source)) return false;
  expected.orientation = static_cast<ZOT_TIFFAttributes::Orientation>(orientation);
  expected.fill_order = copy.fill_order;
  expected.jpeg_interchange_format = copy.jpeg_interchange_format;
  return expected.strip_offsets.assign(copy.strip_offsets.begin(), copy.strip_offsets.end()) &&
         expected.strip_byte_counts.assign(copy.strip_byte_counts.begin(), copy.strip_byte_counts.end()) &&
         expected.sub_ifds.assign(copy.sub_ifds.begin(), copy.sub_ifds.end());
}

// An old-style JPEG page's strips keep their counts and their distances from where its data starts.
bool same_places(const ZOT_TIFFInfo& source, const ZOT_TIFFInfo& copy) {
  if (source.compression != ZOT_TIFFAttributes::compression_old_jpeg) return true;
  const auto& a = source.strip_offsets;
  const auto& b = copy.strip_offsets;
  const std::size_t strips =
      a.size() < source.strip_byte_counts.size() ? a.size() : source.strip_byte_counts.size();
  if (b.size() < strips || copy.strip_byte_counts.size() < strips) return false;
  for (std::size_t k = 0; k < strips; ++k) {
    if (uint64_t{a[k]} - tiff_old_jpeg_start(source) != uint64_t{b[k]} - tiff_old_jpeg_start(copy) ||
        source.strip_byte_counts[k] != copy.strip_byte_counts[k]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ZOT_TIFFPageCheck::same_page(ZOT_InputStorage* source, ZOT_InputStorage* copy, uint32_t page,
                                  uint32_t orientation) {
  ZOT_Manager* m = manager();
  ZOT_TIFFInfo a(m);
  ZOT_TIFFInfo b(m);
  // Pages are counted from the file header.
  if (!source->to_begin() || !a.load(source, page)) return false;
  if (!copy->to_begin() || !b.load(copy, page)) {
    if (m->ok()) ZOT_REPORT(m, ZOT_StatusCode::error_corrupt_data, kNoPage);
    return false;
  }

  ZOT_TIFFAttributes expected(m);
  if (!expected_attributes(expected, a, b, orientation)) return false;
  if (expected != static_cast<const ZOT_TIFFAttributes&>(b)) {
    ZOT_REPORT(m, ZOT_StatusCode::error_corrupt_data, kAttributes);
    return false;
  }
  // The directories themselves: what loading repaired or defaulted is alike in both attributes, but the
  // copy must not say it where the source does not.
  ZOT_TIFFPageTags tags(m);
  if (!tags.load(a)) return false;
  if (b.directory() == nullptr ||
      !tags.matches(*b.directory(), copy, b.endian(), orientation, b.fill_order)) {
    if (m->ok()) ZOT_REPORT(m, ZOT_StatusCode::error_corrupt_data, kTags);
    return false;
  }
  if (!same_places(a, b)) {
    ZOT_REPORT(m, ZOT_StatusCode::error_corrupt_data, kPlaces);
    return false;
  }

  ZOT_Vector<ZOT_Engine*> x = ZOT_ReadTIFFCode(m).stored_engine(source, &a);
  ZOT_Vector<ZOT_Engine*> y = ZOT_ReadTIFFCode(m).stored_engine(copy, &b);
  bool same = !x.empty() && x.size() == y.size();
  std::size_t k = 0;
  for (; same && k < x.size(); ++k) same = same_output(x[k], y[k]) && m->ok();
  // Engines not read are released unread.
  for (std::size_t i = same ? x.size() : k; i < x.size(); ++i) x[i]->release();
  for (std::size_t i = same ? y.size() : k; i < y.size(); ++i) y[i]->release();
  if (!same && m->ok()) ZOT_REPORT(m, ZOT_StatusCode::error_corrupt_data, kStrips);
  return same;
}

}  // namespace zot
