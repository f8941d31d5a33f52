// Keeping a page's tags through a save.
#include "core/tiff/tiffpagetags.h"

#include <algorithm>
#include <cstring>

#include <framework/zot_vector>

#include "core/tiff/copiedranges.h"
#include "core/tiff/tiffcameraprofile.h"
#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tifftagvaluesetter.h"
#include "core/tiff/writetiffstorage.h"
#include "framework/io/inputstorage.h"
#include "framework/io/outputstorage.h"
#include "framework/manager/manager.h"
#include "lib/qvtiff/imagefiledirectory.h"
#include "lib/qvtiff/rawentry.h"
#include "lib/qvtiff/tag.h"
#include "lib/qvtiff/tagfactory.h"

namespace zot {

namespace {

// The field types a pointer to child directories may have: SHORT and LONG offsets, or IFD. Of any other
// type the values are no offsets a reader takes (bytes of one, text, fractions).
bool offset_type(uint16_t type) {
  return type == QVTIFF_TYPE_SHORT || type == QVTIFF_TYPE_LONG || type == QVTIFF_TYPE_IFD;
}

// Child directories: SubIFDs, Exif, GPS, Exif interoperability, TIFF-FX global parameters, Kodak's
// private directories (KodakIFD, KDC_IFD), and any tag of the IFD type.
bool is_directory_tag(const QVTIFF_Tag& tag) {
  return qvtiff_is_directory_tag(tag.tag_number(), tag.type());
}

// SubIFDs may be chained: each one's next link leads to another child image. Other child directories
// (Exif, GPS and the like) end with their own entries; a link there is not followed.
bool chains(const QVTIFF_Tag& tag) {
  return tag.tag_number() == 330;
}

// The byte-count tag of a data-offset tag, or 0.
uint16_t count_tag_of(uint16_t offsets) {
  switch (offsets) {
    case 273:
      return 279;
    case 324:
      return 325;
    case 513:
      return 514;
    default:
      return 0;
  }
}

// A tag that gives the lengths of a data tag's blocks.
bool is_count_tag(uint16_t number) {
  return number == 279 || number == 325 || number == 514;
}

// Child directories one page may carry, counted over every level and chain: enough for any real pyramid
// of reduced images, and a bound on the work a hostile file can ask for.
constexpr uint32_t kMaxChildDirectories = 256;
constexpr uint64_t kCopyBytes = 0x10000;
// DNG's ExtraCameraProfiles: offsets of camera profiles, each a block of its own header and directory.
constexpr uint16_t kCameraProfiles = 50933;
// The out-of-line values the save holds of one tag, and of one child directory in all; larger values
// stay in the source and are copied in pieces, so that a save's memory does not grow with them.
constexpr uint64_t kHeldValueBytes = kCopyBytes;
// Entries a child directory may have: as many as its 16-bit count can say.
constexpr uint32_t kAnyEntries = 0xFFFF;
// The values of pointers and lengths a save reads whole beyond what a directory holds, over the page's
// own directory and over all the child directories of one walk: far more than any real file needs, and a
// bound on what a hostile file of many long directories can make a save hold.
constexpr uint64_t kFollowedBytes = uint64_t{64} << 20;

const char* const kUnknownType = "ZOT_TIFFPageTags - a tag of a field type the save does not know.";
const char* const kNoLengths = "ZOT_TIFFPageTags - data a tag points to has no lengths it can be copied by.";
const char* const kLoop = "ZOT_TIFFPageTags::copy_directory() - a child directory leads back into itself.";
const char* const kEmptied =
    "ZOT_TIFFPageTags::copy_directory() - a child directory holds nothing the save can carry.";
const char* const kTooMany = "ZOT_TIFFPageTags::copy_directory() - too many child directories.";
const char* const kPastEnd =
    "ZOT_TIFFPageTags::carry() - data a tag points to runs past the end of the file.";
const char* const kNoProfile =
    "ZOT_TIFFPageTags::carry() - a camera profile a tag points to cannot be read whole.";
const char* const kTooManyPlaces =
    "ZOT_TIFFPageTags - tags hold more places in the file or lengths than the save reads for one page.";

template <class V>
QVTIFF_Tag* copy_as(QVTIFF_TagFactory& factory, const QVTIFF_Tag& tag) {
  QVTIFF_Tag* c = factory.create(tag.tag_number(), tag.type());
  if (c == nullptr) return nullptr;
  if (tag.referred()) {
    c->refer(tag.count(), tag.value_offset());
    return c;
  }
  const uint32_t n = tag.value_count();
  if (n != 0 && c->set(static_cast<const V*>(tag.values()), n) != n) {
    c->release();
    return nullptr;
  }
  return c;
}

// The tag's 32-bit values (offsets), or an empty vector.
bool values_of(const QVTIFF_Tag& tag, ZOT_Vector<unsigned int>& out) {
  if (!out.resize(tag.value_count())) return false;
  return tag.get(out.data(), tag.value_count()) == tag.value_count();
}

}  // namespace

// What a tag is, and so how a save carries it, in the page's own directory and in child directories
// alike. The read-back check keeps a table of its own.
enum class ZOT_TIFFPageTags::Role : uint8_t {
  value,      // its values, as they are
  data,       // offsets of blocks of the file, as long as its count tag says
  table,      // offsets of old-style JPEG tables, as long as their contents say
  directory,  // offsets of child directories
  profile,    // offsets of blocks holding a header and a directory whose offsets count from the block's
              // start (camera profiles): each block copied whole, so its own offsets hold in the copy
  rebuilt,    // written anew by the writer: a page's strips, an old-style JPEG page's stream
  dropped,    // places the new file does not have: free space; tiles of a page (pages are never tiled)
  unknown,    // a field type the save does not know: how long its values are, and where, is unknown
};

ZOT_TIFFPageTags::Role ZOT_TIFFPageTags::role(const QVTIFF_Tag& tag, bool page) const {
  if (tag.type() == QVTIFF_TYPE_UNKNOWN) return Role::unknown;
  const uint16_t number = tag.tag_number();
  switch (number) {
    case 288:
    case 289:
      return Role::dropped;
    case 519:
    case 520:
    case 521:
      return Role::table;
    case kCameraProfiles:
      return Role::profile;
    default:
      break;
  }
  if (is_directory_tag(tag)) return Role::directory;
  if (!page) return count_tag_of(number) != 0 ? Role::data : Role::value;
  switch (number) {
    case 273:
    case 279:
      return Role::rebuilt;
    case 513:
      return old_jpeg_stream_ ? Role::rebuilt : Role::data;
    case 322:
    case 323:
    case 324:
    case 325:
      return Role::dropped;
    default:
      return Role::value;
  }
}

bool ZOT_TIFFPageTags::leads_elsewhere(Role role) {
  return role == Role::data || role == Role::table || role == Role::directory || role == Role::profile;
}

bool ZOT_TIFFPageTags::refused(const QVTIFF_Tag& tag, Role role) const {
  if (role == Role::unknown) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, kUnknownType);
    return true;
  }
  const bool followed = leads_elsewhere(role) || is_count_tag(tag.tag_number());
  if (!followed || tag.status().code != QVTIFF_Status::too_large) return false;
  ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, kTooManyPlaces);
  return true;
}

