// Keeping a page's tags through a save.
#include "core/tiff/tiffpagetags.h"

#include <algorithm>
#include <cstring>

#include <framework/zot_vector>

#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tifftagvaluesetter.h"
#include "core/tiff/writetiffstorage.h"
#include "framework/io/inputstorage.h"
#include "framework/io/outputstorage.h"
#include "framework/manager/manager.h"
#include "lib/qvtiff/imagefiledirectory.h"
#include "lib/qvtiff/tag.h"
#include "lib/qvtiff/tagfactory.h"

namespace zot {

namespace {

// Child directories: SubIFDs, Exif, GPS, Exif interoperability, TIFF-FX global parameters, and any tag of
// the IFD type.
bool is_pointer(const QVTIFF_Tag& tag) {
  switch (tag.tag_number()) {
    case 330:
    case 400:
    case 34665:
    case 34853:
    case 40965:
      return true;
    default:
      return tag.type() == QVTIFF_TYPE_IFD;
  }
}

// Old-style JPEG quantisation and Huffman tables, kept as offsets to blocks of the file.
bool is_table(uint16_t number) {
  return number == 519 || number == 520 || number == 521;
}

// Tags whose values describe places of the old file that the new one does not have: the strips (rebuilt
// by the writer), free space, tiles (tiled pages are not written).
bool is_dropped(uint16_t number) {
  switch (number) {
    case 273:
    case 279:
    case 288:
    case 289:
    case 322:
    case 323:
    case 324:
    case 325:
      return true;
    default:
      return false;
  }
}

// The byte-count tag of a data-offset tag inside a child directory, or 0.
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

constexpr uint32_t kMaxDepth = 2;
constexpr uint64_t kCopyBytes = 0x10000;

template <class V>
QVTIFF_Tag* copy_as(QVTIFF_TagFactory& factory, const QVTIFF_Tag& tag) {
  QVTIFF_Tag* c = factory.create(tag.tag_number(), tag.type());
  if (c == nullptr) return nullptr;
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

// One SHORT value, `value`.
bool holds_short(const QVTIFF_Tag& tag, int32_t value) {
  unsigned short v = 0;
  return tag.type() == QVTIFF_TYPE_SHORT && tag.value_count() == 1 && tag.get(&v, 1) == 1 && v == value;
}

// Same type, same count, same values.
bool same_values(const QVTIFF_Tag& a, const QVTIFF_Tag& b) {
  if (a.type() != b.type() || a.value_count() != b.value_count() || a.element_size() != b.element_size())
    return false;
  const std::size_t n = std::size_t{a.value_count()} * a.element_size();
  return n == 0 || std::memcmp(a.values(), b.values(), n) == 0;
}

}  // namespace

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
  old_jpeg_ = info.compression == ZOT_TIFFAttributes::compression_old_jpeg;
  ZOT_TIFFImageFileDirectory* from = info.directory();
  if (from == nullptr || from->directory() == nullptr) return true;
  if (!make_tags()) return false;
  source_ = info.input_storage();
  endian_ = info.endian();
  const QVTIFF_ImageFileDirectory* d = from->directory();
  for (uint32_t i = 0; i < d->used(); ++i) {
    QVTIFF_Tag* c = copy_tiff_tag(*tags_, *d->tag(i));
    if (c == nullptr || !tags_->directory()->add(c)) {
      if (c != nullptr) c->release();
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFPageTags::load()");
      return false;
    }
    // The copy holds only the values that could be read.
    if (d->tag(i)->value_count() != d->tag(i)->count()) c->status().code = QVTIFF_Status::not_available;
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
  old_jpeg_ = other.old_jpeg_;
  if (other.tags_ == nullptr) return true;
  if (!make_tags()) return false;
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

bool ZOT_TIFFPageTags::readable_directory(uint32_t offset) const {
  uint32_t next = 0;
  return source_ != nullptr && offset != 0 &&
         ZOT_TIFFImageFileDirectory::read_link(source_, offset, endian_, &next);
}

bool ZOT_TIFFPageTags::kept(const QVTIFF_Tag& tag) const {
  if (!tag.status().succeeded() || tag.value_count() != tag.count()) return false;
  if (!is_pointer(tag)) return true;
  ZOT_Vector<unsigned int> offsets(manager());
  if (!values_of(tag, offsets)) return false;
  for (unsigned int offset : offsets) {
    if (!readable_directory(offset)) return false;
  }
  return true;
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
      return old_jpeg_;
    default:
      return false;
  }
}

bool ZOT_TIFFPageTags::replacement_fits(const QVTIFF_Tag& tag, int32_t orientation,
                                        int32_t fill_order) const {
  switch (tag.tag_number()) {
    case 273:
    case 279:
    case 513:
      // Places in the new file: the caller compares what they lead to.
      return tag.type() == QVTIFF_TYPE_LONG;
    case 274:
      return holds_short(tag, orientation);
    case 266:
      // The writer only turns bits the coded strip engines reversed back into the order decoders read.
      return fill_order_ == ZOT_TIFFAttributes::fill_order_lsb_first &&
             fill_order == ZOT_TIFFAttributes::fill_order_msb_first && holds_short(tag, fill_order);
    default:
      return false;
  }
}

bool ZOT_TIFFPageTags::store(ZOT_TIFFImageFileDirectory& out, const ZOT_TIFFAttributes& page) const {
  const char* text = "ZOT_TIFFPageTags::store()";
  QVTIFF_ImageFileDirectory* o = out.directory();
  if (o == nullptr || tags_ == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, text);
    return false;
  }
  const QVTIFF_ImageFileDirectory* d = tags_->directory();
  for (uint32_t i = 0; i < d->used(); ++i) {
    const QVTIFF_Tag& tag = *d->tag(i);
    const uint16_t number = tag.tag_number();
    if (is_dropped(number) || replaced(number, page.orientation, page.fill_order)) continue;
    if (!kept(tag)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute,
                 "ZOT_TIFFPageTags::store() - a tag that cannot be read again is not saved.");
      continue;
    }
    QVTIFF_Tag* c = copy_tiff_tag(out, tag);
    if (c == nullptr || !o->add(c)) {
      if (c != nullptr) c->release();
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, text);
      return false;
    }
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
      (old_jpeg_ && !longs.push_value(513, QVTIFF_TYPE_LONG, page.jpeg_interchange_format))) {
    return false;
  }
  o->sort();
  return true;
}

