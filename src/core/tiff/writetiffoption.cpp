// Filling and copying the attributes of a page to write.
#include "core/tiff/writetiffoption.h"

#include <algorithm>

#include "core/ccitt/ccittoption.h"
#include "core/ccitt/decode.h"
#include "core/jpeg/encodejpegoption.h"
#include "core/tiff/oldjpegreadings.h"
#include "core/tiff/readtiff.h"
#include "core/tiff/stripreadahead.h"
#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffstrip.h"
#include "core/tiff/writetiffstorage.h"
#include "framework/manager/manager.h"

namespace zot {

// Turns either an image header with a coder, or a page of an existing TIFF file, into the
// directory written for a page. On the image path fill_attributes derives the attributes from the
// header and then from the coder's option, and store_page puts them into the storage's directory.
// On the page path the constructor copies attributes and tags up front, fill_attributes leaves
// them alone, and store_page and write_linked work from tags_. from_page chooses between the two
// paths. Failures come back as false, or through copied_ where a constructor has no result to
// give.
ZOT_WriteTIFFOption::ZOT_WriteTIFFOption(ZOT_Manager* manager, uint32_t x_resolution, uint32_t y_resolution,
                                         const ZOT_Decode* coder, uint32_t byte_order)
    : ZOT_Utility(manager), ZOT_TIFFAttributes(manager), byte_order(byte_order), coder(coder) {
  this->x_resolution = Rational(x_resolution, 1);
  this->y_resolution = Rational(y_resolution, 1);
}

const ZOT_EncodeType* ZOT_WriteTIFFOption::write_encode_type() const {
  return coder != nullptr ? coder->encode_type() : ZOT_EncodeType::raw();
}

// The header step has to run first: the option step reads image_length, samples_per_pixel and
// photometric_interpretation to choose the subsampling and count the strips. After false the
// attributes may be partly filled.
bool ZOT_WriteTIFFOption::fill_attributes(const ZOT_Header& header) {
  if (!attributes_from_header(header) || !attributes_from_option()) return false;
  // Orientation and resolution unit are defaulted only where absent, so values set before the call
  // survive.
  if (orientation == orientation_absent) orientation = orientation_top_left;
  if (resolution_unit == resolution_unit_absent) resolution_unit = resolution_unit_inch;
  return true;
}

bool ZOT_WriteTIFFOption::attributes_from_header(const ZOT_Header& header) {
  extra_samples.clear();
  image_width = header.width();
  image_length = header.height();
  samples_per_pixel = header.samples_per_pixel();
  // One entry per sample: 3 samples of 8 bits give 8, 8, 8.
  if (!bits_per_sample.assign(samples_per_pixel, header.bits_per_sample())) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_WriteTIFFOption::attributes_from_header()");
    return false;
  }
  const ZOT_ColorType* c = header.color_type();
  // A palette changes the photometric value only for the two RGB colour types below.
  const bool palette = !header.palette().empty();
  if (c == ZOT_ColorType::gray()) {
    photometric_interpretation = photometric_black_is_zero;
  } else if (c == ZOT_ColorType::gray_reverse()) {
    photometric_interpretation = photometric_white_is_zero;
  } else if (c == ZOT_ColorType::s_rgb() || c == ZOT_ColorType::adobe_rgb()) {
    photometric_interpretation = palette ? photometric_palette : photometric_rgb;
  } else if (c == ZOT_ColorType::cmy() || c == ZOT_ColorType::cmyk()) {
    photometric_interpretation = photometric_separated;
  } else if (c == ZOT_ColorType::lstar() || c == ZOT_ColorType::itu_lab()) {
    photometric_interpretation = photometric_itulab;
  } else if (c == ZOT_ColorType::icc_lab()) {
    photometric_interpretation = photometric_icclab;
  } else if (c == ZOT_ColorType::ycbcr()) {
    photometric_interpretation = photometric_ycbcr;
  }
  // Data not coded as JPEG is stored at full resolution, which the pair 1, 1 states; a TIFF reader
  // that finds no YCbCrSubSampling assumes 2, 2. For JPEG the pair follows the coder's sampling
  // and is set in attributes_from_option.
  if ((c == ZOT_ColorType::icc_lab() || c == ZOT_ColorType::itu_lab() || c == ZOT_ColorType::ycbcr()) &&
      write_encode_type() != ZOT_EncodeType::jpeg() && !ycbcr_subsampling.assign(2, 1)) {
    return false;
  }
  return palette2colormap(header.palette());
}