QVTIFF_Tag* copy_tiff_tag(ZOT_TIFFImageFileDirectory& to, const QVTIFF_Tag& tag) {
  if (to.directory() == nullptr) return nullptr;
  QVTIFF_TagFactory factory(&to.directory()->allocator());
  switch (tag.type()) {
    case QVTIFF_TYPE_SHORT:
    case QVTIFF_TYPE_SSHORT:
      return copy_as<unsigned short>(factory, tag);
    case QVTIFF_TYPE_LONG:
    case QVTIFF_TYPE_SLONG:
    case QVTIFF_TYPE_FLOAT:
    case QVTIFF_TYPE_IFD:
      return copy_as<unsigned int>(factory, tag);
    case QVTIFF_TYPE_RATIONAL:
      return copy_as<QVTIFF_Rational_T<unsigned int>>(factory, tag);
    case QVTIFF_TYPE_SRATIONAL:
      return copy_as<QVTIFF_Rational_T<int>>(factory, tag);
    case QVTIFF_TYPE_DOUBLE:
      return copy_as<double>(factory, tag);
    default:
      return copy_as<unsigned char>(factory, tag);
  }
}

ZOT_TIFFPageTags::~ZOT_TIFFPageTags() {
  if (tags_ != nullptr) tags_->release();
}

bool ZOT_TIFFPageTags::make_tags() {
  tags_ = ZOT_TIFFImageFileDirectory::create(manager());
  if (tags_ != nullptr && tags_->directory() != nullptr) return true;
  if (tags_ != nullptr) {
    tags_->release();
    tags_ = nullptr;
    ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFPageTags::make_tags()");
  }
  return false;
}