bool ZOT_TIFFPageTags::child_tag(const QVTIFF_ImageFileDirectory& d, const QVTIFF_Tag& tag, uint32_t depth,
                                 ChildTag& c) const {
  if (!tag.status().succeeded() || tag.value_count() != tag.count()) return false;
  const uint16_t counts = count_tag_of(tag.tag_number());
  c.data = counts != 0 || is_table(tag.tag_number());
  c.pointer = is_pointer(tag);
  if ((c.pointer && depth >= kMaxDepth) || ((c.data || c.pointer) && !values_of(tag, c.values))) return false;
  if (counts == 0) return true;
  const QVTIFF_Tag* lengths = d.find(counts);
  return lengths != nullptr && values_of(*lengths, c.lengths) && c.lengths.size() == c.values.size();
}

uint64_t ZOT_TIFFPageTags::block_bytes(const QVTIFF_Tag& tag, const ChildTag& c, std::size_t k) const {
  return !c.lengths.empty() ? c.lengths[k] : table_bytes(tag.tag_number(), c.values[k]);
}

uint64_t ZOT_TIFFPageTags::table_bytes(uint16_t tag, uint32_t offset) const {
  if (tag == 519) return 64;
  uint8_t counts[16] = {};
  if (source_->read_at(offset, counts, 16) != 16) return 0;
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
  const int64_t size = source_->size();
  if (at < 0 || at > INT64_C(0xFFFFFFFF)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return 0;
  }
  // Data that lies beyond the end of the old file is copied as far as it exists.
  length = offset >= static_cast<uint64_t>(size)
               ? 0
               : std::min<uint64_t>(length, static_cast<uint64_t>(size) - offset);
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

uint32_t ZOT_TIFFPageTags::copy_directory(ZOT_OutputStorage& out, uint32_t offset, uint32_t depth) const {
  const char* text = "ZOT_TIFFPageTags::copy_directory()";
  ZOT_TIFFImageFileDirectory child(manager());
  ZOT_TIFFImageFileDirectory copy(manager());
  if (!child.load(source_, offset, endian_, 0) || copy.directory() == nullptr) return 0;
  const QVTIFF_ImageFileDirectory* d = child.directory();
  for (uint32_t i = 0; i < d->used(); ++i) {
    const QVTIFF_Tag& tag = *d->tag(i);
    ChildTag c(manager());
    if (!child_tag(*d, tag, depth, c)) continue;
    ZOT_Vector<unsigned int>& values = c.values;
    for (std::size_t k = 0; k < values.size(); ++k) {
      uint32_t moved = 0;
      if (c.pointer) {
        moved = readable_directory(values[k]) ? copy_directory(out, values[k], depth + 1) : 0;
      } else {
        moved = copy_bytes(out, values[k], block_bytes(tag, c, k));
      }
      if (moved == 0 && !manager()->ok()) return 0;
      values[k] = moved;
    }
    QVTIFF_Tag* copied = copy_tiff_tag(copy, tag);
    if (copied == nullptr || !copy.directory()->add(copied)) {
      if (copied != nullptr) copied->release();
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, text);
      return 0;
    }
    if (!values.empty() &&
        copied->set(values.data(), static_cast<uint32_t>(values.size())) != values.size()) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, text);
      return 0;
    }
  }
  copy.directory()->sort();
  if ((out.position() & 1) != 0 && out.put(0) != 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, text);
    return 0;
  }
  const int64_t at = out.position();
  if (at < 0 || at > INT64_C(0xFFFFFFFF)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return 0;
  }
  return copy.save(&out, endian_) ? static_cast<uint32_t>(at) : 0;
}