// ColorMap is laid out by component: all reds, then all greens, then all blues, each 2^bits values
// of 16 bits. With 4 bits there are 16 entries and 48 values, and the blue of colour 5 lands at 2
// * 16 + 5 = 37. Reads bits_per_sample, so that has to be set before.
bool ZOT_WriteTIFFOption::palette2colormap(const ZOT_Header::ZOT_Palette& palette) {
  color_map.clear();
  if (palette.empty()) return true;
  const uint16_t bits = bits_per_sample.empty() ? 0 : bits_per_sample[0];
  // At most 16 bits keeps the shift below at 65536 entries or fewer. Three channels are the least
  // the copy loop reads; further channels are stepped over by the stride.
  if (bits > 16 || palette.data() == nullptr || palette.channels() < 3) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_WriteTIFFOption::palette2colormap()");
    return false;
  }
  const uint32_t entries = uint32_t{1} << bits;
  if (!color_map.assign(std::size_t{3} * entries, 0)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_WriteTIFFOption::palette2colormap()");
    return false;
  }
  // Colours beyond what the sample bits can index are dropped; entries the palette does not reach
  // keep the 0 they were assigned.
  const uint32_t count = palette.count() < entries ? palette.count() : entries;
  const uint32_t size = palette.bits() == 16 ? 2 : 1;
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t c = 0; c < 3; ++c) {
      const uint8_t* p = palette.data() + (std::size_t{i} * palette.channels() + c) * size;
      // 16-bit palette values are read low byte first whatever the machine. 8-bit values are
      // spread over the full range by 257: 255 becomes 65535 and 128 becomes 32896.
      uint16_t v = size == 2 ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] * 257);
      color_map[std::size_t{c} * entries + i] = v;
    }
  }
  return true;
}