bool ZOT_TIFFPageTags::load(const ZOT_TIFFInfo& info) {
  if (tags_ != nullptr) {
    tags_->release();
    tags_ = nullptr;
  }
  orientation_ = info.orientation;
  fill_order_ = info.fill_order;
  ZOT_TIFFImageFileDirectory* from = info.directory();
  old_jpeg_stream_ = info.compression == ZOT_TIFFAttributes::compression_old_jpeg && from != nullptr &&
                     from->directory() != nullptr && from->directory()->find(513) != nullptr;
  if (from == nullptr || from->directory() == nullptr) return true;
  if (!make_tags()) return false;
  source_ = info.input_storage();
  endian_ = info.endian();
  uint64_t followed = kFollowedBytes;
  read_followed(*from, true, followed);
  const QVTIFF_ImageFileDirectory* d = from->directory();
  // The vector reports a failure to grow.
  value_sources_.clear();
  if (!value_sources_.reserve(d->used())) return false;
  for (uint32_t i = 0; i < d->used(); ++i) {
    // The strip places are written anew from the strips: their values (as many as a page may list, far
    // beyond the strips it reads) are not held, only where they lie.
    const QVTIFF_Tag& tag = *d->tag(i);
    QVTIFF_Tag* c = role(tag, true) == Role::rebuilt && tag.is_out_of_line() ? place_of(*tags_, tag)
                                                                             : copy_tag(*tags_, tag);
    if (c == nullptr || !tags_->directory()->add(c)) {
      if (c != nullptr) c->release();
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFPageTags::load()");
      return false;
    }
    // Reserved above: this never allocates.
    if (!value_sources_.push_back(d->tag(i)->is_out_of_line() ? d->tag(i)->value_offset() : 0)) return false;
    // The copy holds only the values that could be read, and says why it lacks the others.
    const QVTIFF_Status& status = d->tag(i)->status();
    if (!c->referred() && d->tag(i)->value_count() != d->tag(i)->count())
      c->status().code = status.succeeded() ? QVTIFF_Status::not_available : status.code;
  }
  return true;
}

bool ZOT_TIFFPageTags::assign(const ZOT_TIFFPageTags& other) {
  if (&other == this) return true;
  if (tags_ != nullptr) {
    tags_->release();
    tags_ = nullptr;
  }
  source_ = other.source_;
  endian_ = other.endian_;
  orientation_ = other.orientation_;
  fill_order_ = other.fill_order_;
  old_jpeg_stream_ = other.old_jpeg_stream_;
  if (other.tags_ == nullptr) return true;
  if (!make_tags()) return false;
  // The vector reports a failure to grow.
  if (!value_sources_.assign(other.value_sources_.begin(), other.value_sources_.end())) return false;
  const QVTIFF_ImageFileDirectory* d = other.tags_->directory();
  for (uint32_t i = 0; i < d->used(); ++i) {
    QVTIFF_Tag* c = copy_tiff_tag(*tags_, *d->tag(i));
    if (c == nullptr || !tags_->directory()->add(c)) {
      if (c != nullptr) c->release();
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFPageTags::assign()");
      return false;
    }
    c->status().code = d->tag(i)->status().code;
  }
  return true;
}

namespace {

// Whether offsets `moved`, new places of what SHORT offsets led to, need LONG to be written.
bool widened(const QVTIFF_Tag& tag, const ZOT_Vector<unsigned int>& moved) {
  if (tag.type() != QVTIFF_TYPE_SHORT) return false;
  return std::any_of(moved.begin(), moved.end(), [](unsigned int v) { return v > 0xFFFF; });
}

// A new LONG tag for directory `to`.
QVTIFF_Tag* long_tag(ZOT_TIFFImageFileDirectory& to, uint16_t number) {
  QVTIFF_TagFactory factory(&to.directory()->allocator());
  return factory.create(number, QVTIFF_TYPE_LONG);
}

// The first value of tag `number` of `d`, or `absent` when it has none.
uint64_t first_number(const QVTIFF_ImageFileDirectory& d, uint16_t number, uint64_t absent) {
  const QVTIFF_Tag* tag = d.find(number);
  unsigned int v = 0;
  return tag != nullptr && tag->value_count() != 0 && tag->get(&v, 1) == 1 ? v : absent;
}

// The length of every strip of an uncompressed image of directory `d` that gives none (no
// StripByteCounts): its rows per strip of whole rows, at most the image's, as a reader works it out.
// UINT64_MAX where that does not fit 64 bits (the copy stops at the end of the file anyway).
uint64_t uncompressed_strip_bytes(const QVTIFF_ImageFileDirectory& d) {
  const uint64_t width = first_number(d, 256, 0), length = first_number(d, 257, 0);
  const uint64_t bits = first_number(d, 258, 1), rows_per_strip = first_number(d, 278, UINT32_MAX);
  const uint64_t samples = first_number(d, 284, 1) == 2 ? 1 : first_number(d, 277, 1);
  uint64_t row_bits = 0, bytes = 0;
  if (__builtin_mul_overflow(width, bits, &row_bits) ||
      __builtin_mul_overflow(row_bits, samples, &row_bits) ||
      __builtin_mul_overflow((row_bits + 7) / 8, std::min(rows_per_strip, length), &bytes)) {
    return UINT64_MAX;
  }
  return bytes;
}

}  // namespace