bool ZOT_TIFFPageTags::write_linked(ZOT_WriteTIFFStorage& storage) const {
  if (tags_ == nullptr || source_ == nullptr) return true;
  ZOT_TIFFImageFileDirectory* written = storage.directory();
  const QVTIFF_ImageFileDirectory* d = written->directory();
  for (uint32_t i = 0; i < d->used(); ++i) {
    const QVTIFF_Tag& tag = *d->tag(i);
    const bool pointer = is_pointer(tag);
    if (!pointer && !is_table(tag.tag_number())) continue;
    ZOT_Vector<unsigned int> values(manager());
    if (!values_of(tag, values)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFPageTags::write_linked()");
      return false;
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
      const uint32_t moved = pointer
                                 ? copy_directory(storage, values[k], 1)
                                 : copy_bytes(storage, values[k], table_bytes(tag.tag_number(), values[k]));
      if (moved == 0 && !manager()->ok()) return false;
      if (!written->put_value(&storage, tag.tag_number(), static_cast<uint32_t>(k), moved)) return false;
    }
  }
  return true;
}

bool ZOT_TIFFPageTags::same_bytes(uint64_t offset, ZOT_InputStorage* copy_file, uint64_t copy_offset,
                                  uint64_t length) const {
  const int64_t size = source_->size();
  length = size <= 0 || offset >= static_cast<uint64_t>(size)
               ? 0
               : std::min<uint64_t>(length, static_cast<uint64_t>(size) - offset);
  if (length == 0) return true;
  const uint64_t chunk = std::min(length, kCopyBytes);
  auto* a = static_cast<uint8_t*>(manager()->allocate(2 * chunk));
  if (a == nullptr) return false;
  uint8_t* b = a + chunk;
  bool same = true;
  for (uint64_t done = 0; same && done < length;) {
    const int64_t n = static_cast<int64_t>(std::min(length - done, chunk));
    same = source_->read_at(static_cast<int64_t>(offset + done), a, n) == n &&
           copy_file->read_at(static_cast<int64_t>(copy_offset + done), b, n) == n &&
           std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
    done += static_cast<uint64_t>(n);
  }
  manager()->deallocate(a);
  return same;
}