// Maps the encode type to a Compression value, refuses coder settings that the tags written here
// could not describe to a reader, and then sizes the strip arrays.
bool ZOT_WriteTIFFOption::attributes_from_option() {
  const char* text = "ZOT_WriteTIFFOption::attributes_from_option()";
  auto refuse = [&](const char* why) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, why);
    return false;
  };
  const ZOT_EncodeType* type = write_encode_type();
  // Stays null without a coder. The casts below turn a null option, or one of another type, into
  // null as well, so each branch has to deal with that.
  const ZOT_DecodeOption* option = coder != nullptr ? coder->option() : nullptr;
  if (type == ZOT_EncodeType::raw()) {
    compression = compression_none;
  } else if (type == ZOT_EncodeType::jpeg()) {
    compression = compression_jpeg;
    // Any form but 7 is written as old-style JPEG, with the whole image in one strip.
    if (jpeg_form != 7) {
      compression = compression_old_jpeg;
      rows_per_strip = image_length;
    }
    if (photometric_interpretation == photometric_ycbcr || photometric_interpretation == photometric_icclab ||
        photometric_interpretation == photometric_itulab) {
      const auto* jpeg = dynamic_cast<const ZOT_EncodeJPEGAttributes*>(option);
      // The first two hex digits are the horizontal and vertical factors: 0x411111 gives 4, 1. A
      // coder whose option carries no JPEG attributes is taken to subsample 2, 1.
      const uint32_t code = jpeg != nullptr ? jpeg->sampling() : 0x211111;
      uint16_t h = 0, v = 0;
      switch (code) {
        case 0x111111:
          h = 1, v = 1;
          break;
        case 0x211111:
          h = 2, v = 1;
          break;
        case 0x221111:
          h = 2, v = 2;
          break;
        case 0x411111:
          h = 4, v = 1;
          break;
        default:
          return refuse("ZOT_WriteTIFFOption::attributes_from_option() - invalid subsampling.");
      }
      // assign drops whatever pair was there before, so the result is exactly h, v.
      if (!ycbcr_subsampling.assign(1, h) || !ycbcr_subsampling.push_back(v)) return false;
    }
  } else if (type == ZOT_EncodeType::pack_bits()) {
    compression = compression_packbits;
  } else if (type == ZOT_EncodeType::mh()) {
    const auto* mh = dynamic_cast<const ZOT_CCITTMHOption*>(option);
    if (mh == nullptr) return refuse(text);
    // End-of-line codes decide between two Compression values for the same coding. With them the
    // data is T.4, where byte alignment is stated as fill bits.
    if (mh->eol()) {
      if (!mh->rtc())
        return refuse("ZOT_WriteTIFFOption::attributes_from_option() - MHOtion, must rtc()==true");
      compression = compression_ccitt_t4;
      t4_options = T4Options(mh->byte_aligned() ? t4_fill_bits : 0);
    } else {
      // Without end-of-line codes the Compression value implies that each row starts on a byte
      // boundary, and no tag could say otherwise, so unaligned rows are refused.
      if (!mh->byte_aligned()) {
        return refuse(
            "ZOT_WriteTIFFOption::attributes_from_option() - MH option's byte-aligned should be true.");
      }
      compression = compression_ccitt_mh;
    }
  } else if (type == ZOT_EncodeType::mr()) {
    const auto* mr = dynamic_cast<const ZOT_CCITTMROption*>(option);
    if (mr == nullptr || !mr->rtc()) {
      return refuse("ZOT_WriteTIFFOption::attributes_from_option() - MROtion, must rtc()==true");
    }
    compression = compression_ccitt_t4;
    // MR shares its Compression value with MH that has end-of-line codes; only the two-dimensional
    // bit tells a reader which of them it has.
    t4_options = T4Options(mr->byte_aligned() ? t4_two_dimensional | t4_fill_bits : t4_two_dimensional);
  } else if (type == ZOT_EncodeType::mmr()) {
    const auto* mmr = dynamic_cast<const ZOT_CCITTMMROption*>(option);
    // The options are written as 0, which leaves no way to tell a reader of byte-aligned rows.
    if (mmr == nullptr || mmr->byte_aligned() || !mmr->eofb()) {
      return refuse(
          "ZOT_WriteTIFFOption::attributes_from_option() - MMROtion, must (byte_aligned()==false) && "
          "(eofb()==true)");
    }
    compression = compression_ccitt_t6;
    t6_options = T6Options(0);
  } else if (type == ZOT_EncodeType::jbig()) {
    compression = compression_jbig;
  } else {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  // Both values stand for a single strip; 0xFFFFFFFF is also the TIFF default for RowsPerStrip.
  if (rows_per_strip == 0xFFFFFFFF || rows_per_strip == 0) rows_per_strip = image_length;
  // An image of no rows leaves rows_per_strip at 0; dividing by 1 then gives 0 strips instead of a
  // division by zero.
  const uint64_t rows = rows_per_strip == 0 ? 1 : rows_per_strip;
  // Rounds up, so a short last strip counts: 100 rows at 32 a strip give 131 / 32 = 4 strips.
  // Planar data has that many for each sample, so 12 for three samples. The 64-bit sum cannot
  // wrap.
  uint64_t strips = (uint64_t{image_length} + rows - 1) / rows;
  if (planar_configuration == planar_planar) strips *= samples_per_pixel;
  // The zeros only reserve room in the directory. ZOT_WriteTIFFStorage patches in the real places
  // as strips end, and refuses strips beyond the directory's count.
  if (!strip_offsets.assign(strips, 0) || !strip_byte_counts.assign(strips, 0)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, text);
    return false;
  }
  return true;
}

