// Finding, loading, completing and validating one TIFF page, and counting the pages of its file.
#include "core/tiff/tiffinfo.h"

#include <algorithm>

#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffstrip.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"
#include "lib/qvtiff/imagefiledirectory.h"
#include "lib/qvtiff/rawentry.h"
#include "lib/qvtiff/tag.h"

namespace zot {

namespace {

class DirectoryLoader final : public ZOT_TIFFInfo::IFDLoader {
 public:
  DirectoryLoader(ZOT_TIFFImageFileDirectory& directory, ZOT_InputStorage* storage, uint32_t offset,
                  ZOT_TIFFInfo::EndianType endian)
      : IFDLoader(storage), directory_(directory), offset_(offset), endian_(endian) {}

  bool load() override {
    directory_.clear();
    // The page loads the strip places it reads, not every entry a StripOffsets may list.
    directory_.defer_values(273, 279);
    return directory_.load(storage(), offset_, endian_, 0);
  }

 private:
  ZOT_TIFFImageFileDirectory& directory_;
  uint32_t offset_;
  ZOT_TIFFInfo::EndianType endian_;
};

// Old-style JPEG and JBIG pages: a strip of count 0 of theirs ends before the file's places.
bool ends_before_places(uint32_t compression) {
  return compression == ZOT_TIFFAttributes::compression_old_jpeg ||
         compression == ZOT_TIFFAttributes::compression_jbig;
}

// The most StripByteCounts values the count of the pages reads for a page; a page that lists more is
// taken to hold a strip of count 0.
constexpr uint32_t kCountsReadWithThePages = 1024;

// Whether a StripByteCounts entry (tag 0 for none) leaves a strip without a length: it is absent, or holds a
// 0, or cannot be told without reading more than kCountsReadWithThePages values.
bool counts_leave_a_strip_unknown(ZOT_InputStorage* storage, const QVTIFF_RawEntry& counts, bool big) {
  const uint32_t size = qvtiff_type_size(counts.type);
  if (counts.tag == 0 || counts.count == 0 || (size != 2 && size != 4)) return true;
  if (counts.count > kCountsReadWithThePages) return true;
  uint8_t values[4 * kCountsReadWithThePages];
  const uint8_t* held = counts.field;
  const int64_t bytes = int64_t{counts.count} * size;
  if (counts.out_of_line()) {
    if (storage->read_at(static_cast<int64_t>(qvtiff_number(counts.field, 4, big)), values, bytes) != bytes)
      return true;
    held = values;
  }
  for (uint32_t k = 0; k < counts.count; ++k)
    if (qvtiff_number(held + k * size, static_cast<int>(size), big) == 0) return true;
  return false;
}

// Whether the page an IFD's notes describe is an old-style JPEG or JBIG page with a strip of count 0.
bool has_unknown_lengths(ZOT_InputStorage* storage, const ZOT_IFDNotes& notes,
                         ZOT_TIFFImageFileHeader::EndianType endian) {
  return ends_before_places(notes.compression) &&
         counts_leave_a_strip_unknown(storage, notes.strip_byte_counts,
                                      endian != ZOT_TIFFImageFileHeader::little_endian);
}

bool is_uncompressed(ZOT_TIFFAttributes::Compression c) {
  return c == ZOT_TIFFAttributes::compression_none || c == ZOT_TIFFAttributes::compression_absent;
}

}  // namespace

ZOT_TIFFInfo::ZOT_TIFFInfo(ZOT_Manager* manager)
    : ZOT_FormatInfo(manager),
      ZOT_TIFFAttributes(manager),
      directory_places_(manager),
      old_jpeg_pieces_(manager),
      own_places_(manager),
      visited_(manager) {}

ZOT_TIFFInfo::~ZOT_TIFFInfo() {
  if (directory_ != nullptr) directory_->release();
}

bool ZOT_TIFFInfo::make_directory() {
  if (directory_ == nullptr) directory_ = ZOT_TIFFImageFileDirectory::create(manager());
  return directory_ != nullptr;
}

void ZOT_TIFFInfo::forget_chain() {
  while (!visited_.empty()) visited_.erase(visited_.begin());
}

bool ZOT_TIFFInfo::visit(uint32_t offset) {
  return visited_.insert(offset, true).first != visited_.end();
}

bool ZOT_TIFFInfo::load(ZOT_InputStorage* storage, uint32_t page) {
  loaded(false);
  forget_page();
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_TIFFInfo::load()");
    return false;
  }
  if (page >= max_pages) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_TIFFInfo::load() - too many pages");
    return false;
  }
  int64_t start = storage->position();
  auto fail = [&] {
    forget_page();
    storage->seek(start);
    return false;
  };
  // Asked first: a file written under the handle is then read, header and all, as it now is.
  index_ = storage->page_index();
  ZOT_TIFFImageFileHeader header(manager());
  if (!header.load(storage) || !make_directory()) return fail();

  forget_chain();
  origin_ = (static_cast<uint64_t>(header.endian) << 32) | static_cast<uint32_t>(header.first_ifd_offset);
  ZOT_PageIndex::Page found, previous;
  ZOT_PageIndex::Lookup lookup =
      index_ != nullptr ? index_->find(origin_, page, &found, &previous) : ZOT_PageIndex::Lookup::unknown;
  if (lookup == ZOT_PageIndex::Lookup::unconfirmed) {
    if (!confirm_index(storage, header)) return fail();
    lookup = index_->find(origin_, page, &found, &previous);
  }
  if (lookup == ZOT_PageIndex::Lookup::changed) return report_changed() || fail();
  uint32_t offset = 0;
  if (lookup == ZOT_PageIndex::Lookup::found) {
    if (!still_indexed(storage, page, found, previous, header.endian)) return fail();
    offset = found.offset;
    if (!visit(offset)) return fail();
  } else {
    offset = walk(storage, header, page);
    if (offset == 0) return fail();
  }
  // The offset form keeps the chain just walked.
  walked_ = true;
  bool loaded_page = load(storage, offset, header.endian);
  walked_ = false;
  if (!loaded_page) return fail();
  page_ = page;
  return true;
}