bool ZOT_TIFFPageTags::same_directory(uint32_t offset, ZOT_InputStorage* copy_file, uint32_t copy_offset,
                                      ZOT_TIFFImageFileHeader::EndianType copy_endian, uint32_t depth) const {
  ZOT_TIFFImageFileDirectory child(manager());
  ZOT_TIFFImageFileDirectory copy(manager());
  if (!child.load(source_, offset, endian_, 0) || !copy.load(copy_file, copy_offset, copy_endian, 0)) {
    return false;
  }
  const QVTIFF_ImageFileDirectory* d = child.directory();
  for (uint32_t i = 0; i < d->used(); ++i) {
    // The tags copy_directory leaves out are skipped here the same way.
    const QVTIFF_Tag& tag = *d->tag(i);
    ChildTag c(manager());
    if (!child_tag(*d, tag, depth, c)) continue;
    const QVTIFF_Tag* kept_tag = copy.directory()->find(tag.tag_number());
    if (kept_tag == nullptr) return false;
    if (!c.data && !c.pointer) {
      if (!same_values(tag, *kept_tag)) return false;
      continue;
    }
    const ZOT_Vector<unsigned int>& values = c.values;
    ZOT_Vector<unsigned int> moved(manager());
    if (!values_of(*kept_tag, moved) || moved.size() != values.size()) return false;
    for (std::size_t k = 0; k < values.size(); ++k) {
      bool same;
      if (c.pointer) {
        // A child that cannot be read is written as offset 0.
        same = readable_directory(values[k])
                   ? same_directory(values[k], copy_file, moved[k], copy_endian, depth + 1)
                   : moved[k] == 0;
      } else {
        same = same_bytes(values[k], copy_file, moved[k], block_bytes(tag, c, k));
      }
      if (!same) return false;
    }
  }
  return true;
}

bool ZOT_TIFFPageTags::matches(ZOT_TIFFImageFileDirectory& copy, ZOT_InputStorage* copy_file,
                               ZOT_TIFFImageFileHeader::EndianType copy_endian, uint32_t orientation,
                               int32_t fill_order) const {
  const QVTIFF_ImageFileDirectory* out = copy.directory();
  if (tags_ == nullptr || source_ == nullptr || out == nullptr) return false;
  const int32_t turned = static_cast<int32_t>(orientation);
  const QVTIFF_ImageFileDirectory* d = tags_->directory();
  // Every tag of the copy reads back (a repeated one does not) and is one the page has and store keeps,
  // or one store writes in its place.
  for (uint32_t i = 0; i < out->used(); ++i) {
    const QVTIFF_Tag& tag = *out->tag(i);
    const uint16_t number = tag.tag_number();
    if (!tag.status().succeeded()) return false;
    if (replaced(number, turned, fill_order)) {
      if (!replacement_fits(tag, turned, fill_order)) return false;
      continue;
    }
    const QVTIFF_Tag* own = d->find(number);
    if (own == nullptr || is_dropped(number) || !kept(*own)) return false;
  }
  // What store writes in place of the page's own is there.
  for (const uint16_t number : {266, 273, 274, 279, 513}) {
    if (replaced(number, turned, fill_order) && out->find(number) == nullptr) return false;
  }
  // Every tag of the page that store keeps is in the copy as it was.
  for (uint32_t i = 0; i < d->used(); ++i) {
    const QVTIFF_Tag& tag = *d->tag(i);
    const uint16_t number = tag.tag_number();
    if (replaced(number, turned, fill_order) || is_dropped(number) || !kept(tag)) continue;
    const QVTIFF_Tag* kept_tag = out->find(number);
    if (kept_tag == nullptr) return false;
    const bool pointer = is_pointer(tag);
    if (!pointer && !is_table(number)) {
      if (!same_values(tag, *kept_tag)) return false;
      continue;
    }
    ZOT_Vector<unsigned int> values(manager());
    ZOT_Vector<unsigned int> moved(manager());
    if (kept_tag->type() != tag.type() || !values_of(tag, values) || !values_of(*kept_tag, moved) ||
        moved.size() != values.size())
      return false;
    for (std::size_t k = 0; k < values.size(); ++k) {
      const bool same = pointer ? same_directory(values[k], copy_file, moved[k], copy_endian, 1)
                                : same_bytes(values[k], copy_file, moved[k], table_bytes(number, values[k]));
      if (!same) return false;
    }
  }
  return true;
}

}  // namespace zot