bool ZOT_WriteTIFFOption::store_page(ZOT_WriteTIFFStorage& storage) const {
  // The storage has one directory object for all its pages, so the tags of the page before must go
  // first.
  ZOT_TIFFImageFileDirectory& directory = *storage.directory();
  directory.clear();
  return store(directory);
}

bool ZOT_WriteTIFFOption::copy(const ZOT_WriteTIFFOption& other) {
  if (&other == this) return true;
  // The copy is compared with its source even when assign reports success.
  if (!assign(other) || *this != other) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_WriteTIFFOption::copy_from()");
    return false;
  }
  byte_order = other.byte_order;
  // Only the pointer is taken, so the coder has to outlive both options.
  coder = other.coder;
  jpeg_form = other.jpeg_form;
  return true;
}

// ---- from a page

ZOT_WriteTIFFCodeOption::ZOT_WriteTIFFCodeOption(ZOT_Manager* manager)
    : ZOT_WriteTIFFOption(manager, 0, 0, nullptr, 1), old_jpeg_pieces(manager), tags_(manager) {}

// The zero resolutions and the null coder passed to the base are placeholders: assign brings the
// page's resolutions, and the encode type is taken from the attributes. Callers have to ask
// copied() before using the option.
ZOT_WriteTIFFCodeOption::ZOT_WriteTIFFCodeOption(ZOT_Manager* manager, const ZOT_TIFFInfo& info)
    : ZOT_WriteTIFFOption(manager, 0, 0, nullptr,
                          info.endian() == ZOT_TIFFImageFileHeader::little_endian ? 1 : 0),
      old_jpeg_pieces(manager),
      tags_(manager) {
  from_page = 1;
  jpeg_form = info.compression == compression_old_jpeg ? 6 : 7;
  // Narrows info to its attributes, so that assign and the comparison see that part alone.
  const ZOT_TIFFAttributes& page = info;
  if (!assign(page) || *this != page || !take_old_jpeg_pieces(info)) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_no_memory, "ZOT_WriteTIFFOption::copy_from()");
    copied_ = false;
    return;
  }
  copied_ = tags_.load(info);
}

namespace {

// Whether the page's counts of 0 hold its decode to its bytes: its strips are read apart (coded apart from
// the stream, or its markers and strips lie apart in the file, or its tags allow the stream as it lies as
// well), one of count 0 among
// them measured up to the next place of its file (no EOI, nor RST marker followed by zero bytes only,
// ending its data). Such a strip may run over bytes of something else, which only a decode held to every
// byte tells from data; a copy stating the strip's measured count would be read without that hold.
// Strips coded apart from the stream keep their counts of 0 only where that held decode does not go
// through (libtiff reads such strips of count 0 wrong and needs their lengths); the page is then decoded
// once, through a block of the file read ahead, so that its strips cost a read of the file per block.
bool held_by_counts_of_0(const ZOT_TIFFInfo& info, ZOT_InputStorage* storage) {
  const ZOT_OldJPEGPieces& pieces = info.old_jpeg_pieces();
  ZOT_Manager* m = pieces.offsets.manager();
  ZOT_OldJPEGWays ways;
  // tiff_old_jpeg_ways stands last because it fills the ways examined below. If they cannot be
  // worked out, the answer is no.
  if (!pieces.measured_to_a_place || !tiff_old_jpeg_several_strips(info) ||
      !tiff_old_jpeg_count_0_among(info, pieces.offsets.size()) || !tiff_old_jpeg_ways(info, storage, &ways))
    return false;
  const bool stream_too = std::any_of(ways.way, ways.way + ways.count, [](const ZOT_OldJPEGWay& w) {
    return w.kind == ZOT_OldJPEGReadingKind::stream_as_it_lies;
  });
  const bool coded_apart = tiff_old_jpeg_separately_coded(info);
  if (!stream_too && !coded_apart && !tiff_old_jpeg_pieces_apart(info, storage)) return false;
  if (!coded_apart) return true;
  // A page of the tables form (no stream, strip 0 no stream either) is decoded from its tags' tables.
  if (info.jpeg_interchange_format == 0 &&
      (pieces.offsets.empty() || !tiff_starts_with_soi(storage, pieces.offsets[0])))
    return false;
  // Only strips coded apart, outside the tables form, come this far and pay for a trial decode.
  // Without the read-ahead block the answer is no, and the counts are not kept.
  ZOT_StripReadAhead* ahead = ZOT_StripReadAhead::create(m, storage, ZOT_StripReadAhead::kBlockBytes);
  if (ahead == nullptr) return false;
  ZOT_ReadTIFF reader(m);
  ZOT_ReadTIFF::OldJPEGRead read;
  bool decodes = true;
  const bool read_ok = reader.old_jpeg_read(ahead, &info, &read, &decodes);
  ahead->release();
  // Both parts are needed: the read itself has to succeed and find that the page does not decode.
  // A failed read proves nothing about the counts.
  return read_ok && !decodes;
}

}  // namespace