uint32_t ZOT_TIFFInfo::walk(ZOT_InputStorage* storage, const ZOT_TIFFImageFileHeader& header, uint32_t page) {
  uint32_t offset = static_cast<uint32_t>(header.first_ifd_offset);
  if (!visit(offset)) return 0;
  uint32_t fingerprint = 0;
  for (uint32_t i = 0; i < page; ++i) {
    const uint32_t next = directory_->skip(storage, offset, header.endian, &fingerprint);
    if (next == 0) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_TIFFInfo::load()");
      return 0;
    }
    if (visited_.contains(next)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_TIFFInfo::load()");
      return 0;
    }
    if (!visit(next) || !record(i, {offset, fingerprint})) return 0;
    offset = next;
  }
  // Every page before this one was walked from the first: the chain seen is the whole chain. The page
  // itself is entered when its IFD can be read; the load reports it where it cannot.
  from_first_page_ = true;
  uint32_t next = 0;
  if (index_ != nullptr &&
      ZOT_TIFFImageFileDirectory::read_link(storage, offset, header.endian, &next, nullptr, &fingerprint) &&
      !record(page, {offset, fingerprint})) {
    return 0;
  }
  return offset;
}

bool ZOT_TIFFInfo::still_indexed(ZOT_InputStorage* storage, uint32_t page, const ZOT_PageIndex::Page& found,
                                 const ZOT_PageIndex::Page& previous, EndianType endian) {
  uint32_t next = 0, fingerprint = 0;
  const bool linked = page == 0 || (ZOT_TIFFImageFileDirectory::read_link(storage, previous.offset, endian,
                                                                          &next, nullptr, &fingerprint) &&
                                    next == found.offset && fingerprint == previous.check);
  if (linked &&
      ZOT_TIFFImageFileDirectory::read_link(storage, found.offset, endian, &next, nullptr, &fingerprint) &&
      fingerprint == found.check) {
    return true;
  }
  return report_changed();
}

