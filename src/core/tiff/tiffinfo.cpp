// Finding, loading, completing and validating one TIFF page, and counting the pages of its file.
#include "core/tiff/tiffinfo.h"

#include <algorithm>

#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffstrip.h"
#include "framework/io/inputstorage.h"
#include "framework/io/storageplaces.h"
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

// ---- the places of a file

namespace {

// The most places a file's places hold (24 MiB of them); a file that uses more has pages whose strips of
// unknown length cannot be measured.
constexpr std::size_t kMostPlaces = std::size_t{6} << 20;

// A set of nonzero 32-bit offsets, open addressing in a table that doubles at half full.
class OffsetSet {
 public:
  explicit OffsetSet(ZOT_Manager* manager) : slots_(manager) {}
  // Enters `at`: 1 when new, 0 when already in, -1 when memory runs out.
  int insert(uint32_t at) {
    if (2 * (size_ + 1) > slots_.size() && !grow()) return -1;
    return put(slots_, at) ? (++size_, 1) : 0;
  }

 private:
  static bool put(ZOT_Vector<uint32_t>& slots, uint32_t at) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = (at * 2654435761u) & mask;; i = (i + 1) & mask) {
      if (slots[i] == at) return false;
      if (slots[i] == 0) {
        slots[i] = at;
        return true;
      }
    }
  }
  bool grow() {
    ZOT_Vector<uint32_t> bigger(slots_.manager());
    if (!bigger.assign(slots_.empty() ? 64 : 2 * slots_.size(), 0u)) return false;
    for (const uint32_t at : slots_)
      if (at != 0) put(bigger, at);
    slots_ = std::move(bigger);
    return true;
  }

  ZOT_Vector<uint32_t> slots_;
  std::size_t size_ = 0;
};

// The byte ranges of a file that a walk has gone through, each in a class of what the bytes were read as
// (a directory's entries, offsets of child directories, offsets of strips) and of where an entry or value
// falls in them: bytes that several directories or lists overlap are gone through once, so that the walk
// costs what the file holds however its directories and lists overlap. Ranges of a class are kept apart,
// merged where they meet.
class CoveredRanges {
 public:
  explicit CoveredRanges(ZOT_Manager* manager) : ranges_(manager) {}

  // Hands each part of [from, to) of class `kind` not gone through yet to `use` (from, to), in order, and
  // counts the whole range gone through. False when `use` answers false, or when memory runs out (after a
  // report). `use` may go through ranges of other classes, never of this one. A short range is handed
  // whole every time and not kept: what it costs is bounded by the entry or directory that leads to it,
  // and a file of a million small directories keeps no range for each.
  template <class Use>
  bool go_through(uint32_t kind, uint64_t from, uint64_t to, Use&& use) {
    if (from >= to) return true;
    if (to - from <= kShort) return use(from, to);
    const uint64_t base = uint64_t{kind} << kClassShift;
    from += base;
    to += base;
    auto it = ranges_.lower_bound(from);
    if (it != ranges_.begin() && std::prev(it)->second >= from) --it;
    uint64_t start = from, end = to, at = from;
    while (it != ranges_.end() && it->first <= to) {
      if (it->first > at && !use(at - base, it->first - base)) return false;
      at = std::max(at, it->second);
      start = std::min(start, it->first);
      end = std::max(end, it->second);
      const auto next = std::next(it);
      ranges_.erase(it);
      it = next;
    }
    if (at < to && !use(at - base, to - base)) return false;
    return ranges_.insert(start, end).first != ranges_.end();
  }

 private:
  // Offsets are 32 bits and a value 4 bytes at most, so that every range ends below 2^35.
  static constexpr int kClassShift = 40;
  // 16 entries, 48 LONG values.
  static constexpr uint64_t kShort = 192;
  ZOT_Map<uint64_t, uint64_t> ranges_;  // start -> end
};

