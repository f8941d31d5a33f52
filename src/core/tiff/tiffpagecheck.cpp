// Comparing a saved page with its source, tag by tag and strip by strip.
#include "core/tiff/tiffpagecheck.h"

#include <algorithm>
#include <cstring>

#include <framework/zot_vector>

#include "core/tiff/oldjpegreadings.h"
#include "core/tiff/readtiff.h"
#include "core/tiff/readtiffcode.h"
#include "core/tiff/tiffcameraprofile.h"
#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffstrip.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/container/map.h"
#include "framework/engine/engine.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"
#include "lib/qvtiff/imagefiledirectory.h"
#include "lib/qvtiff/tag.h"

namespace zot {

namespace {

const char* const kNoPage = "ZOT_TIFFPageCheck::same_page() - the copy lacks the page.";
const char* const kPageCount =
    "ZOT_TIFFPageCheck::same_page_count() - the copy holds another number of pages than the source.";
const char* const kAttributes = "ZOT_TIFFPageCheck::same_page() - the copy's page attributes differ.";
const char* const kTags = "ZOT_TIFFPageCheck::same_page() - a tag of the copy differs or is missing.";
const char* const kStrips = "ZOT_TIFFPageCheck::same_page() - a strip of the copy differs.";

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

// Whether the `n` bytes at `at` of the file are zero bytes.
bool zero_bytes(ZOT_InputStorage* file, uint64_t at, uint64_t n) {
  uint8_t bytes[256];
  while (n != 0) {
    const int64_t part = static_cast<int64_t>(std::min<uint64_t>(n, sizeof bytes));
    if (at > INT64_MAX || file->read_at(static_cast<int64_t>(at), bytes, part) != part ||
        std::any_of(bytes, bytes + part, [](uint8_t b) { return b != 0; }))
      return false;
    at += static_cast<uint64_t>(part);
    n -= static_cast<uint64_t>(part);
  }
  return true;
}

// Whether reading `way` of the two pages (measured) decodes the same bytes the same way: its head as long
// in both, its strips read apart or through alike, and each strip as long, or, where the strips are read
// apart, longer in one by zero bytes only (padding after the strip's data, which the decode of a strip
// read apart takes for none: a strip of count 0 takes in the zero bytes after it as far as the next place
// of its file, and the copy's places lie otherwise). The bytes both hold are same_old_jpeg_data's.
bool same_reading(ZOT_Manager* m, const ZOT_TIFFInfo& a, ZOT_InputStorage* a_file, const ZOT_TIFFInfo& b,
                  ZOT_InputStorage* b_file, ZOT_OldJPEGWay way) {
  ZOT_OldJPEGReading x(m), y(m);
  if (!tiff_old_jpeg_reading(a, way, x) || !tiff_old_jpeg_reading(b, way, y) ||
      x.head_count != y.head_count || x.strips_apart != y.strips_apart || x.strip_rows != y.strip_rows ||
      x.counts.size() != y.counts.size())
    return false;
  for (std::size_t k = 0; k < x.counts.size(); ++k) {
    const unsigned int c = x.counts[k], d = y.counts[k];
    if (c == d) continue;
    if (!x.strips_apart || c == 0 || d == 0) return false;
    if (!(c > d ? zero_bytes(a_file, uint64_t{x.offsets[k]} + d, c - d)
                : zero_bytes(b_file, uint64_t{y.offsets[k]} + c, d - c)))
      return false;
  }
  return true;
}

// Whether the two pages' ways are the same readings in the same order, each decoding the same bytes the
// same way in both, and a decode not settled by a quiet one held alike: the settling, which depends on
// nothing else, then takes the same reading of both with no decode.
bool same_ways(ZOT_Manager* m, const ZOT_TIFFInfo& a, ZOT_InputStorage* a_file, const ZOT_TIFFInfo& b,
               ZOT_InputStorage* b_file) {
  ZOT_OldJPEGWays x, y;
  if (!tiff_old_jpeg_ways(a, a_file, &x) || !tiff_old_jpeg_ways(b, b_file, &y) || x.count != y.count)
    return false;
  for (uint32_t i = 0; i < x.count; ++i) {
    if (x.way[i].kind != y.way[i].kind || x.way[i].reversed != y.way[i].reversed ||
        !same_reading(m, a, a_file, b, b_file, x.way[i]))
      return false;
  }
  // A page of one way holds its decode to its bytes where its strips are read apart with one of count 0
  // among them: a copy stating those counts would be read without that hold.
  const std::size_t strips = a.old_jpeg_pieces().offsets.size();
  return x.count != 1 || tiff_old_jpeg_count_0_among(a, strips) == tiff_old_jpeg_count_0_among(b, strips);
}

// Whether the copy's page reads as its source's, each settled as the reader settles it (decoding where
// its tags allow more than one reading): a picture told in both or in neither, the same reading over the
// same bytes, held alike, and the same answer.
bool same_settled_reading(ZOT_Manager* m, const ZOT_TIFFInfo& a, ZOT_InputStorage* a_file,
                          const ZOT_TIFFInfo& b, ZOT_InputStorage* b_file) {
  ZOT_ReadTIFF reader(m);
  ZOT_ReadTIFF::OldJPEGRead x, y;
  bool a_decodes = false, b_decodes = false;
  if (!reader.old_jpeg_read(a_file, &a, &x, &a_decodes) || !reader.old_jpeg_read(b_file, &b, &y, &b_decodes))
    return false;
  // Whole-stream strips are decoded each by itself, from the same bytes in both.
  if (x.whole_streams || y.whole_streams) return x.whole_streams == y.whole_streams;
  if (x.settled.readable != y.settled.readable) return false;
  if (!x.settled.readable) return true;
  // The bytes are compared in the bit order each page's reading takes them (same_old_jpeg_data): a copy
  // holds the strips a reversed way read turned round, read as stored.
  return x.settled.way.kind == y.settled.way.kind && a_decodes == b_decodes &&
         same_reading(m, a, a_file, b, b_file, x.settled.way);
}

// Whether an old-style JPEG page of the copy settles to its source's reading over the same bytes: its
// first strip before its stream or not alike, then, where both allow the same readings over the same
// bytes (same_ways), with no decode; elsewhere (a gap between two blocks closes in a copy, say) both pages
// are settled as the reader settles them (same_settled_reading), which a normal page's save never pays.
bool same_reading_layout(ZOT_Manager* m, const ZOT_TIFFInfo& a, ZOT_InputStorage* a_file,
                         const ZOT_TIFFInfo& b, ZOT_InputStorage* b_file) {
  if (tiff_old_jpeg_strip_before_stream(a) != tiff_old_jpeg_strip_before_stream(b)) return false;
  // A page whose strip's end cannot be told from its bytes (tiffinfo.h's ZOT_OldJPEGPieces::pad_unclear)
  // is not read: nor may its copy be.
  const ZOT_OldJPEGPieces &x = a.old_jpeg_pieces(), &y = b.old_jpeg_pieces();
  if (x.pad_unclear || y.pad_unclear) return x.pad_unclear == y.pad_unclear;
  return same_ways(m, a, a_file, b, b_file) || (m->ok() && same_settled_reading(m, a, a_file, b, b_file));
}

// An old-style JPEG page's data in the two files as the save copies it: as many pieces (its stream, the
// strips it reads), each as long as reading takes it in its own file; lying in the copy as in the source
// (the pieces of one block of the source at the same distances from one another in the copy); and each
// block the same bytes. Comparing the pieces' bytes alone would pass a copy whose pieces no longer lie
// as they did (a strip moved out of the stream it lies in), which reads otherwise.
bool same_old_jpeg_data(ZOT_Manager* m, ZOT_StripSet* x, const ZOT_OldJPEGPieces& a, ZOT_StripSet* y,
                        const ZOT_OldJPEGPieces& b) {
  const uint32_t count = tiff_old_jpeg_piece_count(a);
  ZOT_OldJPEGBlocks blocks(m);
  ZOT_Vector<uint64_t> copy_at(m);
  constexpr uint64_t unset = UINT64_MAX;
  if (count != tiff_old_jpeg_piece_count(b) || !tiff_old_jpeg_blocks(a, blocks) ||
      !copy_at.assign(blocks.offsets.size(), unset))
    return false;
  for (uint32_t k = 0; k < count; ++k) {
    uint64_t from = 0, length = 0, copy_from = 0, copy_length = 0;
    if (!tiff_old_jpeg_piece(a, k, &from, &length) || !tiff_old_jpeg_piece(b, k, &copy_from, &copy_length) ||
        length != copy_length)
      return false;
    const uint32_t block = blocks.block_of[k];
    if (block == ZOT_OldJPEGBlocks::kNone) continue;
    const uint64_t into = from - blocks.offsets[block];
    if (copy_from < into || (copy_at[block] != unset && copy_at[block] != copy_from - into)) return false;
    copy_at[block] = copy_from - into;
  }
  for (std::size_t i = 0; i < blocks.offsets.size(); ++i) {
    ZOT_Engine* s = x->bytes(blocks.offsets[i], blocks.lengths[i]);
    ZOT_Engine* c = s != nullptr ? y->bytes(copy_at[i], blocks.lengths[i]) : nullptr;
    if (c == nullptr) {
      if (s != nullptr) s->release();
      return false;
    }
    if (!same_output(s, c) || !m->ok()) return false;
  }
  return true;
}

// The page's strips in the two files as the save copies them, as many and the same bytes, compared a pair
// at a time: each pair is built when it is compared and let go after.
bool same_strips(ZOT_Manager* m, ZOT_InputStorage* source, const ZOT_TIFFInfo& a, ZOT_InputStorage* copy,
                 const ZOT_TIFFInfo& b) {
  ZOT_StoredStrips* x = ZOT_StoredStrips::create(m, source, &a);
  ZOT_StoredStrips* y = x != nullptr ? ZOT_StoredStrips::create(m, copy, &b) : nullptr;
  bool same = y != nullptr && x->count() == y->count();
  if (same && a.compression == ZOT_TIFFAttributes::compression_old_jpeg) {
    same = same_old_jpeg_data(m, x, a.old_jpeg_pieces(), y, b.old_jpeg_pieces()) &&
           same_reading_layout(m, a, source, b, copy);
  } else {
    for (uint32_t k = 0; same && k < x->count(); ++k) {
      ZOT_Engine* s = x->strip(k);
      ZOT_Engine* c = s != nullptr ? y->strip(k) : nullptr;
      if (c == nullptr) {
        if (s != nullptr) s->release();
        same = false;
      } else {
        same = same_output(s, c) && m->ok();
      }
    }
  }
  if (y != nullptr) y->release();
  if (x != nullptr) x->release();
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

// What a tag must be in the copy against the source, by the check's own table (kept apart from the
// writer's, so that a tag the writer sorts wrongly shows as a difference instead of passing for right).
enum class Kind : uint8_t {
  value,    // the same type, count and values
  data,     // offsets of blocks as long as their count tag says: each block whole, the same bytes
  table,    // offsets of old-style JPEG tables: 64 quantisation bytes, or 16 code counts and their codes
  child,    // offsets of child directories, each the same directory
  chain,    // SubIFDs: child directories with the directories their next links chain on to
  profile,  // offsets of camera profiles: a header and a directory whose offsets count from the block's
            // start, so the same bytes
  placed,   // the page's strips and an old-style JPEG page's stream, compared by the caller
  absent,   // free space, the page's tile tags and pointers of a type that holds no offsets, which the
            // copy does not have
  invalid,  // a field type TIFF does not define
};

// Whether a pointer to child directories of that type holds offsets: SHORT, LONG or IFD. Any other type
// holds no offsets a reader follows, and the copy leaves the pointer out.
bool offsets_type(uint16_t type) {
  return type == QVTIFF_TYPE_SHORT || type == QVTIFF_TYPE_LONG || type == QVTIFF_TYPE_IFD;
}

// What the tag is by its number alone (and its type where the number says nothing).
Kind listed_kind(const QVTIFF_Tag& tag, bool page, bool old_jpeg_stream) {
  if (tag.type() == QVTIFF_TYPE_UNKNOWN || tag.type() > QVTIFF_TYPE_IFD) return Kind::invalid;
  switch (tag.tag_number()) {
    case 273:
      return page ? Kind::placed : Kind::data;
    case 279:
      return page ? Kind::placed : Kind::value;
    case 288:
    case 289:
      return Kind::absent;
    case 322:
    case 323:
    case 325:
      return page ? Kind::absent : Kind::value;
    case 324:
      return page ? Kind::absent : Kind::data;
    case 330:
      return Kind::chain;
    case 400:    // TIFF-FX GlobalParameters
    case 33424:  // KodakIFD
    case 34665:  // Exif
    case 34853:  // GPS
    case 40965:  // Interoperability
    case 65024:  // KDC_IFD
      return Kind::child;
    case 513:
      return page && old_jpeg_stream ? Kind::placed : Kind::data;
    case 519:
    case 520:
    case 521:
      return Kind::table;
    case 50933:  // ExtraCameraProfiles
      return Kind::profile;
    default:
      return tag.type() == QVTIFF_TYPE_IFD ? Kind::child : Kind::value;
  }
}

Kind kind_of(const QVTIFF_Tag& tag, bool page, bool old_jpeg_stream) {
  const Kind k = listed_kind(tag, page, old_jpeg_stream);
  if (k != Kind::child && k != Kind::chain) return k;
  // A pointer of no values is a value like any other.
  if (tag.count() == 0) return Kind::value;
  return offsets_type(tag.type()) ? k : Kind::absent;
}

// The tag that gives the byte counts of data offsets `number`.
uint16_t counts_of(uint16_t number) {
  return number == 273 ? 279 : number == 324 ? 325 : 514;
}

// Whether the check reads tag `number` of that kind whole, however long: it follows the places it holds,
// or it gives the lengths of data.
bool followed(Kind k, uint16_t number) {
  return k == Kind::data || k == Kind::table || k == Kind::child || k == Kind::chain || k == Kind::profile ||
         number == 279 || number == 325 || number == 514;
}

// Whether all of the tag's values were read.
bool held(const QVTIFF_Tag& tag) {
  return tag.status().succeeded() && tag.value_count() == tag.count();
}

// The tag's values as 32-bit numbers; false when not all of them were read.
bool numbers_of(const QVTIFF_Tag& tag, ZOT_Vector<unsigned int>& out) {
  return held(tag) && out.resize(tag.count()) && tag.get(out.data(), tag.count()) == tag.count();
}

// Whether the copy's offsets tag has the source's type, or LONG for SHORT (new places may need it).
bool offsets_typed_alike(const QVTIFF_Tag& source, const QVTIFF_Tag& copy) {
  return copy.type() == source.type() ||
         (source.type() == QVTIFF_TYPE_SHORT && copy.type() == QVTIFF_TYPE_LONG);
}

// Both tags' values, held in memory, alike.
bool same_values(const QVTIFF_Tag& a, const QVTIFF_Tag& b) {
  if (a.type() != b.type() || a.count() != b.count() || a.value_count() != b.value_count() ||
      a.element_size() != b.element_size())
    return false;
  const std::size_t n = std::size_t{a.value_count()} * a.element_size();
  return n == 0 || std::memcmp(a.values(), b.values(), n) == 0;
}

// A tag whose number an earlier entry of the directory has: the first one is the tag, and the copy holds
// only that one.
bool repeated(const QVTIFF_ImageFileDirectory& d, const QVTIFF_Tag& tag) {
  return d.find(tag.tag_number()) != &tag;
}

// One SHORT value, `value`.
bool one_short(const QVTIFF_Tag& tag, int32_t value) {
  unsigned short v = 0;
  return tag.type() == QVTIFF_TYPE_SHORT && tag.count() == 1 && tag.get(&v, 1) == 1 && v == value;
}

// Walks a page's directory in the source and in its copy side by side, child directories and chains
// included, comparing what every tag leads to by content.
class DirectoryCheck {
 public:
  DirectoryCheck(ZOT_Manager* m, const ZOT_TIFFInfo& source, const ZOT_TIFFInfo& copy)
      : m_(m), source_(source), copy_(copy), pairs_(m) {
    const QVTIFF_ImageFileDirectory* d = source.directory()->directory();
    old_jpeg_stream_ = source.compression == ZOT_TIFFAttributes::compression_old_jpeg && d != nullptr &&
                       d->find(513) != nullptr;
  }

  // The page's directories, the copy's Orientation being `orientation`: every tag of the source in the
  // copy as it must be, no tag the source lacks but those the save writes in place of its own, and
  // every child directory that does not chain ending with its own entries.
  bool same_page_tags(int32_t orientation) {
    const QVTIFF_ImageFileDirectory* s = source_.directory()->directory();
    const QVTIFF_ImageFileDirectory* c = copy_.directory()->directory();
    if (s == nullptr || c == nullptr) return false;
    read_followed(*source_.directory(), source_, true);
    read_followed(*copy_.directory(), copy_, true);
    for (uint32_t i = 0; i < c->used(); ++i) {
      const QVTIFF_Tag& tag = *c->tag(i);
      if (!readable(tag, copy_)) return false;
      if (written_anew(tag.tag_number(), orientation)) {
        if (!fits_anew(tag, orientation)) return false;
        continue;
      }
      const QVTIFF_Tag* own = s->find(tag.tag_number());
      if (own == nullptr) return false;
    }
    for (const uint16_t number : {266, 273, 274, 279, 513}) {
      if (written_anew(number, orientation) && c->find(number) == nullptr) return false;
    }
    for (uint32_t i = 0; i < s->used(); ++i) {
      const QVTIFF_Tag& tag = *s->tag(i);
      const Kind k = kind_of(tag, true, old_jpeg_stream_);
      if (k == Kind::invalid) return false;
      if (written_anew(tag.tag_number(), orientation) || k == Kind::placed || repeated(*s, tag)) continue;
      if (!same_tag(*s, tag, c->find(tag.tag_number()), k)) return false;
    }
    // The links of child directories met only through pointers that do not chain are written as 0.
    for (const Pair& p : pairs_) {
      if (!p.chained && p.copy_next != 0) return false;
    }
    return true;
  }

 private:
  // A source directory and its copy, compared once; `chained` once the chain after them was compared.
  struct Pair {
    uint32_t source = 0;
    uint32_t copy = 0;
    uint32_t copy_next = 0;
    bool chained = false;
  };
  // Pairs one page's check compares at most: a bound on the work a file can ask for, far above the child
  // directories a save carries.
  static constexpr std::size_t kMaxPairs = 1024;
  // Entries a child directory may have: as many as its 16-bit count says.
  static constexpr uint32_t kAnyEntries = 0xFFFF;
  // Bytes of values the check holds in memory per child directory, and the piece in which it compares
  // values and data in the two files: the check's memory does not grow with what a file holds.
  static constexpr uint64_t kPiece = 0x10000;
  // Bytes of pointers and lengths the check reads whole beyond that, over both files of one page: far
  // more than any real file needs, and a bound on what a hostile file can make the check hold. What lies
  // beyond it is not compared and fails the check.
  static constexpr uint64_t kFollowedBytes = uint64_t{128} << 20;

  // Whether the save writes tag `number` of the page anew: the strip places, an Orientation the turn
  // changed, a FillOrder the writer turned round, an old-style JPEG page's stream.
  bool written_anew(uint16_t number, int32_t orientation) const {
    switch (number) {
      case 273:
      case 279:
        return true;
      case 274:
        return orientation != static_cast<int32_t>(source_.orientation);
      case 266:
        return copy_.fill_order != source_.fill_order;
      case 513:
        return old_jpeg_stream_;
      default:
        return false;
    }
  }

  bool fits_anew(const QVTIFF_Tag& tag, int32_t orientation) const {
    switch (tag.tag_number()) {
      case 273:
      case 279:
      case 513:
        // Places in the new file: the caller compares what they lead to.
        return tag.type() == QVTIFF_TYPE_LONG;
      case 274:
        return one_short(tag, orientation);
      case 266:
        // Bits are only turned round from the order the coded strip engines reversed to the one decoders
        // read.
        return source_.fill_order == ZOT_TIFFAttributes::fill_order_lsb_first &&
               copy_.fill_order == ZOT_TIFFAttributes::fill_order_msb_first &&
               one_short(tag, ZOT_TIFFAttributes::fill_order_msb_first);
      default:
        return false;
    }
  }

  // Whether the values of `tag` of `file` are there to compare: read, or left in the file for their size
  // (out of line, wholly within the file).
  static bool readable(const QVTIFF_Tag& tag, const ZOT_TIFFInfo& file) {
    if (held(tag)) return true;
    const int64_t size = file.input_storage()->size();
    return tag.status().code == QVTIFF_Status::too_large && tag.is_out_of_line() && size >= 0 &&
           tag.value_offset() <= static_cast<uint64_t>(size) &&
           tag.byte_size() <= static_cast<uint64_t>(size) - tag.value_offset();
  }

  // The tags of `directory` of `file` (a page's own, `page`, or a child) whose places or lengths the
  // check follows, read whole where the load left them for its budget, while the page's bound allows.
  void read_followed(ZOT_TIFFImageFileDirectory& directory, const ZOT_TIFFInfo& file, bool page) {
    const QVTIFF_ImageFileDirectory* d = directory.directory();
    const auto unread = [this, page](const QVTIFF_Tag& tag) {
      return tag.status().code == QVTIFF_Status::too_large &&
             followed(kind_of(tag, page, old_jpeg_stream_), tag.tag_number());
    };
    uint64_t wanted = 0;
    for (uint32_t i = 0; i < d->used(); ++i) wanted += unread(*d->tag(i)) ? d->tag(i)->byte_size() : 0;
    if (wanted > followed_) return;
    for (uint32_t i = 0; i < d->used(); ++i) {
      const QVTIFF_Tag& tag = *d->tag(i);
      if (unread(tag) && directory.load_values(file.input_storage(), tag.tag_number()))
        followed_ -= tag.byte_size();
    }
  }

  // The child directory at `offset` of `file` into `d`: any number of entries, values held up to a piece
  // (the others compared in the files), and the tags the check follows read whole.
  bool load_child(ZOT_TIFFImageFileDirectory& d, const ZOT_TIFFInfo& file, uint32_t offset) {
    d.limit(kAnyEntries, kPiece);
    if (!d.load(file.input_storage(), offset, file.endian(), 0)) return false;
    read_followed(d, file, false);
    return true;
  }

  // Source tag `s` of directory `d` against the copy's `c` (null when the copy lacks it).
  bool same_tag(const QVTIFF_ImageFileDirectory& d, const QVTIFF_Tag& s, const QVTIFF_Tag* c, Kind k) {
    if (k == Kind::invalid) return false;
    if (k == Kind::absent) return c == nullptr;
    // A tag whose values the source does not hold is left out.
    if (!readable(s, source_)) return c == nullptr;
    if (k == Kind::child || k == Kind::chain) return same_children(s, c, k == Kind::chain);
    if (c == nullptr || !readable(*c, copy_)) return false;
    return k == Kind::value ? same_value(s, *c) : same_blocks(d, s, *c, k);
  }

  // Value tag `s` against the copy's `c`: the same type, count and values, compared in memory where both
  // are held and else in pieces of the two files (as stored, so a copy in the other byte order differs).
  bool same_value(const QVTIFF_Tag& s, const QVTIFF_Tag& c) const {
    if (held(s) && held(c)) return same_values(s, c);
    return s.type() == c.type() && s.count() == c.count() && s.is_out_of_line() && c.is_out_of_line() &&
           source_.endian() == copy_.endian() &&
           same_bytes(s.value_offset(), c.value_offset(), s.byte_size());
  }

  // What child directory pointer `s` leads to against the copy's `c`: the directories that can be read,
  // in order, each the same; none when none can be read.
  bool same_children(const QVTIFF_Tag& s, const QVTIFF_Tag* c, bool chained) {
    ZOT_Vector<unsigned int> from(m_), to(m_), found(m_);
    if (!numbers_of(s, from)) return false;
    for (const unsigned int offset : from) {
      if (readable_directory(source_, offset) && !found.push_back(offset)) return false;
    }
    if (found.empty()) return c == nullptr;
    if (c == nullptr || !offsets_typed_alike(s, *c) || !numbers_of(*c, to) || to.size() != found.size())
      return false;
    for (std::size_t k = 0; k < found.size(); ++k) {
      if (!same_directory(found[k], to[k], chained)) return false;
    }
    return true;
  }

  // Whether a directory at `offset` of a file can be read: its entry count and next link lie in the file,
  // and it has entries (one of none is no directory to readers, and a copy leaves it out).
  static bool readable_directory(const ZOT_TIFFInfo& file, uint32_t offset) {
    uint32_t next = 0;
    uint16_t entries = 0;
    return offset != 0 &&
           ZOT_TIFFImageFileDirectory::read_link(file.input_storage(), offset, file.endian(), &next,
                                                 &entries) &&
           entries != 0;
  }

  bool same_directory(uint32_t offset, uint32_t copy_offset, bool chained) {
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (pairs_[i].source != offset) continue;
      // A directory named twice is written once; met again as part of a chain, its chain is compared.
      if (pairs_[i].copy != copy_offset) return false;
      return !chained || pairs_[i].chained || same_chain(i);
    }
    if (pairs_.size() >= kMaxPairs || !pairs_.push_back({offset, copy_offset, 0, false})) return false;
    const std::size_t index = pairs_.size() - 1;
    ZOT_TIFFImageFileDirectory child(m_);
    ZOT_TIFFImageFileDirectory copy(m_);
    if (!load_child(child, source_, offset) || !load_child(copy, copy_, copy_offset)) return false;
    const QVTIFF_ImageFileDirectory* d = child.directory();
    const QVTIFF_ImageFileDirectory* c = copy.directory();
    // A directory of no entries is no directory to readers.
    if (c->used() == 0) return false;
    for (uint32_t i = 0; i < d->used(); ++i) {
      const QVTIFF_Tag& tag = *d->tag(i);
      if (repeated(*d, tag)) continue;
      if (!same_tag(*d, tag, c->find(tag.tag_number()), kind_of(tag, false, false))) return false;
    }
    // No tag the source lacks.
    for (uint32_t i = 0; i < c->used(); ++i) {
      if (!readable(*c->tag(i), copy_) || d->find(c->tag(i)->tag_number()) == nullptr) return false;
    }
    pairs_[index].copy_next = c->next_ifd_offset();
    return !chained || same_chain(index);
  }

  // The chain after pair `index`: the source's next directory, where it can be read, against the copy's;
  // else no next directory in the copy.
  bool same_chain(std::size_t index) {
    pairs_[index].chained = true;
    uint32_t next = 0;
    const uint32_t copy_next = pairs_[index].copy_next;
    if (!ZOT_TIFFImageFileDirectory::read_link(source_.input_storage(), pairs_[index].source,
                                               source_.endian(), &next) ||
        !readable_directory(source_, next))
      return copy_next == 0;
    return copy_next != 0 && same_directory(next, copy_next, true);
  }

  // What data, table or profile tag `s` of directory `d` leads to against what the copy's `c` leads
  // to: every block as long as the source declares it, all of it in the source file, the same bytes.
  bool same_blocks(const QVTIFF_ImageFileDirectory& d, const QVTIFF_Tag& s, const QVTIFF_Tag& c, Kind k) {
    ZOT_Vector<unsigned int> from(m_), to(m_);
    if (!offsets_typed_alike(s, c) || !numbers_of(s, from) || !numbers_of(c, to) || to.size() != from.size())
      return false;
    ZOT_Vector<unsigned int> counts(m_);
    if (k == Kind::data) {
      const QVTIFF_Tag* given = d.find(counts_of(s.tag_number()));
      if (given == nullptr) return s.tag_number() == 273 && same_rows(d, from, to);
      if (!numbers_of(*given, counts) || counts.size() < from.size()) return false;
    }
    for (std::size_t i = 0; i < from.size(); ++i) {
      uint64_t length = 0;
      if (k == Kind::data) {
        length = counts[i];
      } else if (!(k == Kind::table ? table_length(s.tag_number(), from[i], &length)
                                    : profile_length(from[i], &length))) {
        return false;
      }
      if (!same_bytes(from[i], to[i], length)) return false;
    }
    return true;
  }

  // Uncompressed strips of a child directory without StripByteCounts: each as long as its rows.
  bool same_rows(const QVTIFF_ImageFileDirectory& d, const ZOT_Vector<unsigned int>& from,
                 const ZOT_Vector<unsigned int>& to) {
    const auto first = [&d](uint16_t number, uint32_t absent) {
      const QVTIFF_Tag* t = d.find(number);
      unsigned int v = absent;
      return t != nullptr && t->value_count() != 0 && t->get(&v, 1) == 1 ? v : absent;
    };
    if (first(259, 1) != 1) return false;
    const uint64_t height = first(257, 0);
    const uint64_t rows = std::min<uint64_t>(first(278, UINT32_MAX), height);
    const uint64_t samples = first(284, 1) == 2 ? 1 : first(277, 1);
    const uint64_t row_bytes = (uint64_t{first(256, 0)} * first(258, 1) * samples + 7) / 8;
    for (std::size_t i = 0; i < from.size(); ++i) {
      if (!same_bytes(from[i], to[i], row_bytes * rows)) return false;
    }
    return true;
  }

  // 64 bytes of quantisation values; or 16 code counts and as many codes.
  bool table_length(uint16_t number, uint32_t offset, uint64_t* length) const {
    *length = 64;
    if (number == 519) return true;
    uint8_t counts[16];
    if (source_.input_storage()->read_at(offset, counts, 16) != 16) return false;
    *length = 16;
    for (const uint8_t n : counts) *length += n;
    return true;
  }

  // A camera profile's length, as the save takes it.
  bool profile_length(uint32_t offset, uint64_t* length) const {
    *length = tiff_camera_profile_length(source_.input_storage(), offset);
    return *length != 0;
  }

  // `length` bytes at `offset` of the source, all of them in the file, against the copy's at
  // `copy_offset`, a piece at a time.
  bool same_bytes(uint64_t offset, uint64_t copy_offset, uint64_t length) const {
    if (length == 0) return true;
    const int64_t size = source_.input_storage()->size();
    if (size < 0 || offset > static_cast<uint64_t>(size) || length > static_cast<uint64_t>(size) - offset)
      return false;
    const uint64_t piece = std::min(length, kPiece);
    auto* a = static_cast<uint8_t*>(m_->allocate(2 * piece));
    if (a == nullptr) return false;
    uint8_t* b = a + piece;
    bool same = true;
    for (uint64_t done = 0; same && done < length;) {
      const auto n = static_cast<int64_t>(std::min(length - done, piece));
      same = source_.input_storage()->read_at(static_cast<int64_t>(offset + done), a, n) == n &&
             copy_.input_storage()->read_at(static_cast<int64_t>(copy_offset + done), b, n) == n &&
             std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
      done += static_cast<uint64_t>(n);
    }
    m_->deallocate(a);
    return same;
  }

  ZOT_Manager* m_;
  const ZOT_TIFFInfo& source_;
  const ZOT_TIFFInfo& copy_;
  ZOT_Vector<Pair> pairs_;
  bool old_jpeg_stream_ = false;
  uint64_t followed_ = kFollowedBytes;
};

// The pages of a file's chain from its first page, at most the cap, and whether the chain goes on past
// it; false when the first page does not load.
bool chain_pages(ZOT_Manager* m, ZOT_InputStorage* file, uint32_t* pages, bool* beyond) {
  ZOT_TIFFInfo info(m);
  const bool loaded = file->to_begin() && info.load(file, 0u);
  *pages = loaded ? info.total_pages() : 0;
  *beyond = info.pages_beyond_count();
  file->to_begin();
  return loaded;
}

}  // namespace

bool ZOT_TIFFPageCheck::same_page_count(ZOT_InputStorage* source, ZOT_InputStorage* copy, uint32_t* pages) {
  ZOT_Manager* m = manager();
  bool source_beyond = false, copy_beyond = false;
  uint32_t copy_pages = 0;
  *pages = 0;
  if (!chain_pages(m, source, pages, &source_beyond)) return false;
  const bool copy_loaded = chain_pages(m, copy, &copy_pages, &copy_beyond);
  if (copy_loaded && copy_pages == *pages && copy_beyond == source_beyond) return true;
  if (m->ok()) ZOT_REPORT(m, ZOT_StatusCode::error_corrupt_data, kPageCount);
  return false;
}

bool ZOT_TIFFPageCheck::same_page(ZOT_InputStorage* source, ZOT_InputStorage* copy, uint32_t page,
                                  uint32_t orientation) {
  ZOT_Manager* m = manager();
  ZOT_TIFFInfo a(m);
  ZOT_TIFFInfo b(m);
  a.share_file_places(&source_places_);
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
  if (a.directory() == nullptr || b.directory() == nullptr ||
      !DirectoryCheck(m, a, b).same_page_tags(static_cast<int32_t>(orientation))) {
    if (m->ok()) ZOT_REPORT(m, ZOT_StatusCode::error_corrupt_data, kTags);
    return false;
  }
  const bool same = same_strips(m, source, a, copy, b);
  if (!same && m->ok()) ZOT_REPORT(m, ZOT_StatusCode::error_corrupt_data, kStrips);
  return same;
}

}  // namespace zot