bool ZOT_TIFFInfo::confirm_index(ZOT_InputStorage* storage, const ZOT_TIFFImageFileHeader& header) {
  uint32_t offset = static_cast<uint32_t>(header.first_ifd_offset);
  const bool same = index_->each_before(max_pages, [&](const ZOT_PageIndex::Page& entry) {
    uint32_t next = 0, fingerprint = 0;
    if (offset != entry.offset ||
        !ZOT_TIFFImageFileDirectory::read_link(storage, offset, header.endian, &next, nullptr,
                                               &fingerprint) ||
        fingerprint != entry.check) {
      return false;
    }
    offset = next;
    return true;
  });
  if (!same) return report_changed();
  index_->confirm();
  return true;
}

bool ZOT_TIFFInfo::report_changed() {
  if (index_ != nullptr) index_->mark_changed();
  ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
             "ZOT_TIFFInfo::load() - the file's pages changed since they were found.");
  return false;
}

bool ZOT_TIFFInfo::record(uint32_t page, const ZOT_PageIndex::Page& entry) {
  return index_ == nullptr || index_->record(manager(), origin_, page, entry);
}

void ZOT_TIFFInfo::forget_page() {
  index_ = nullptr;
  page_ = 0;
  from_first_page_ = false;
}

bool ZOT_TIFFInfo::load(ZOT_InputStorage* storage, uint32_t offset, EndianType endian) {
  loaded(false);
  if (!make_directory()) return false;
  // A load by offset alone starts a new chain at that IFD, of no known page number.
  if (!walked_) {
    forget_page();
    forget_chain();
    if (!visit(offset)) return false;
  }
  DirectoryLoader loader(*directory_, storage, offset, endian);
  return load_internal(loader);
}

bool ZOT_TIFFInfo::load_internal(IFDLoader& loader) {
  loaded(false);
  ZOT_InputStorage* storage = loader.storage();
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_TIFFInfo::load_internal()");
    return false;
  }
  if (!make_directory()) return false;
  input_storage_ = storage;
  old_jpeg_pieces_.clear();
  pages_counted_ = 0;
  pages_beyond_count_ = false;
  next_ifd_offset_ = 0;
  int64_t start = storage->position();
  if (!loader.load()) {
    storage->seek(start);
    return false;
  }
  // A damaged link after a good page ends the chain there; the page itself still loads.
  uint32_t next = directory_->directory()->next_ifd_offset();
  if (static_cast<int32_t>(next) < 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_corrupt_data,
               "ZOT_TIFFImageFileDirectory::next_ifd_offset() - invalid offset");
    next = 0;
  }
  next_ifd_offset_ = next;
  endian_ = directory_->endian;
  if (!ZOT_TIFFAttributes::load(*directory_) || !load_read_strip_places() || !note_directory_places() ||
      !set_default() || !validate() || !keep_read_strips() || !to_header(*this)) {
    storage->seek(start);
    return false;
  }
  int32_t unit = 0;
  if (resolution_unit == resolution_unit_inch) unit = 1;
  if (resolution_unit == resolution_unit_centimetre) unit = 3;
  resolution().value(x_resolution.to_double(), y_resolution.to_double(), unit);
  loaded(true);
  return true;
}