// The classes of CoveredRanges: entries by where they fall modulo 12, and values by what they are, their
// size and where they fall modulo it.
enum class Values : uint32_t { children = 16, strips = 24 };
uint32_t entry_class(uint64_t first_entry) {
  return static_cast<uint32_t>(first_entry % 12);
}
uint32_t value_class(Values values, uint32_t size, uint64_t at) {
  return static_cast<uint32_t>(values) + (size == 2 ? 0 : 2) + static_cast<uint32_t>(at % size);
}

// Goes through the directories of a classic TIFF file for the places they use, without loading them as
// pages: the chain of pages from the header as far as pages are read, every child directory they lead to
// (and the chains those start), each directory once. Its work is bounded by the file's bytes: values and
// entries past the end of the file are not read, bytes read as entries or offsets are gone through once
// however many directories or lists overlap them, and an offset that leads to no child directory (one the
// file does not hold whole, or whose first entries are of no TIFF field type) notes nothing, so that lists
// running over other data do not scatter places through strips. A page of a million strip offsets costs the
// reads of the ones it uses, a block at a time, not a copy of them all.
class PlaceWalker final : public ZOT_StoragePlaces::Finder {
 public:
  PlaceWalker(ZOT_InputStorage* storage, ZOT_Manager* manager)
      : storage_(storage), manager_(manager), size_(tiff_file_size(storage)) {}

  bool find(ZOT_StoragePlaces::Sink& sink) override {
    OffsetSet directories(manager_);
    CoveredRanges covered(manager_);
    ZOT_Vector<uint32_t> children(manager_);
    Walk walk{sink, directories, covered, children};
    block_held_ = 0;
    uint8_t header[8] = {};
    if (read(0, header, 8) != 8) return true;
    if (header[0] == 'M' && header[1] == 'M') {
      big_ = true;
    } else if (header[0] != 'I' || header[1] != 'I') {
      return true;
    }
    uint64_t at = number(header + 4, 4);
    for (uint32_t page = 0; at != 0 && page <= ZOT_TIFFInfo::max_pages; ++page) {
      bool ended = false;
      if (!enter(walk, at, &ended)) return false;
      if (ended) break;
      uint64_t next = 0;
      if (!directory(walk, at, false, &next) || !children_of(walk)) return false;
      at = next;
    }
    return true;
  }

 private:
  struct Walk {
    ZOT_StoragePlaces::Sink& sink;
    OffsetSet& directories;
    CoveredRanges& covered;
    ZOT_Vector<uint32_t>& children;  // child directories met and not yet gone through, the next last
  };
  // The fields of a directory that decide the strips its image reads (SamplesPerPixel 0 where absent).
  struct ImageFields {
    uint64_t length = 1, rows = 0, samples = 0, bits = 0, planar = 1, compression = 1;
    QVTIFF_RawEntry offsets, stream;
  };
  // The first bytes of a directory as read: its count, its first entries and, for most pages, its link.
  struct Head {
    uint64_t at = 0;
    const uint8_t* bytes = nullptr;
    uint64_t held = 0;
    // The bytes [from, from + n) where the head holds them, else null.
    const uint8_t* holds(uint64_t from, uint64_t n) const {
      return from >= at && from - at + n <= held ? bytes + (from - at) : nullptr;
    }
  };

  // A page's directory of up to 16 entries is read in one piece; a child directory's in a larger one that
  // serves the child directories after it that it holds (a list's children are walked in file order).
  static constexpr uint64_t kPageHead = 2 + 12 * 16 + 4;
  static constexpr uint64_t kChildHead = 512;
  // Entries of a child directory whose types are looked at before it is walked.
  static constexpr uint64_t kLookedAt = 16;

  int64_t read(uint64_t at, void* data, int64_t n) {
    if (at >= size_) return 0;
    return storage_->read_at(static_cast<int64_t>(at), data, n);
  }
  uint64_t number(const uint8_t* p, int n) const { return qvtiff_number(p, n, big_); }
  // A place within the file; false when the sink stops the walk.
  bool note(Walk& w, uint64_t at) { return at == 0 || at >= size_ || w.sink.note(static_cast<uint32_t>(at)); }
  bool no_memory() {
    if (manager_->ok()) ZOT_REPORT(manager_, ZOT_StatusCode::error_no_memory, "ZOT_TIFFFilePlaces::walk()");
    return false;
  }