bool ZOT_TIFFPageTags::readable_directory(uint32_t offset) const {
  uint32_t next = 0;
  uint16_t entries = 0;
  return source_ != nullptr && offset != 0 &&
         ZOT_TIFFImageFileDirectory::read_link(source_, offset, endian_, &next, &entries) && entries != 0;
}

bool ZOT_TIFFPageTags::referable(const QVTIFF_Tag& tag) const {
  if (tag.referred()) return true;
  if (role(tag, false) != Role::value || is_count_tag(tag.tag_number()) || !tag.is_out_of_line())
    return false;
  const bool held = tag.status().succeeded() && tag.value_count() == tag.count();
  const bool unread = tag.status().code == QVTIFF_Status::too_large;
  if (!(held && tag.byte_size() > kHeldValueBytes) && !unread) return false;
  return source_ != nullptr && within_source(tag.value_offset(), tag.byte_size());
}

QVTIFF_Tag* ZOT_TIFFPageTags::copy_tag(ZOT_TIFFImageFileDirectory& to, const QVTIFF_Tag& tag) const {
  if (tag.referred() || !referable(tag)) return copy_tiff_tag(to, tag);
  return place_of(to, tag);
}

QVTIFF_Tag* ZOT_TIFFPageTags::place_of(ZOT_TIFFImageFileDirectory& to, const QVTIFF_Tag& tag) {
  if (to.directory() == nullptr) return nullptr;
  QVTIFF_TagFactory factory(&to.directory()->allocator());
  QVTIFF_Tag* c = factory.create(tag.tag_number(), tag.type());
  if (c != nullptr) c->refer(tag.count(), tag.value_offset());
  return c;
}

bool ZOT_TIFFPageTags::shared_value(const QVTIFF_Tag& tag, Role role) {
  return role == Role::value && !is_count_tag(tag.tag_number()) && tag.is_out_of_line() && !tag.referred() &&
         tag.status().succeeded() && tag.value_count() == tag.count();
}

void ZOT_TIFFPageTags::refer_copied(QVTIFF_Tag& copy, const QVTIFF_Tag& tag, uint32_t from,
                                    const ZOT_CopiedRanges& copied) const {
  if (from != 0 && copied.find(source_, from, tag.byte_size()) != 0) copy.refer(tag.count(), from);
}

bool ZOT_TIFFPageTags::enter_copied(const QVTIFF_ImageFileDirectory& d, bool page,
                                    const QVTIFF_ImageFileDirectory& written,
                                    ZOT_CopiedRanges& copied) const {
  for (uint32_t i = 0; i < d.used(); ++i) {
    const QVTIFF_Tag& tag = *d.tag(i);
    if (!shared_value(tag, role(tag, page))) continue;
    const uint32_t from = page ? value_sources_[i] : tag.value_offset();
    const QVTIFF_Tag* w = written.find(tag.tag_number());
    // Only values the save wrote as they are: the same type and values (the byte order is the source's).
    if (from == 0 || w == nullptr || w->referred() || w->type() != tag.type() || w->count() != tag.count() ||
        w->value_count() != tag.value_count() ||
        std::memcmp(w->values(), tag.values(), static_cast<std::size_t>(tag.byte_size())) != 0)
      continue;
    if (!copied.add(source_, from, tag.byte_size(), w->value_offset())) return false;
  }
  return true;
}

bool ZOT_TIFFPageTags::load_child(ZOT_TIFFImageFileDirectory& child, uint32_t offset, Walk& walk) const {
  child.limit(kAnyEntries, kHeldValueBytes);
  if (!child.load(source_, offset, endian_, 0)) return false;
  read_followed(child, false, walk.followed);
  return true;
}

void ZOT_TIFFPageTags::read_followed(ZOT_TIFFImageFileDirectory& directory, bool page,
                                     uint64_t& budget) const {
  const QVTIFF_ImageFileDirectory* d = directory.directory();
  const auto unread = [this, page](const QVTIFF_Tag& tag) {
    return tag.status().code == QVTIFF_Status::too_large &&
           (leads_elsewhere(role(tag, page)) || is_count_tag(tag.tag_number()));
  };
  uint64_t wanted = 0;
  for (uint32_t i = 0; i < d->used(); ++i) wanted += unread(*d->tag(i)) ? d->tag(i)->byte_size() : 0;
  // Beyond the budget nothing is read: the first pointer left unread refuses the save, and lengths left
  // unread cannot be told.
  if (wanted > budget) return;
  for (uint32_t i = 0; i < d->used(); ++i) {
    const QVTIFF_Tag& tag = *d->tag(i);
    if (unread(tag) && directory.load_values(source_, tag.tag_number())) budget -= tag.byte_size();
  }
}