bool ZOT_TIFFInfo::set_default() {
  if (samples_per_pixel == 0) {
    // Without SamplesPerPixel a page with one BitsPerSample entry per sample still says how many
    // samples it has (scanners that write old-style JPEG pages leave the tag out).
    samples_per_pixel = 1;
    if (bits_per_sample.size() > 1 && bits_per_sample.size() <= 0xFFFF) {
      samples_per_pixel = static_cast<uint16_t>(bits_per_sample.size());
      ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute,
                 "ZOT_TIFFInfo::set_default() - no SamplesPerPixel.");
    }
  }
  if (bits_per_sample.empty() && !bits_per_sample.assign(samples_per_pixel, 1)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFInfo::set_default()");
    return false;
  }
  if (orientation == orientation_absent) orientation = orientation_top_left;
  if (resolution_unit == resolution_unit_absent) resolution_unit = resolution_unit_inch;
  if (rows_per_strip == 0xFFFFFFFF) rows_per_strip = image_length;
  if (photometric_interpretation == photometric_absent) {
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute, "ZOT_TIFFInfo::set_default()");
    if (samples_per_pixel == 3) {
      photometric_interpretation = photometric_rgb;
    } else if (samples_per_pixel == 4) {
      photometric_interpretation = photometric_separated;
    } else {
      photometric_interpretation = photometric_white_is_zero;
    }
  }
  return true;
}

