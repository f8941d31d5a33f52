// Loading, storing, comparing and mapping the fields of one TIFF page.
#include "core/tiff/tiffattributes.h"

#include <algorithm>
#include <cstring>

#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tifftagvaluegetter.h"
#include "core/tiff/tifftagvaluesetter.h"
#include "framework/manager/manager.h"
#include "lib/qvtiff/tag.h"

namespace zot {

namespace {

// Copies a list element by element; the result of assign() is passed on, so a failed copy stops
// the walk in for_each_field(). Overload resolution prefers this form to the plain one below for
// any ZOT_Vector.
template <class T>
bool copy_field(ZOT_Vector<T>& to, const ZOT_Vector<T>& from) {
  return to.assign(from.begin(), from.end());
}
// No result of assign() is used here, so the sizes are compared afterwards: a copy of another
// length than its source counts as a failure.
bool copy_field(ZOT_BasicString<char>& to, const ZOT_BasicString<char>& from) {
  to.assign(from);
  return to.size() == from.size();
}
// Numbers, enums and single rationals land here; plain assignment is taken as unable to fail, so
// the answer is always true.
template <class T>
bool copy_field(T& to, const T& from) {
  to = from;
  return true;
}

// Lists are equal when they have the same length and equal elements in the same order. Only
// operator== is asked of the element type, which lets numbers, enums and rationals share this
// code.
template <class T>
bool same_field(const ZOT_Vector<T>& a, const ZOT_Vector<T>& b) {
  // Must come before the loop, which indexes b by the size of a.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}
// Compares by length and then by bytes, so text after an embedded NUL counts too, which a strcmp()
// would miss. The size test comes first and keeps memcmp() within both strings.
bool same_field(const ZOT_BasicString<char>& a, const ZOT_BasicString<char>& b) {
  return a.size() == b.size() && std::memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}
template <class T>
bool same_field(const T& a, const T& b) {
  return a == b;
}

}  // namespace

// Calls f(field of a, field of b) for every field, in declaration order, while f answers true.
template <class A, class B, class F>
bool for_each_field(A& a, B& b, F&& f) {
  // This is the one list that assign() and operator!= share, and load() resets through assign(). A
  // new field must be added here, or it is neither copied, compared nor reset. The && chain stops
  // at the first false: for a copy that leaves the earlier fields already overwritten, for a
  // comparison it means the first difference settles the answer. The manager pointer is left out
  // on purpose of both uses: it is no page data.
  return f(a.new_subfile_type, b.new_subfile_type) && f(a.image_width, b.image_width) &&
         f(a.image_length, b.image_length) && f(a.bits_per_sample, b.bits_per_sample) &&
         f(a.samples_per_pixel, b.samples_per_pixel) && f(a.planar_configuration, b.planar_configuration) &&
         f(a.compression, b.compression) && f(a.orientation, b.orientation) &&
         f(a.fill_order, b.fill_order) && f(a.ycbcr_positioning, b.ycbcr_positioning) &&
         f(a.ycbcr_subsampling, b.ycbcr_subsampling) && f(a.x_resolution, b.x_resolution) &&
         f(a.y_resolution, b.y_resolution) && f(a.resolution_unit, b.resolution_unit) &&
         f(a.t4_options, b.t4_options) && f(a.t6_options, b.t6_options) &&
         f(a.rows_per_strip, b.rows_per_strip) && f(a.tile_width, b.tile_width) &&
         f(a.extra_samples, b.extra_samples) && f(a.predictor, b.predictor) &&
         f(a.strip_offsets, b.strip_offsets) && f(a.strip_byte_counts, b.strip_byte_counts) &&
         f(a.jpeg_interchange_format, b.jpeg_interchange_format) &&
         f(a.jpeg_interchange_format_length, b.jpeg_interchange_format_length) &&
         f(a.jpeg_tables, b.jpeg_tables) && f(a.photometric_interpretation, b.photometric_interpretation) &&
         f(a.color_map, b.color_map) && f(a.transfer_function, b.transfer_function) &&
         f(a.white_point, b.white_point) && f(a.primary_chromaticities, b.primary_chromaticities) &&
         f(a.ycbcr_coefficients, b.ycbcr_coefficients) &&
         f(a.reference_black_white, b.reference_black_white) && f(a.image_description, b.image_description) &&
         f(a.make, b.make) && f(a.model, b.model) && f(a.document_name, b.document_name) &&
         f(a.page_name, b.page_name) && f(a.software, b.software) && f(a.date_time, b.date_time) &&
         f(a.artist, b.artist) && f(a.host_computer, b.host_computer) && f(a.copyright, b.copyright) &&
         f(a.sub_ifds, b.sub_ifds);
}

// Only the containers and the manager pointer are set here; numbers, enums and rationals take the
// defaults given at their declarations. load() relies on this, since a freshly constructed object
// is its source of defaults.
ZOT_TIFFAttributes::ZOT_TIFFAttributes(ZOT_Manager* manager)
    : bits_per_sample(manager),
      ycbcr_subsampling(manager),
      extra_samples(manager),
      strip_offsets(manager),
      strip_byte_counts(manager),
      jpeg_tables(manager),
      color_map(manager),
      transfer_function(manager),
      white_point(manager),
      primary_chromaticities(manager),
      ycbcr_coefficients(manager),
      reference_black_white(manager),
      image_description(manager),
      make(manager),
      model(manager),
      document_name(manager),
      page_name(manager),
      software(manager),
      date_time(manager),
      artist(manager),
      host_computer(manager),
      copyright(manager),
      sub_ifds(manager),
      attributes_manager_(manager) {}

// Returns false at the first field that cannot be copied, with the fields before it already
// replaced; there is no roll-back. The manager is not taken over, so the containers stay with the
// one this object was built with.
bool ZOT_TIFFAttributes::assign(const ZOT_TIFFAttributes& other) {
  if (&other == this) return true;
  return for_each_field(*this, other, [](auto& to, const auto& from) { return copy_field(to, from); });
}

// for_each_field() answers true only when same_field() held for the whole list, hence the
// negation. An object compared with itself is settled without a walk.
bool ZOT_TIFFAttributes::operator!=(const ZOT_TIFFAttributes& other) const {
  if (&other == this) return false;
  return !for_each_field(*this, other, [](const auto& a, const auto& b) { return same_field(a, b); });
}

// Resets the object, then reads tag after tag through typed getters bound to the same directory.
// The chains stop at the first getter that answers false, and the object then holds a mixture of
// loaded fields and defaults, so its contents should not be used after a false result.
bool ZOT_TIFFAttributes::load(ZOT_TIFFImageFileDirectory& directory) {
  // Without this reset, a second load() into the same object would keep values of the previous
  // page for tags the new directory does not have.
  ZOT_TIFFAttributes defaults(attributes_manager_);
  if (!assign(defaults)) return false;

  ZOT_TIFFTagValueGetter<unsigned short, ZOT_Vector<unsigned short>> shorts(directory);
  ZOT_TIFFTagValueGetter<unsigned int, ZOT_Vector<unsigned int>> longs(directory);
  ZOT_TIFFTagValueGetter<unsigned char, ZOT_Vector<unsigned char>> bytes(directory);
  ZOT_TIFFRationalGetter<unsigned int, Rational> rationals(directory);
  ZOT_TIFFAsciiGetter texts(directory);
  // ExtraSamples is read as 16-bit values, but the field holds 32-bit enums, so the values go
  // through this list and are converted below.
  ZOT_Vector<unsigned short> extras(attributes_manager_);

  bool loaded = ZOT_TIFFEnumGetter<NewSubfileType>(directory).get_value(254, new_subfile_type) &&
                longs.get_value(256, image_width) && longs.get_value(257, image_length) &&
                shorts.get_values(258, bits_per_sample) && shorts.get_value(277, samples_per_pixel) &&
                ZOT_TIFFEnumGetter<PlanarConfiguration>(directory).get_value(284, planar_configuration) &&
                ZOT_TIFFEnumGetter<Compression>(directory).get_value(259, compression) &&
                ZOT_TIFFEnumGetter<Orientation>(directory).get_value(274, orientation) &&
                ZOT_TIFFEnumGetter<FillOrder>(directory).get_value(266, fill_order) &&
                ZOT_TIFFEnumGetter<YCbCrPositioning>(directory).get_value(531, ycbcr_positioning) &&
                shorts.get_values(530, ycbcr_subsampling) && rationals.get_value(282, x_resolution) &&
                rationals.get_value(283, y_resolution) &&
                ZOT_TIFFEnumGetter<ResolutionUnit>(directory).get_value(296, resolution_unit) &&
                ZOT_TIFFEnumGetter<T4Options>(directory).get_value(292, t4_options) &&
                ZOT_TIFFEnumGetter<T6Options>(directory).get_value(293, t6_options) &&
                longs.get_value(278, rows_per_strip) &&
                ZOT_TIFFEnumGetter<Predictor>(directory).get_value(317, predictor) &&
                longs.get_value(322, tile_width) && shorts.get_values(338, extras) &&
                extra_samples.resize(extras.size());
  // Leaving here also protects the loop below: extra_samples has the size of extras only when the
  // last step of the chain, the resize, succeeded.
  if (!loaded) return false;
  // The enum has a fixed 32-bit underlying type, so a value without an enumerator, such as 7, is
  // kept as it is and not rejected.
  for (std::size_t i = 0; i < extras.size(); ++i) extra_samples[i] = static_cast<ExtraSample>(extras[i]);

  return longs.get_values(273, strip_offsets) && longs.get_values(279, strip_byte_counts) &&
         longs.get_value(513, jpeg_interchange_format) &&
         longs.get_value(514, jpeg_interchange_format_length) && bytes.get_values(347, jpeg_tables) &&
         ZOT_TIFFEnumGetter<PhotometricInterpretation>(directory).get_value(262,
                                                                            photometric_interpretation) &&
         shorts.get_values(320, color_map) && shorts.get_values(301, transfer_function) &&
         rationals.get_values(318, white_point) && rationals.get_values(319, primary_chromaticities) &&
         rationals.get_values(529, ycbcr_coefficients) && rationals.get_values(532, reference_black_white) &&
         texts.get_values(269, document_name) && texts.get_values(270, image_description) &&
         texts.get_values(271, make) && texts.get_values(272, model) && texts.get_values(285, page_name) &&
         texts.get_values(305, software) && texts.get_values(306, date_time) &&
         texts.get_values(315, artist) && texts.get_values(316, host_computer) &&
         texts.get_values(33432, copyright) && longs.get_values(330, sub_ifds);
}

// Writes through small helpers that either push a tag or answer true for a field with nothing to
// write, so that one && chain can hold the whole page. A failed push ends the chain and leaves the
// tags before it in the directory.
bool ZOT_TIFFAttributes::store(ZOT_TIFFImageFileDirectory& directory) const {
  ZOT_TIFFTagValueSetter<unsigned short> shorts(directory);
  ZOT_TIFFTagValueSetter<unsigned int> longs(directory);
  ZOT_TIFFTagValueSetter<unsigned char> bytes(directory);
  ZOT_TIFFRationalSetter<unsigned int, Rational> rationals(directory);
  ZOT_TIFFAsciiSetter<unsigned char> texts(directory);

  // The int64_t parameter takes enums and unsigned fields alike; the cast then keeps the low 16
  // bits. Compression codes above 32767, such as 32946, still fit because the target is unsigned.
  auto short_value = [&](uint16_t tag, int64_t v) {
    return shorts.push_value(tag, QVTIFF_TYPE_SHORT, static_cast<unsigned short>(v));
  };
  // Going through int64_t loses nothing for a 32-bit unsigned value: 4294967295 arrives and is
  // stored unchanged.
  auto long_value = [&](uint16_t tag, int64_t v) {
    return longs.push_value(tag, QVTIFF_TYPE_LONG, static_cast<unsigned int>(v));
  };
  // An empty string counts as success and gives no tag, as do the empty lists in the helpers
  // below.
  auto text = [&](uint16_t tag, const ZOT_BasicString<char>& s) {
    return s.empty() || texts.push_values(tag, QVTIFF_TYPE_ASCII, s);
  };
  auto short_values = [&](uint16_t tag, const ZOT_Vector<uint16_t>& v) {
    return v.empty() || shorts.push_values(tag, QVTIFF_TYPE_SHORT, v);
  };
  auto long_values = [&](uint16_t tag, const ZOT_Vector<uint32_t>& v) {
    return v.empty() || longs.push_values(tag, QVTIFF_TYPE_LONG, v);
  };
  auto rational_values = [&](uint16_t tag, const ZOT_Vector<Rational>& v) {
    return v.empty() || rationals.push_values(tag, QVTIFF_TYPE_RATIONAL, v);
  };
  // A resolution equal to a default-constructed rational is taken as not set and gets no tag.
  auto resolution = [&](uint16_t tag, const Rational& r) {
    return r == Rational() || rationals.push_value(tag, QVTIFF_TYPE_RATIONAL, r);
  };
  // The reverse of the conversion in load(): the enums are narrowed into a temporary 16-bit list,
  // which the SHORT setter can take. False when that list cannot be sized.
  auto extras = [&]() {
    if (extra_samples.empty()) return true;
    ZOT_Vector<uint16_t> v(attributes_manager_);
    if (!v.resize(extra_samples.size())) return false;
    for (std::size_t i = 0; i < extra_samples.size(); ++i) v[i] = static_cast<uint16_t>(extra_samples[i]);
    return shorts.push_values(338, QVTIFF_TYPE_SHORT, v);
  };
  bool old_jpeg = compression == compression_old_jpeg;

  // The calls stand in ascending tag number, the order TIFF requires of a directory, so a new tag
  // belongs at its numeric place and not at the end. Fields at an "absent" or default value are
  // skipped where a test precedes them, such as 0xFFFFFFFF rows per strip or chunky planes. Some
  // tags depend on the compression: 292 goes only with T.4, 293 with T.6, 347 with the newer JPEG
  // code, and 512 to 514 with the old one.
  return long_value(254, new_subfile_type) && (image_width == 0 || long_value(256, image_width)) &&
         (image_length == 0 || long_value(257, image_length)) && short_values(258, bits_per_sample) &&
         (compression == compression_absent || short_value(259, compression)) &&
         (photometric_interpretation == photometric_absent || short_value(262, photometric_interpretation)) &&
         (fill_order == fill_order_absent || short_value(266, fill_order)) && text(269, document_name) &&
         text(270, image_description) && text(271, make) && text(272, model) &&
         long_values(273, strip_offsets) && short_value(274, orientation) &&
         (samples_per_pixel == 0 || short_value(277, samples_per_pixel)) &&
         (rows_per_strip == 0xFFFFFFFF || long_value(278, rows_per_strip)) &&
         long_values(279, strip_byte_counts) && resolution(282, x_resolution) &&
         resolution(283, y_resolution) &&
         (planar_configuration == planar_chunky || short_value(284, planar_configuration)) &&
         text(285, page_name) && (compression != compression_ccitt_t4 || long_value(292, t4_options)) &&
         (compression != compression_ccitt_t6 || long_value(293, t6_options)) &&
         short_value(296, resolution_unit) && short_values(301, transfer_function) && text(305, software) &&
         text(306, date_time) && text(315, artist) && text(316, host_computer) &&
         (predictor == predictor_absent || short_value(317, predictor)) &&
         rational_values(318, white_point) && rational_values(319, primary_chromaticities) &&
         short_values(320, color_map) && extras() &&
         (compression != compression_jpeg || jpeg_tables.empty() ||
          bytes.push_values(347, QVTIFF_TYPE_UNDEFINED, jpeg_tables)) &&
         (!old_jpeg || short_value(512, 1)) && (!old_jpeg || long_value(513, jpeg_interchange_format)) &&
         (!old_jpeg || long_value(514, jpeg_interchange_format_length)) &&
         rational_values(529, ycbcr_coefficients) && short_values(530, ycbcr_subsampling) &&
         (ycbcr_positioning == ycbcr_centred || short_value(531, ycbcr_positioning)) &&
         rational_values(532, reference_black_white) && text(33432, copyright);
}

// A page without a Compression tag is treated as uncompressed, and a code not listed gives
// unknown() and no report.
const ZOT_EncodeType* ZOT_TIFFAttributes::encode_type() const {
  switch (compression) {
    case compression_none:
    case compression_absent:
      return ZOT_EncodeType::raw();
    case compression_ccitt_mh:
      return ZOT_EncodeType::mh();
    case compression_ccitt_t4:
      // Only the lowest option bit decides: options 5 (1 + 4) give mr(), options 4 (fill bits
      // alone) give mh().
      return (t4_options & t4_two_dimensional) != 0 ? ZOT_EncodeType::mr() : ZOT_EncodeType::mh();
    case compression_ccitt_t6:
      return ZOT_EncodeType::mmr();
    case compression_lzw:
      return ZOT_EncodeType::lzw();
    case compression_old_jpeg:
    case compression_jpeg:
      return ZOT_EncodeType::jpeg();
    case compression_deflate:
    case compression_old_deflate:
      return ZOT_EncodeType::flate();
    case compression_jbig:
      return ZOT_EncodeType::jbig();
    case compression_jbig_color:
      return ZOT_EncodeType::jbigcolor();
    case compression_packbits:
      return ZOT_EncodeType::pack_bits();
    default:
      return ZOT_EncodeType::unknown();
  }
}

// Judges by the photometric value and, for some spaces, the sample count. Extra samples are not
// considered here; to_header() overrides the result for them.
const ZOT_ColorType* ZOT_TIFFAttributes::color_type() const {
  switch (photometric_interpretation) {
    case photometric_white_is_zero:
      return ZOT_ColorType::gray_reverse();
    case photometric_black_is_zero:
      // Whatever the coding, a BlackIsZero page shows its 0 bits black: fax pages written that way
      // (the decoders give 1 for a coded black run) show as libtiff and every other reader shows them.
      return ZOT_ColorType::gray();
    case photometric_transparency_mask:
      return ZOT_ColorType::gray();
    // A palette page is given the colour space of its palette's entries, which
    // colormap_to_palette() makes RGB; to_header() sets its sample count to 1.
    case photometric_rgb:
    case photometric_palette:
      return ZOT_ColorType::s_rgb();
    case photometric_separated:
      // Any count other than 3 gives cmyk(), including a missing SamplesPerPixel, which is 0.
      return samples_per_pixel == 3 ? ZOT_ColorType::cmy() : ZOT_ColorType::cmyk();
    case photometric_ycbcr:
      return ZOT_ColorType::ycbcr();
    case photometric_cielab:
    case photometric_icclab:
      // With one sample there is only the lightness channel, so the page is described as lstar().
      return samples_per_pixel == 1 ? ZOT_ColorType::lstar() : ZOT_ColorType::icc_lab();
    case photometric_itulab:
      return samples_per_pixel == 1 ? ZOT_ColorType::lstar() : ZOT_ColorType::itu_lab();
    default:
      return ZOT_ColorType::unknown();
  }
}

// Empties the palette first, then fills it only for a palette page with a usable ColorMap. True
// with an empty palette is a normal result; false means that memory or setting the palette failed.
bool ZOT_TIFFAttributes::colormap_to_palette(ZOT_Header::ZOT_Palette& palette) const {
  palette.bits(0);
  palette.channels(0);
  palette.count(0);
  if (!palette.value(nullptr, 0)) return false;
  // ColorMap holds all reds, then all greens, then all blues, so a third of its length is the
  // number of colours; up to two left-over values are ignored.
  std::size_t n = color_map.size() / 3;
  if (photometric_interpretation != photometric_palette || n == 0) return true;

  // Every stage and every view of the page colours an index from this palette, so a short ColorMap
  // must leave no index without a colour. Pages of more than 16 bits, which the reader refuses, keep
  // the ColorMap's entries only.
  const uint16_t bits = bits_per_sample.empty() ? 0 : bits_per_sample[0];
  // The test keeps the shift in range, as shifting a 64-bit value by 64 or more is undefined. 4
  // bits give 16 indices; a missing BitsPerSample counts as 0 bits and gives 1.
  const uint64_t indices = bits < 32 ? uint64_t{1} << bits : UINT64_MAX;
  // For 4 bits and a ColorMap of 30 values, n is 10, count 16 and given 10: entries 10 to 15 are
  // not written by the loop and keep the zeros of the allocation, which is black.
  const auto count = static_cast<uint32_t>(bits <= 16 ? indices : std::min<uint64_t>(n, indices));
  const auto given = static_cast<uint32_t>(std::min<uint64_t>(n, count));
  auto* rgb = static_cast<uint8_t*>(attributes_manager_->callocate(uint64_t{count} * 3));
  if (rgb == nullptr) return false;
  // The planes are n apart, not count apart: with 1 bit and 768 values, only 2 entries are made,
  // but green still starts at 256 and blue at 512. The shift keeps the high byte of each 16-bit
  // value, so 0xFFFF becomes 255.
  for (uint32_t i = 0; i < given; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(color_map[i] >> 8);
    rgb[3 * i + 1] = static_cast<uint8_t>(color_map[n + i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(color_map[2 * n + i] >> 8);
  }
  palette.bits(8);
  palette.channels(3);
  palette.count(count);
  // The result is held until the buffer has been given back, so that it is freed whether or not
  // the palette was set.
  bool set = palette.value(rgb, uint64_t{count} * 3);
  attributes_manager_->deallocate(rgb);
  return set;
}

// Fills the header from the fields, with no check of width, height or bits; missing ones arrive as
// 0. False only when the palette cannot be built or set, and the header is then partly filled.
bool ZOT_TIFFAttributes::to_header(ZOT_Header& header) const {
  const ZOT_ColorType* colour = color_type();
  header.width(image_width);
  header.height(image_length);
  header.data_type(ZOT_DataType::u_integer);
  header.encode_type(encode_type());
  // Only the first entry is used, so a page with 8, 8, 8 becomes 8 bits per sample.
  header.bits_per_sample(bits_per_sample.empty() ? 0 : bits_per_sample[0]);
  ZOT_Header::ZOT_Palette palette(attributes_manager_);
  if (!colormap_to_palette(palette) || !header.palette(palette)) return false;
  // No colour type here describes extra channels, so such a page becomes unknown and keeps its own
  // sample count: RGB with one alpha sample is passed on as unknown with 4 samples.
  if (!extra_samples.empty()) colour = ZOT_ColorType::unknown();
  header.color_type(colour);
  if (colour == ZOT_ColorType::unknown()) {
    header.samples_per_pixel(samples_per_pixel);
  } else if (!palette.empty()) {
    // The pixels are indices, one sample each, although the colour type is that of the
    // three-channel palette.
    header.samples_per_pixel(1);
  } else {
    // The count follows from the colour type, not from the page's SamplesPerPixel, which may be
    // missing or disagree.
    header.samples_per_pixel(colour->channels());
  }
  return true;
}

// True when a luminance-chrominance page has a factor other than 1 in either direction: 2, 1 and
// 2, 2 count, 1, 1 does not. Fewer than two entries count as not subsampled, and the size test
// must precede the indexing.
bool ZOT_TIFFAttributes::is_subsampled() const {
  bool ycc = photometric_interpretation == photometric_ycbcr ||
             photometric_interpretation == photometric_icclab ||
             photometric_interpretation == photometric_itulab;
  return ycc && ycbcr_subsampling.size() >= 2 && !(ycbcr_subsampling[0] == 1 && ycbcr_subsampling[1] == 1);
}

}  // namespace zot