bool ZOT_TIFFPageTags::kept(const QVTIFF_Tag& tag) const {
  if (referable(tag)) return true;
  if (!tag.status().succeeded() || tag.value_count() != tag.count()) return false;
  // A pointer of no values leads nowhere and stays the value it is.
  if (!is_directory_tag(tag) || tag.count() == 0) return true;
  if (!offset_type(tag.type())) return false;
  ZOT_Vector<unsigned int> offsets(manager());
  if (!values_of(tag, offsets)) return false;
  return std::any_of(offsets.begin(), offsets.end(),
                     [this](unsigned int offset) { return readable_directory(offset); });
}

bool ZOT_TIFFPageTags::keep_readable(ZOT_Vector<unsigned int>& offsets) const {
  std::size_t kept_offsets = 0;
  for (const unsigned int offset : offsets) {
    if (readable_directory(offset)) offsets[kept_offsets++] = offset;
  }
  if (kept_offsets == offsets.size()) return true;
  ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute,
             "ZOT_TIFFPageTags - a child directory that cannot be read is not saved; the others are.");
  return offsets.resize(kept_offsets);
}

QVTIFF_Tag* ZOT_TIFFPageTags::page_pointer(ZOT_TIFFImageFileDirectory& out, const QVTIFF_Tag& tag,
                                           Role role) const {
  ZOT_Vector<unsigned int> offsets(manager());
  if (!values_of(tag, offsets) || (role == Role::directory && !keep_readable(offsets))) return nullptr;
  QVTIFF_TagFactory factory(&out.directory()->allocator());
  const uint16_t type = tag.type() == QVTIFF_TYPE_SHORT ? uint16_t{QVTIFF_TYPE_LONG} : tag.type();
  QVTIFF_Tag* c = factory.create(tag.tag_number(), type);
  const auto n = static_cast<uint32_t>(offsets.size());
  if (c != nullptr && n != 0 && c->set(offsets.data(), n) != n) {
    c->release();
    return nullptr;
  }
  return c;
}

bool ZOT_TIFFPageTags::within_source(uint64_t offset, uint64_t length) const {
  const int64_t size = source_->size();
  return size >= 0 && offset <= static_cast<uint64_t>(size) && length <= static_cast<uint64_t>(size) - offset;
}

uint64_t ZOT_TIFFPageTags::profile_bytes(uint32_t offset) const {
  return tiff_camera_profile_length(source_, offset);
}

bool ZOT_TIFFPageTags::replaced(uint16_t number, int32_t orientation, int32_t fill_order) const {
  switch (number) {
    case 273:
    case 279:
      return true;
    case 274:
      return orientation != orientation_;
    case 266:
      return fill_order != fill_order_;
    case 513:
      return old_jpeg_stream_;
    default:
      return false;
  }
}

bool ZOT_TIFFPageTags::store(ZOT_TIFFImageFileDirectory& out, const ZOT_TIFFAttributes& page,
                             const ZOT_CopiedRanges* copied) const {
  const char* text = "ZOT_TIFFPageTags::store()";
  QVTIFF_ImageFileDirectory* o = out.directory();
  if (o == nullptr || tags_ == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, text);
    return false;
  }
  const QVTIFF_ImageFileDirectory* d = tags_->directory();
  for (uint32_t i = 0; i < d->used(); ++i) {
    const QVTIFF_Tag& tag = *d->tag(i);
    const Role r = role(tag, true);
    if (refused(tag, r)) return false;
    if (r == Role::rebuilt || r == Role::dropped ||
        replaced(tag.tag_number(), page.orientation, page.fill_order))
      continue;
    if (!kept(tag)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute,
                 "ZOT_TIFFPageTags::store() - a tag that cannot be read again is not saved.");
      continue;
    }
    QVTIFF_Tag* c =
        leads_elsewhere(r) && tag.count() != 0 ? page_pointer(out, tag, r) : copy_tiff_tag(out, tag);
    if (c == nullptr || !o->add(c)) {
      if (c != nullptr) c->release();
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, text);
      return false;
    }
    if (copied != nullptr && shared_value(tag, r)) refer_copied(*c, tag, value_sources_[i], *copied);
  }
  ZOT_TIFFTagValueSetter<unsigned int> longs(out);
  ZOT_TIFFTagValueSetter<unsigned short> shorts(out);
  const bool turned = replaced(274, page.orientation, page.fill_order);
  const bool reordered = replaced(266, page.orientation, page.fill_order) &&
                         page.fill_order != ZOT_TIFFAttributes::fill_order_absent;
  if (!longs.push_values(273, QVTIFF_TYPE_LONG, page.strip_offsets) ||
      !longs.push_values(279, QVTIFF_TYPE_LONG, page.strip_byte_counts) ||
      (turned && !shorts.push_value(274, QVTIFF_TYPE_SHORT, static_cast<unsigned short>(page.orientation))) ||
      (reordered &&
       !shorts.push_value(266, QVTIFF_TYPE_SHORT, static_cast<unsigned short>(page.fill_order))) ||
      (old_jpeg_stream_ && !longs.push_value(513, QVTIFF_TYPE_LONG, page.jpeg_interchange_format))) {
    return false;
  }
  o->sort();
  return true;
}