bool ZOT_TIFFInfo::validate() {
  auto error = [&](const char* text) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, text);
    return false;
  };
  auto warn = [&](const char* text) {
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute, text);
  };

  // Required fields and resolutions.
  if (image_width == 0 || image_length == 0 || photometric_interpretation == photometric_absent) {
    return error(
        "ZOT_TIFFInfo::validate() - some MUST tags(ImageWidth, ImageLength, PhotometricInterpretation, etc.) "
        "don't exist.can't process any more!");
  }
  if (x_resolution == Rational()) warn("ZOT_TIFFInfo::validate() - no XResolution.");
  if (y_resolution == Rational()) warn("ZOT_TIFFInfo::validate() - no YResolution.");

  // Palette.
  uint16_t first_bits = bits_per_sample.empty() ? 0 : bits_per_sample[0];
  bool palette = photometric_interpretation == photometric_palette;
  if (palette) {
    if (color_map.empty()) return error("ZOT_TIFFInfo::validate() - not found colormap.");
    if (first_bits < 32 && color_map.size() / 3 > (uint64_t{1} << first_bits)) {
      warn("ZOT_TIFFInfo::validate() - too many entries of colormap.");
    }
  }

  // Samples: colour channels plus extra samples.
  uint32_t colour = palette ? 1 : color_type()->channels();
  uint64_t extra = extra_samples.size();
  if (samples_per_pixel < colour) return error("ZOT_TIFFInfo::validate() - invalid SamplesPerPixel.");
  if (samples_per_pixel > colour + extra) {
    warn("ZOT_TIFFInfo::validate() - invalid SamplesPerPixel or ExtraSample.");
    if (bits_per_sample.size() == colour + extra) samples_per_pixel = static_cast<uint16_t>(colour + extra);
  }
  if (samples_per_pixel != bits_per_sample.size()) {
    warn("ZOT_TIFFInfo::validate() - invalid BitsPerSample.");
    if (!bits_per_sample.assign(samples_per_pixel, first_bits)) return false;
  }
  if (samples_per_pixel != colour + extra) {
    warn("ZOT_TIFFInfo::validate() - invalid ExtraSamples");
    if (!extra_samples.resize(samples_per_pixel - colour, extra_sample_unspecified)) return false;
  }

  // Planes.
  if (planar_configuration != planar_chunky && planar_configuration != planar_planar) {
    return error("ZOT_TIFFInfo::validate() - invalid planar-configuration.");
  }
  if (planar_configuration == planar_planar && samples_per_pixel > 1) {
    switch (compression) {
      case compression_ccitt_mh:
      case compression_ccitt_t4:
      case compression_ccitt_t6:
      case compression_old_jpeg:
      case compression_jpeg:
      case compression_jbig:
        return error(
            "ZOT_TIFFInfo::validate() - invalid combination of compression and planar-configuration.");
      default:
        break;
    }
  }

  // Strips, counted in 64 bits so that no count from the file can wrap.
  if (rows_per_strip > image_length) {
    warn("ZOT_TIFFInfo::validate() - no RowsPerStrip.");
    rows_per_strip = image_length;
  }
  if (rows_per_strip == 0) {
    warn("ZOT_TIFFInfo::validate() - RowsPerStrip is 0.");
    rows_per_strip = image_length;
  }
  uint64_t strips = (uint64_t{image_length} + rows_per_strip - 1) / rows_per_strip;
  if (planar_configuration == planar_planar) strips *= samples_per_pixel;
  if (strip_offsets.size() < strips) return error("ZOT_TIFFInfo::validate() - not enough # of strips.");
  if (strip_byte_counts.empty()) {
    warn("ZOT_TIFFInfo::validate() - no StripByteCounts.");
    if (!strip_byte_counts.resize(strip_offsets.size(), 0)) return false;
  } else if (strip_byte_counts.size() < strip_offsets.size()) {
    // Every strip has a count from here on, so that no reader indexes past the counts.
    warn("ZOT_TIFFInfo::validate() - not enough # of StripByteCounts.");
    if (!strip_byte_counts.resize(strip_offsets.size(), 0)) return false;
  }
  if (is_uncompressed(compression) && input_storage_ != nullptr) {
    uint64_t size = static_cast<uint64_t>(input_storage_->size());
    for (std::size_t i = 0; i < strip_offsets.size(); ++i) {
      if (uint64_t{strip_offsets[i]} + strip_byte_counts[i] > size) {
        ZOT_REPORT(manager(), ZOT_StatusCode::warning_corrupt_data,
                   "ZOT_TIFFInfo::validate() - lacking data.");
        break;
      }
    }
  }

  // Chroma subsampling.
  bool ycbcr = photometric_interpretation == photometric_ycbcr ||
               ((photometric_interpretation == photometric_icclab ||
                 photometric_interpretation == photometric_itulab) &&
                samples_per_pixel == 3);
  if (ycbcr) {
    if (ycbcr_subsampling.empty()) {
      uint16_t factor = 2;
      if (is_uncompressed(compression) &&
          uint64_t{rows_per_strip} * image_width * 3 == strip_byte_counts[0]) {
        warn("ZOT_TIFFInfo::validate() - no YCbCrSubSampling.");
        factor = 1;
      }
      if (!ycbcr_subsampling.assign(2, factor)) {
        ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFInfo::validate()");
        return false;
      }
    } else if (ycbcr_subsampling.size() == 1) {
      return error("ZOT_TIFFInfo::validate() - invalid size for YCbCrSubSampling.");
    } else if (is_subsampled() && encode_type() != ZOT_EncodeType::jpeg()) {
      uint16_t h = ycbcr_subsampling[0], v = ycbcr_subsampling[1];
      if (h == 0 || v == 0 || image_width % h != 0 || rows_per_strip % v != 0) {
        return error("ZOT_TIFFInfo::validate() - invalid width or height for subsampled image.");
      }
    }
  }

  // JPEG.
  if ((compression == compression_old_jpeg || compression == compression_jpeg) && first_bits != 8 &&
      first_bits != 12) {
    return error("ZOT_TIFFInfo::validate() - invalid BitsPerSample for JPEG.");
  }
  if (compression == compression_old_jpeg) {
    // A first strip stored before the interchange stream still describes a page, which loads as one the
    // reader does not decode (its image answers for it) and a save copies as it stands.
    if (tiff_old_jpeg_strip_before_stream(*this)) {
      warn("ZOT_TIFFInfo::validate() - SOS exists before SOI (JPEG).sorry, now can't read in this case.");
    } else if (tiff_old_jpeg_separately_coded(*this)) {
      warn(
          "ZOT_TIFFInfo::validate() - JPEGInterchangeFormatLength's value is not equal to the size of "
          "JPEG-Data(marker + code). maybe its's equal to size of markers before SOS. but no problem!");
    }
  }
  return true;
}