// Pages of other compressions succeed with no pieces taken, so the constructor can call this for
// each page.
bool ZOT_WriteTIFFCodeOption::take_old_jpeg_pieces(const ZOT_TIFFInfo& info) {
  if (info.compression != compression_old_jpeg) return true;
  ZOT_InputStorage* storage = info.input_storage();
  const ZOT_OldJPEGPieces* pieces = tiff_old_jpeg_pieces(info, storage);
  if (pieces == nullptr || !old_jpeg_pieces.assign(*pieces)) return false;
  old_jpeg_held_by_counts_of_0 = held_by_counts_of_0(info, storage);
  return true;
}

bool ZOT_WriteTIFFCodeOption::fill_attributes(const ZOT_Header& header) {
  return from_page != 0 || ZOT_WriteTIFFOption::fill_attributes(header);
}

// With from_page set there is no coder from the constructor, and the base would answer raw; the
// page's own attributes know the type.
const ZOT_EncodeType* ZOT_WriteTIFFCodeOption::write_encode_type() const {
  return from_page != 0 ? encode_type() : ZOT_WriteTIFFOption::write_encode_type();
}

bool ZOT_WriteTIFFCodeOption::store_page(ZOT_WriteTIFFStorage& storage) const {
  if (from_page == 0) return ZOT_WriteTIFFOption::store_page(storage);
  // The page's own tags, not the attributes: those hold what loading the page repaired and defaulted
  // (ExtraSamples, BitsPerSample, RowsPerStrip, PhotometricInterpretation, ...), which the page's file
  // does not say and other readers would take at their word.
  ZOT_TIFFImageFileDirectory& directory = *storage.directory();
  directory.clear();
  return tags_.store(directory, *this, &storage.copied_ranges());
}

bool ZOT_WriteTIFFCodeOption::write_linked(ZOT_WriteTIFFStorage& storage) const {
  return from_page == 0 || tags_.write_linked(storage);
}

bool ZOT_WriteTIFFCodeOption::copy(const ZOT_WriteTIFFOption& other) {
  if (!ZOT_WriteTIFFOption::copy(other)) return false;
  const auto* page = dynamic_cast<const ZOT_WriteTIFFCodeOption*>(&other);
  // The base call has already copied all that a plain option holds.
  if (page == nullptr) return true;
  from_page = page->from_page;
  copied_ = page->copied_;
  old_jpeg_held_by_counts_of_0 = page->old_jpeg_held_by_counts_of_0;
  // A failure here comes after from_page and the other fields were changed, so after false the
  // target is a mix and must not be written.
  return old_jpeg_pieces.assign(page->old_jpeg_pieces) && tags_.assign(page->tags_);
}

}  // namespace zot