bool ZOT_TIFFPageTags::block_lengths(const QVTIFF_ImageFileDirectory& d, const QVTIFF_Tag& tag, Role role,
                                     const ZOT_Vector<unsigned int>& offsets,
                                     ZOT_Vector<uint64_t>& lengths) const {
  if (!lengths.resize(offsets.size())) return false;
  if (role == Role::table) {
    for (std::size_t k = 0; k < offsets.size(); ++k) lengths[k] = table_bytes(tag.tag_number(), offsets[k]);
    return true;
  }
  if (role == Role::profile) {
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      lengths[k] = profile_bytes(offsets[k]);
      if (lengths[k] == 0) {
        ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, kNoProfile);
        return false;
      }
    }
    return true;
  }
  const QVTIFF_Tag* counts = d.find(count_tag_of(tag.tag_number()));
  ZOT_Vector<unsigned int> given(manager());
  if (counts != nullptr && values_of(*counts, given) && given.size() >= offsets.size()) {
    for (std::size_t k = 0; k < offsets.size(); ++k) lengths[k] = given[k];
    return true;
  }
  // Uncompressed strips without counts have the length of their rows; any other data without its
  // lengths cannot be told from what follows it.
  const uint64_t compression = first_number(d, 259, 1);
  if (counts == nullptr && tag.tag_number() == 273 && compression == 1) {
    const uint64_t bytes = uncompressed_strip_bytes(d);
    for (uint64_t& length : lengths) length = bytes;
    return true;
  }
  ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, kNoLengths);
  return false;
}

uint64_t ZOT_TIFFPageTags::table_bytes(uint16_t tag, uint32_t offset) const {
  if (tag == 519) return 64;
  uint8_t counts[16] = {};
  // Counts the file does not hold: the table runs past its end.
  if (source_->read_at(offset, counts, 16) != 16) return 16;
  uint64_t n = 16;
  for (uint8_t c : counts) n += c;
  return n;
}

uint32_t ZOT_TIFFPageTags::copy_bytes(ZOT_OutputStorage& out, uint64_t offset, uint64_t length) const {
  const char* text = "ZOT_TIFFPageTags::copy_bytes()";
  if ((out.position() & 1) != 0 && out.put(0) != 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, text);
    return 0;
  }
  const int64_t at = out.position();
  if (at < 0 || at > INT64_C(0xFFFFFFFF)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return 0;
  }
  uint8_t* buffer =
      length != 0 ? static_cast<uint8_t*>(manager()->allocate(std::min(length, kCopyBytes))) : nullptr;
  if (length != 0 && buffer == nullptr) return 0;
  bool copied = true;
  for (uint64_t done = 0; copied && done < length;) {
    const int64_t n = static_cast<int64_t>(std::min(length - done, kCopyBytes));
    copied =
        source_->read_at(static_cast<int64_t>(offset + done), buffer, n) == n && out.write(buffer, n) == n;
    done += static_cast<uint64_t>(n);
  }
  manager()->deallocate(buffer);
  if (!copied) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, text);
    return 0;
  }
  return static_cast<uint32_t>(at);
}

uint32_t ZOT_TIFFPageTags::place_block(ZOT_OutputStorage& out, uint64_t offset, uint64_t length,
                                       Walk& walk) const {
  if (length == 0) return copy_bytes(out, offset, 0);
  const uint32_t copied = walk.copied != nullptr ? walk.copied->find(source_, offset, length) : 0;
  if (copied != 0) return copied;
  const uint32_t at = copy_bytes(out, offset, length);
  if (at == 0 || (walk.copied != nullptr && !walk.copied->add(source_, offset, length, at))) return 0;
  return at;
}