bool ZOT_TIFFInfo::note_directory_places() {
  directory_places_.clear();
  if (compression != compression_old_jpeg && compression != compression_jbig) return true;
  const auto note = [this](uint32_t at) { return at == 0 || directory_places_.push_back(at); };
  const QVTIFF_ImageFileDirectory* d = directory_->directory();
  for (uint32_t i = 0; d != nullptr && i < d->used(); ++i) {
    const QVTIFF_Tag* tag = d->tag(i);
    // The directory starts with its entry count, two bytes before its first entry.
    if (i == 0 && tag->entry_position() >= 2 && !note(tag->entry_position() - 2)) return false;
    if (tag->is_out_of_line() && !note(tag->value_offset())) return false;
  }
  return note(next_ifd_offset_);
}

uint64_t tiff_strips_read(uint64_t image_length, uint64_t rows_per_strip, uint64_t samples, bool planar,
                          uint64_t compression, uint64_t stored) {
  const uint64_t per_plane =
      rows_per_strip == 0 || rows_per_strip >= image_length ? 1 : (image_length + rows_per_strip - 1) / rows_per_strip;
  if (compression == ZOT_TIFFAttributes::compression_jpeg && per_plane == 1 && !planar) return stored;
  const uint64_t planes = planar ? std::max<uint64_t>(samples, 1) : 1;
  // Neither factor exceeds 2^32, so that their product cannot wrap.
  return std::min(per_plane * planes, stored);
}

uint32_t ZOT_TIFFInfo::strips_to_load(uint32_t stored) const {
  // The samples the page has once its fields are completed: SamplesPerPixel, else one a BitsPerSample
  // entry.
  const uint64_t samples = samples_per_pixel != 0 ? samples_per_pixel : bits_per_sample.size();
  return static_cast<uint32_t>(tiff_strips_read(image_length, rows_per_strip, samples,
                                                planar_configuration == planar_planar, compression, stored));
}

bool ZOT_TIFFInfo::load_read_strip_places() {
  const QVTIFF_ImageFileDirectory* d = directory_->directory();
  bool loaded = false;
  for (const uint16_t number : {uint16_t{273}, uint16_t{279}}) {
    const QVTIFF_Tag* tag = d != nullptr ? d->find(number) : nullptr;
    if (tag == nullptr || !tag->is_out_of_line() || !tag->status().succeeded() || tag->value_count() != 0)
      continue;
    // A block that cannot be read leaves its failure as the tag's status, which the fields then show.
    directory_->load_values(input_storage_, number, strips_to_load(tag->count()));
    loaded = true;
  }
  return !loaded || ZOT_TIFFAttributes::load(*directory_);
}

namespace {

// Keeps the first `wanted` values of `values`, giving back the memory of the others.
bool keep_first(ZOT_Vector<unsigned int>& values, uint64_t wanted) {
  if (values.size() <= wanted) return true;
  ZOT_Vector<unsigned int> kept(values.manager());
  if (!kept.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(wanted))) return false;
  values = std::move(kept);
  return true;
}

}  // namespace

bool ZOT_TIFFInfo::keep_read_strips() {
  const uint64_t wanted = tiff_saved_strips(*this);
  if (wanted == 0) return true;
  if (!keep_first(strip_offsets, wanted) || !keep_first(strip_byte_counts, wanted)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFInfo::keep_read_strips()");
    return false;
  }
  return true;
}

bool ZOT_TIFFInfo::assign_page(const ZOT_TIFFInfo& other) {
  if (!ZOT_TIFFAttributes::assign(other) || !ZOT_Header::assign(*other.header()) ||
      !directory_places_.assign(other.directory_places_.begin(), other.directory_places_.end()) ||
      !old_jpeg_pieces_.assign(other.old_jpeg_pieces_)) {
    return false;
  }
  file_places_ = other.file_places_;
  endian_ = other.endian_;
  loaded(other.loaded());
  return true;
}