  // The head of the directory at `at`: from the block last read where it holds a page's head from there
  // (or the file's end), else read.
  Head head(uint64_t at, bool child) {
    const uint64_t end = block_at_ + block_held_;
    if (block_held_ == 0 || at < block_at_ || at >= end || (at + kPageHead > end && end < size_)) {
      const int64_t got = read(at, block_, static_cast<int64_t>(child ? kChildHead : kPageHead));
      block_at_ = at;
      block_held_ = got > 0 ? static_cast<uint64_t>(got) : 0;
    }
    Head h;
    h.at = at;
    h.bytes = block_ + (at - block_at_);
    h.held = block_at_ + block_held_ - at;
    return h;
  }

  // Enters a directory met: *ended when it was met before or lies past the end of the file. False after a
  // report.
  bool enter(Walk& w, uint64_t at, bool* ended) {
    *ended = true;
    if (at == 0 || at >= size_) return true;
    const int entered = w.directories.insert(static_cast<uint32_t>(at));
    if (entered < 0) return no_memory();
    *ended = entered == 0;
    return true;
  }

  // Whether the bytes at a child directory's offset read as a directory: the file holds its entries and
  // link, and those of its first entries that its head holds are of TIFF field types.
  bool reads_as_directory(const Head& h, uint64_t n) const {
    if (2 + 12 * n + 4 > size_ - h.at) return false;
    const uint64_t shown = std::min<uint64_t>({n, kLookedAt, (h.held - 2) / 12});
    for (uint64_t k = 0; k < shown; ++k)
      if (qvtiff_type_size(static_cast<uint16_t>(number(h.bytes + 2 + 12 * k + 2, 2))) == 0) return false;
    return true;
  }

  // The places of the directory at `at` (a child directory or a page), the child directories it leads
  // to, and the directory it links to (0 where the file does not hold its link).
  bool directory(Walk& w, uint64_t at, bool child, uint64_t* next) {
    *next = 0;
    const Head h = head(at, child);
    if (h.held < 2) return true;
    const uint64_t n = number(h.bytes, 2);
    if (child && !reads_as_directory(h, n)) return true;
    if (!note(w, at)) return false;
    const uint64_t first = at + 2, held = std::min<uint64_t>(n, (size_ - first) / 12);
    ImageFields image;
    // Entries that another directory went through were noted there; this one's strips are those of the
    // entries it goes through itself.
    if (!w.covered.go_through(entry_class(first), first, first + 12 * held,
                              [&](uint64_t from, uint64_t to) { return entries(w, h, from, to, image); }))
      return false;
    if (image.stream.count != 0 && !note(w, first_value(image.stream))) return false;
    if (!strips(w, image)) return false;
    if (held < n) return true;
    uint8_t link[4] = {};
    const uint8_t* held_link = h.holds(first + 12 * n, 4);
    if (held_link == nullptr && read(first + 12 * n, link, 4) == 4) held_link = link;
    *next = held_link != nullptr ? number(held_link, 4) : 0;
    return note(w, *next);
  }

  // Goes through the entries [from, to) of the directory whose head is `h`.
  bool entries(Walk& w, const Head& h, uint64_t from, uint64_t to, ImageFields& image) {
    uint8_t raw[12 * 256];
    while (from < to) {
      const uint64_t bytes = std::min<uint64_t>(to - from, sizeof raw);
      const uint8_t* block = h.holds(from, bytes);
      if (block == nullptr) {
        if (read(from, raw, static_cast<int64_t>(bytes)) != static_cast<int64_t>(bytes)) return true;
        block = raw;
      }
      for (uint64_t i = 0; i < bytes; i += 12)
        if (!entry(w, qvtiff_raw_entry(block + i, big_), image)) return false;
      from += bytes;
    }
    return true;
  }