bool ZOT_TIFFPageTags::copy_referred(ZOT_OutputStorage& out, ZOT_TIFFImageFileDirectory& written,
                                     Walk& walk) const {
  const QVTIFF_ImageFileDirectory* d = written.directory();
  for (uint32_t i = 0; i < d->used(); ++i) {
    const QVTIFF_Tag& tag = *d->tag(i);
    if (!tag.referred()) continue;
    const uint32_t at = place_block(out, tag.value_offset(), tag.byte_size(), walk);
    if (at == 0 || !written.put_value(&out, tag.tag_number(), at)) return false;
  }
  return true;
}

bool ZOT_TIFFPageTags::carry(ZOT_OutputStorage* out, const QVTIFF_ImageFileDirectory& d,
                             const QVTIFF_Tag& tag, Role role, Walk& walk,
                             ZOT_Vector<unsigned int>& moved) const {
  if (!values_of(tag, moved)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFPageTags::carry()");
    return false;
  }
  if (role == Role::directory) {
    if (!keep_readable(moved)) return false;
    for (unsigned int& offset : moved) {
      offset = copy_directory(out, offset, chains(tag), walk);
      if (offset == 0) return false;
    }
    return true;
  }
  ZOT_Vector<uint64_t> lengths(manager());
  if (!block_lengths(d, tag, role, moved, lengths)) return false;
  // A block the file does not hold whole would keep its length over other bytes of the copy.
  for (std::size_t k = 0; k < moved.size(); ++k) {
    if (lengths[k] != 0 && !within_source(moved[k], lengths[k])) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, kPastEnd);
      return false;
    }
  }
  if (out == nullptr) return true;
  for (std::size_t k = 0; k < moved.size(); ++k) {
    moved[k] = place_block(*out, moved[k], lengths[k], walk);
    if (moved[k] == 0 && !manager()->ok()) return false;
  }
  return true;
}

bool ZOT_TIFFPageTags::copy_child_tags(ZOT_OutputStorage* out, const QVTIFF_ImageFileDirectory& d,
                                       ZOT_TIFFImageFileDirectory& copy, Walk& walk) const {
  const char* text = "ZOT_TIFFPageTags::copy_child_tags()";
  for (uint32_t i = 0; i < d.used(); ++i) {
    const QVTIFF_Tag& tag = *d.tag(i);
    const Role r = role(tag, false);
    if (refused(tag, r)) return false;
    if (r == Role::dropped) continue;
    if (!kept(tag)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute,
                 "ZOT_TIFFPageTags::copy_child_tags() - a tag that cannot be read again is not saved.");
      continue;
    }
    ZOT_Vector<unsigned int> moved(manager());
    if (r != Role::value && !carry(out, d, tag, r, walk, moved)) return false;
    QVTIFF_Tag* copied = widened(tag, moved) ? long_tag(copy, tag.tag_number()) : copy_tag(copy, tag);
    if (copied == nullptr || !copy.directory()->add(copied)) {
      if (copied != nullptr) copied->release();
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, text);
      return false;
    }
    if (out != nullptr && walk.copied != nullptr && shared_value(tag, r))
      refer_copied(*copied, tag, tag.value_offset(), *walk.copied);
    if (!moved.empty() && copied->set(moved.data(), static_cast<uint32_t>(moved.size())) != moved.size()) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, text);
      return false;
    }
  }
  return true;
}

uint32_t ZOT_TIFFPageTags::save_child(ZOT_OutputStorage& out, ZOT_TIFFImageFileDirectory& copy) const {
  const char* text = "ZOT_TIFFPageTags::save_child()";
  copy.directory()->sort();
  if ((out.position() & 1) != 0 && out.put(0) != 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, text);
    return 0;
  }
  const int64_t at = out.position();
  if (at <= 0 || at > INT64_C(0xFFFFFFFF)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return 0;
  }
  return copy.save(&out, endian_) ? static_cast<uint32_t>(at) : 0;
}