uint32_t ZOT_TIFFInfo::total_pages() {
  if (!loaded()) return 0;
  if (pages_counted_ != 0) return pages_counted_;
  if (input_storage_ == nullptr || input_storage_->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state,
               "ZOT_TIFFInfo::total_pages() - input storage is already closed.");
    return 0;
  }
  // A page found through the index: the chain before it is the index's, whose offsets a loop may
  // lead back to.
  if (index_ != nullptr && !from_first_page_ &&
      index_->each_before(page_, [this](const ZOT_PageIndex::Page& entry) { return visit(entry.offset); })) {
    from_first_page_ = true;
  }
  int64_t back = input_storage_->position();
  uint32_t count = 1;
  uint32_t offset = next_ifd_offset_;
  // Where the storage keeps no places, no count is read for them.
  const bool keeps_places = input_storage_->places() != nullptr;
  bool unknown_lengths =
      keeps_places && ends_before_places(compression) &&
      (strip_byte_counts.empty() ||
       std::find(strip_byte_counts.begin(), strip_byte_counts.end(), 0u) != strip_byte_counts.end());
  while (offset != 0) {
    if (visited_.contains(offset)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute, "ZOT_TIFFInfo::total_pages()");
      break;
    }
    uint32_t next = 0, fingerprint = 0;
    ZOT_IFDNotes notes;
    const bool indexed = from_first_page_ && index_ != nullptr;
    // Only an IFD whose entry count and link can be read is a page.
    if (!ZOT_TIFFImageFileDirectory::read_link(input_storage_, offset, endian_, &next, nullptr,
                                               indexed ? &fingerprint : nullptr, &notes)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::warning_corrupt_data,
                 "ZOT_TIFFInfo::total_pages() - broken IFD chain");
      break;
    }
    // The page after the last one counted is read all the same, so that a chain going on past the cap
    // is told from one that ends there.
    if (count >= max_pages) {
      pages_beyond_count_ = true;
      ZOT_REPORT(manager(), ZOT_StatusCode::warning_unsupported,
                 "ZOT_TIFFInfo::total_pages() - too many pages");
      break;
    }
    if (!visit(offset)) break;
    // A count that goes on from a chain walked from the first page is that chain: its pages are kept.
    if (indexed && !record(page_ + count, {offset, fingerprint})) break;
    unknown_lengths = unknown_lengths || (keeps_places && has_unknown_lengths(input_storage_, notes, endian_));
    ++count;
    offset = next;
  }
  // Old-style JPEG and JBIG pages with strips of count 0 need the file's places: found now, with the
  // pages, so that no request pays for a walk over the whole file. Kept with the open file only; a
  // shortage is met again, and reported, by the request that needs them, as is a strip whose count runs
  // past the end of the file.
  if (unknown_lengths) file_places()->find_kept(input_storage_);
  input_storage_->seek(back);
  pages_counted_ = count;
  return count;
}

// ---- the pieces of an old-style JPEG page

bool ZOT_OldJPEGPieces::assign(const ZOT_OldJPEGPieces& other) {
  if (&other == this) return true;
  markers_offset = other.markers_offset;
  markers_count = other.markers_count;
  stream_count = other.stream_count;
  measured = other.measured;
  measured_to_a_place = other.measured_to_a_place;
  pad_unclear = other.pad_unclear;
  restart_in_count_0 = other.restart_in_count_0;
  settled_reading = other.settled_reading;
  settled_verified = other.settled_verified;
  ways = other.ways;
  ways_known = other.ways_known;
  return offsets.assign(other.offsets.begin(), other.offsets.end()) &&
         counts.assign(other.counts.begin(), other.counts.end()) &&
         extents.assign(other.extents.begin(), other.extents.end());
}

void ZOT_OldJPEGPieces::clear() {
  markers_offset = markers_count = stream_count = 0;
  offsets.clear();
  counts.clear();
  extents.clear();
  measured = false;
  measured_to_a_place = false;
  pad_unclear = false;
  restart_in_count_0 = false;
  settled_reading = 0;
  settled_verified = false;
  ways = ZOT_OldJPEGWays{};
  ways_known = false;
}

}  // namespace zot