  // Notes where an entry's values stored apart lie, queues the child directories it leads to, and keeps
  // what it says of the image.
  bool entry(Walk& w, const QVTIFF_RawEntry& e, ImageFields& image) {
    if (e.out_of_line() && !note(w, number(e.field, 4))) return false;
    if (e.count == 0 || (e.type != 3 && e.type != 4 && e.type != 13)) return true;
    if (qvtiff_is_directory_tag(e.tag, e.type)) return queue_children(w, e);
    switch (e.tag) {
      case 257:
        image.length = first_value(e);
        break;
      case 258:
        image.bits = e.count;
        break;
      case 259:
        image.compression = first_value(e);
        break;
      case 273:
        image.offsets = e;
        break;
      case 277:
        image.samples = first_value(e);
        break;
      case 278:
        image.rows = first_value(e);
        break;
      case 284:
        image.planar = first_value(e);
        break;
      case 513:
        image.stream = e;
        break;
      default:
        break;
    }
    return true;
  }

  // Queues the child directories an entry names, so that they are walked in file order, each once.
  bool queue_children(Walk& w, const QVTIFF_RawEntry& e) {
    const std::size_t first = w.children.size();
    const uint64_t size = size_;
    if (!each_value(w, e, e.count, Values::children, [&w, size](uint64_t child) {
          return child == 0 || child >= size || w.children.push_back(static_cast<uint32_t>(child));
        }))
      return no_memory();
    const auto named = w.children.begin() + static_cast<std::ptrdiff_t>(first);
    std::sort(named, w.children.end(), std::greater<uint32_t>());
    w.children.erase(std::unique(named, w.children.end()), w.children.end());
    return true;
  }

  // The first `n` values of an entry of SHORT, LONG or IFD numbers, each handed to `use` (which answers
  // false to stop): those stored in the entry, or of those stored apart the ones that lie whole in the
  // file and were not gone through as `values` before, read a block at a time.
  template <class Use>
  bool each_value(Walk& w, const QVTIFF_RawEntry& e, uint64_t n, Values values, Use&& use) {
    const uint32_t size = qvtiff_type_size(e.type);
    if (size != 2 && size != 4) return true;
    n = std::min<uint64_t>(n, e.count);
    if (!e.out_of_line()) {
      for (uint64_t k = 0; k < n; ++k)
        if (!use(number(e.field + k * size, static_cast<int>(size)))) return false;
      return true;
    }
    const uint64_t base = number(e.field, 4);
    if (base >= size_) return true;
    const uint64_t end = base + std::min(n, (size_ - base) / size) * size;
    return w.covered.go_through(value_class(values, size, base), base, end, [&](uint64_t from, uint64_t to) {
      uint8_t block[4096];
      for (; from < to; from += sizeof block) {
        const uint64_t want = std::min<uint64_t>(to - from, sizeof block);
        const int64_t got = read(from, block, static_cast<int64_t>(want));
        for (uint64_t j = 0; j < want; j += size) {
          const uint64_t v = got >= static_cast<int64_t>(j + size) ? number(block + j, static_cast<int>(size)) : 0;
          if (!use(v)) return false;
        }
      }
      return true;
    });
  }
  // The first value of an entry of SHORT, LONG or IFD numbers (0 where it cannot be read).
  uint64_t first_value(const QVTIFF_RawEntry& e) {
    const uint32_t size = qvtiff_type_size(e.type);
    if (size != 2 && size != 4) return 0;
    if (!e.out_of_line()) return number(e.field, static_cast<int>(size));
    uint8_t v[4] = {};
    return read(number(e.field, 4), v, size) == size ? number(v, static_cast<int>(size)) : 0;
  }

  // The strips a directory's image reads, as a page's load reads them.
  bool strips(Walk& w, const ImageFields& image) {
    const uint64_t used =
        tiff_strips_read(image.length, image.rows, image.samples != 0 ? image.samples : image.bits,
                         image.planar == ZOT_TIFFAttributes::planar_planar, image.compression, image.offsets.count);
    return each_value(w, image.offsets, used, Values::strips, [this, &w](uint64_t at) { return note(w, at); });
  }