uint32_t ZOT_TIFFPageTags::copy_directory(ZOT_OutputStorage* out, uint32_t offset, bool chained,
                                          Walk& walk) const {
  for (std::size_t i = 0; i < walk.from.size(); ++i) {
    if (walk.from[i] != offset) continue;
    // Met before: the copy it has, unless it is still being carried (a pointer leads back into it).
    if (walk.to[i] == 0) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, kLoop);
      return 0;
    }
    // First met through a pointer that does not chain, now through one that does: the chain is carried
    // now, so that the copy's shape does not depend on the order of the tags.
    if (chained && walk.chained[i] == 0 && !carry_chain(out, i, walk)) return 0;
    return walk.to[i];
  }
  if (walk.from.size() >= kMaxChildDirectories) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, kTooMany);
    return 0;
  }
  const std::size_t index = walk.from.size();
  if (!walk.from.push_back(offset) || !walk.to.push_back(0) || !walk.chained.push_back(0) ||
      !walk.link.push_back(0)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFPageTags::copy_directory()");
    return 0;
  }
  ZOT_TIFFImageFileDirectory child(manager());
  ZOT_TIFFImageFileDirectory copy(manager());
  if (!load_child(child, offset, walk) || copy.directory() == nullptr ||
      !copy_child_tags(out, *child.directory(), copy, walk))
    return 0;
  // Readers refuse a directory of no entries, and leaving it out would leave its pointer without it.
  if (copy.directory()->used() == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, kEmptied);
    return 0;
  }
  const uint32_t at = out != nullptr ? save_child(*out, copy) : offset;
  if (at == 0 ||
      (out != nullptr && walk.copied != nullptr &&
       !enter_copied(*child.directory(), false, *copy.directory(), *walk.copied)) ||
      (out != nullptr && !copy_referred(*out, copy, walk)))
    return 0;
  walk.to[index] = at;
  walk.link[index] = copy.directory()->next_offset_position();
  // The next child of a chain, written after this one (so that a chain leading back to a directory
  // already written links to its copy).
  return !chained || carry_chain(out, index, walk) ? at : 0;
}

bool ZOT_TIFFPageTags::carry_chain(ZOT_OutputStorage* out, std::size_t index, Walk& walk) const {
  walk.chained[index] = 1;
  uint32_t next = 0;
  if (!ZOT_TIFFImageFileDirectory::read_link(source_, walk.from[index], endian_, &next) ||
      !readable_directory(next))
    return true;
  const uint32_t moved = copy_directory(out, next, true, walk);
  if (moved == 0) return false;
  return out == nullptr || patch_link(*out, walk.link[index], moved);
}

bool ZOT_TIFFPageTags::patch_link(ZOT_OutputStorage& out, uint32_t position, uint32_t value) const {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) {
    bytes[endian_ == ZOT_TIFFImageFileHeader::little_endian ? i : 3 - i] =
        static_cast<uint8_t>(value >> (8 * i));
  }
  const int64_t back = out.position();
  const bool written = position != 0 && out.seek(position) && out.write(bytes, 4) == 4;
  if (!out.seek(back) || !written) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_TIFFPageTags::patch_link()");
    return false;
  }
  return true;
}

bool ZOT_TIFFPageTags::write_linked(ZOT_WriteTIFFStorage& storage) const {
  if (tags_ == nullptr || source_ == nullptr) return true;
  ZOT_TIFFImageFileDirectory* written = storage.directory();
  const QVTIFF_ImageFileDirectory* d = written->directory();
  Walk walk(manager(), kFollowedBytes, &storage.copied_ranges());
  // Values too large to hold follow the directory, where they would lie had it held them, but for those
  // the file holds already, which lead to that copy; the values the directory holds are entered first.
  if (!enter_copied(*tags_->directory(), true, *d, storage.copied_ranges()) ||
      !copy_referred(storage, *written, walk))
    return false;
  for (uint32_t i = 0; i < d->used(); ++i) {
    const QVTIFF_Tag& tag = *d->tag(i);
    const Role r = role(tag, true);
    if (!leads_elsewhere(r)) continue;
    ZOT_Vector<unsigned int> moved(manager());
    if (!carry(&storage, *d, tag, r, walk, moved)) return false;
    for (std::size_t k = 0; k < moved.size(); ++k) {
      if (!written->put_value(&storage, tag.tag_number(), static_cast<uint32_t>(k), moved[k])) return false;
    }
  }
  return true;
}

bool ZOT_TIFFPageTags::carriable() const {
  if (tags_ == nullptr || source_ == nullptr) return true;
  const QVTIFF_ImageFileDirectory* d = tags_->directory();
  Walk walk(manager(), kFollowedBytes, nullptr);
  for (uint32_t i = 0; i < d->used(); ++i) {
    const QVTIFF_Tag& tag = *d->tag(i);
    const Role r = role(tag, true);
    if (refused(tag, r)) return false;
    if (!leads_elsewhere(r) || !kept(tag)) continue;
    ZOT_Vector<unsigned int> moved(manager());
    if (!carry(nullptr, *d, tag, r, walk, moved)) return false;
  }
  return true;
}

}  // namespace zot
