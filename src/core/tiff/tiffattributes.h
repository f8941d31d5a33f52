// The decoded fields of one TIFF page with their defaults: loaded from a directory, stored into one,
// and turned into the library's image header with its encode and colour types.
#pragma once

#include <cstdint>
#include <framework/zot_basicstring>
#include <framework/zot_vector>

#include "core/tiff/tiffrational.h"
#include "framework/base/header.h"

namespace zot {

class ZOT_Manager;
class ZOT_TIFFImageFileDirectory;

class ZOT_TIFFAttributes {
 public:
  enum NewSubfileType : int32_t {
    subfile_reduced_resolution = 1,
    subfile_page = 2,
    subfile_mask = 4,
  };
  enum Compression : int32_t {
    compression_absent = -1,
    compression_none = 1,
    compression_ccitt_mh = 2,
    compression_ccitt_t4 = 3,
    compression_ccitt_t6 = 4,
    compression_lzw = 5,
    compression_old_jpeg = 6,
    compression_jpeg = 7,
    compression_deflate = 8,
    compression_jbig = 9,
    compression_jbig_color = 10,
    compression_packbits = 32773,
    compression_old_deflate = 32946,
  };
  enum PhotometricInterpretation : int32_t {
    photometric_absent = -1,
    photometric_white_is_zero = 0,
    photometric_black_is_zero = 1,
    photometric_rgb = 2,
    photometric_palette = 3,
    photometric_transparency_mask = 4,
    photometric_separated = 5,
    photometric_ycbcr = 6,
    photometric_cielab = 8,
    photometric_icclab = 9,
    photometric_itulab = 10,
  };
  enum PlanarConfiguration : int32_t { planar_chunky = 1, planar_planar = 2 };
  enum FillOrder : int32_t { fill_order_absent = 0, fill_order_msb_first = 1, fill_order_lsb_first = 2 };
  enum Orientation : int32_t {
    orientation_absent = 0,
    orientation_top_left = 1,
    orientation_top_right = 2,
    orientation_bottom_right = 3,
    orientation_bottom_left = 4,
    orientation_left_top = 5,
    orientation_right_top = 6,
    orientation_right_bottom = 7,
    orientation_left_bottom = 8,
  };
  enum ResolutionUnit : int32_t {
    resolution_unit_absent = -1,
    resolution_unit_none = 1,
    resolution_unit_inch = 2,
    resolution_unit_centimetre = 3,
  };
  enum Predictor : int32_t { predictor_absent = 0, predictor_none = 1, predictor_horizontal = 2 };
  enum T4Options : int32_t { t4_two_dimensional = 1, t4_uncompressed = 2, t4_fill_bits = 4 };
  enum T6Options : int32_t { t6_uncompressed = 2 };
  enum ExtraSample : int32_t {
    extra_sample_unspecified = 0,
    extra_sample_associated_alpha = 1,
    extra_sample_unassociated_alpha = 2,
  };
  enum YCbCrPositioning : int32_t { ycbcr_centred = 1, ycbcr_cosited = 2 };

  using Rational = ZOT_TIFFRational<unsigned int>;

  // Every field at its default.
  explicit ZOT_TIFFAttributes(ZOT_Manager* manager);
  virtual ~ZOT_TIFFAttributes() = default;
  ZOT_TIFFAttributes(const ZOT_TIFFAttributes&) = delete;

  // Copies every field; false after a report when memory runs out.
  bool assign(const ZOT_TIFFAttributes& other);
  ZOT_TIFFAttributes& operator=(const ZOT_TIFFAttributes& other) {
    assign(other);
    return *this;
  }
  bool operator!=(const ZOT_TIFFAttributes& other) const;
  bool operator==(const ZOT_TIFFAttributes& other) const { return !(*this != other); }

  // Every field from the directory; absent and damaged tags leave the default.
  bool load(ZOT_TIFFImageFileDirectory& directory);
  // Appends a tag for every field that holds a value to an empty directory, in ascending tag order.
  bool store(ZOT_TIFFImageFileDirectory& directory) const;
  bool to_header(ZOT_Header& header) const;
  const ZOT_EncodeType* encode_type() const;
  const ZOT_ColorType* color_type() const;
  // An 8-bit RGB palette from ColorMap for palette pages (empty otherwise), with an entry for every
  // index the page's bits can hold when they are 16 or fewer: the ColorMap's entries, black for those it
  // lacks, none past them.
  bool colormap_to_palette(ZOT_Header::ZOT_Palette& palette) const;
  bool is_subsampled() const;

  NewSubfileType new_subfile_type = NewSubfileType(0);
  uint32_t image_width = 0;
  uint32_t image_length = 0;
  ZOT_Vector<uint16_t> bits_per_sample;
  uint16_t samples_per_pixel = 0;
  PlanarConfiguration planar_configuration = planar_chunky;
  Compression compression = compression_absent;
  Orientation orientation = orientation_absent;
  FillOrder fill_order = fill_order_absent;
  YCbCrPositioning ycbcr_positioning = ycbcr_centred;
  ZOT_Vector<uint16_t> ycbcr_subsampling;
  Rational x_resolution;
  Rational y_resolution;
  ResolutionUnit resolution_unit = resolution_unit_absent;
  T4Options t4_options = T4Options(0);
  T6Options t6_options = T6Options(0);
  uint32_t rows_per_strip = 0xFFFFFFFF;
  uint32_t tile_width = 0;
  ZOT_Vector<ExtraSample> extra_samples;
  Predictor predictor = predictor_absent;
  ZOT_Vector<uint32_t> strip_offsets;
  ZOT_Vector<uint32_t> strip_byte_counts;
  uint32_t jpeg_interchange_format = 0;
  uint32_t jpeg_interchange_format_length = 0;
  ZOT_Vector<uint8_t> jpeg_tables;
  PhotometricInterpretation photometric_interpretation = photometric_absent;
  ZOT_Vector<uint16_t> color_map;
  ZOT_Vector<uint16_t> transfer_function;
  ZOT_Vector<Rational> white_point;
  ZOT_Vector<Rational> primary_chromaticities;
  ZOT_Vector<Rational> ycbcr_coefficients;
  ZOT_Vector<Rational> reference_black_white;
  ZOT_BasicString<char> image_description;
  ZOT_BasicString<char> make;
  ZOT_BasicString<char> model;
  ZOT_BasicString<char> document_name;
  ZOT_BasicString<char> page_name;
  ZOT_BasicString<char> software;
  ZOT_BasicString<char> date_time;
  ZOT_BasicString<char> artist;
  ZOT_BasicString<char> host_computer;
  ZOT_BasicString<char> copyright;
  ZOT_Vector<uint32_t> sub_ifds;

 private:
  ZOT_Manager* attributes_manager_;
};

}  // namespace zot