  // Goes through the child directories met so far, and those they lead to, each with the chain it starts.
  bool children_of(Walk& w) {
    while (!w.children.empty()) {
      uint64_t at = w.children.back();
      w.children.pop_back();
      for (;;) {
        bool ended = false;
        if (!enter(w, at, &ended)) return false;
        if (ended) break;
        if (!directory(w, at, true, &at)) return false;
      }
    }
    return true;
  }

  ZOT_InputStorage* storage_;
  ZOT_Manager* manager_;
  uint64_t size_;
  bool big_ = false;
  // The block a directory's head was last read into.
  uint8_t block_[kChildHead] = {};
  uint64_t block_at_ = 0, block_held_ = 0;
};

// Notes places into a vector, as a request that has no open file to keep them in holds them.
class VectorSink final : public ZOT_StoragePlaces::Sink {
 public:
  explicit VectorSink(ZOT_Vector<unsigned int>& places) : places_(places) {}
  bool note(uint32_t at) override {
    if (places_.size() >= kMostPlaces) {
      too_many = true;
      return false;
    }
    return places_.push_back(at);
  }
  bool too_many = false;

 private:
  ZOT_Vector<unsigned int>& places_;
};

}  // namespace

bool ZOT_TIFFFilePlaces::walk(ZOT_InputStorage* storage) {
  places_.clear();
  walked_ = nullptr;
  ZOT_Manager* m = places_.manager();
  PlaceWalker walker(storage, m);
  VectorSink sink(places_);
  const bool found = walker.find(sink);
  if (!found && !sink.too_many) {
    if (m->ok()) ZOT_REPORT(m, ZOT_StatusCode::error_no_memory, "ZOT_TIFFFilePlaces::walk()");
    return false;
  }
  too_many_ = sink.too_many;
  if (too_many_) places_.clear();
  std::sort(places_.begin(), places_.end());
  places_.erase(std::unique(places_.begin(), places_.end()), places_.end());
  walked_ = storage;
  return true;
}

ZOT_StoragePlaces::State ZOT_TIFFFilePlaces::find_kept(ZOT_InputStorage* storage) {
  ZOT_StoragePlaces* kept = storage->places();
  return kept != nullptr ? find_into(kept, storage) : ZOT_StoragePlaces::State::unknown;
}

ZOT_StoragePlaces::State ZOT_TIFFFilePlaces::find_into(ZOT_StoragePlaces* kept, ZOT_InputStorage* storage) {
  PlaceWalker walker(storage, places_.manager());
  return kept->find_once(places_.manager(), walker, kMostPlaces);
}

bool ZOT_TIFFFilePlaces::next_after(ZOT_InputStorage* storage, uint64_t at, uint64_t end, uint64_t* next) {
  ZOT_Manager* m = places_.manager();
  ZOT_StoragePlaces* kept = storage->places();
  bool too_many = false;
  if (kept != nullptr) {
    bool found = false;
    // Another request may forget the places of a file that changed between the walk and the search.
    for (int tries = 0; tries < 2 && !found && !too_many; ++tries) {
      const ZOT_StoragePlaces::State state = find_into(kept, storage);
      if (state == ZOT_StoragePlaces::State::unknown) break;
      too_many = state == ZOT_StoragePlaces::State::too_many;
      found = !too_many && kept->next_after(at, end, next);
    }
    if (!found && !too_many) {
      if (m->ok()) ZOT_REPORT(m, ZOT_StatusCode::error_no_memory, "ZOT_TIFFFilePlaces::next_after()");
      return false;
    }
  } else {
    if (walked_ != storage && !walk(storage)) return false;
    too_many = too_many_;
    const auto after = std::upper_bound(places_.begin(), places_.end(), at,
                                        [](uint64_t a, unsigned int p) { return a < p; });
    *next = after != places_.end() ? std::min<uint64_t>(*after, end) : end;
  }
  if (too_many) {
    // Another page's strip may lie anywhere after this one: it is not measured rather than measured wrong.
    ZOT_REPORT(m, ZOT_StatusCode::error_unsupported,
               "ZOT_TIFFFilePlaces::next_after() - the file uses too many places to measure strips of "
               "unknown length.");
    return false;
  }
  return true;
}

}  // namespace zot
