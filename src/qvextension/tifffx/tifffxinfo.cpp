// TIFF-FX pages: global parameters, profile checks (S, F, J, C, L, M) and the JBIG page check.
#include "qvextension/tifffx/tifffxinfo.h"

#include "qvextension/jbig/validatejbigstrip.h"

#include <initializer_list>

#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffstrip.h"
#include "framework/base/create.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"
#include "lib/qvtiff/imagefiledirectory.h"

namespace zot {

namespace {

// Loads a page as the base class does, then follows tag 400 to the file's global parameters and
// holds the page against the profile they name. load() runs the base load first, then
// load_tifffx_attrs(), which fills global_parameters_ and picks one profile check by
// fax_profile(). Those checks compare the base's fields with fixed sets and tables, and most ask
// allows() about the coding method. A mismatch only warns, but an error from validate_bwfax()
// fails the load through the manager's status. validate() is a separate path that leads to the
// first strip's JBIG header.
constexpr uint16_t kGlobalParametersIFD = 400;

// CodingMethods bits.
constexpr uint32_t kT4OneDimensional = 1;
// These are bit positions for allows() to shift by, not masks: kT6 is 3 and tests the value 8.
constexpr uint32_t kT4TwoDimensional = 2;
constexpr uint32_t kT6 = 3;
constexpr uint32_t kJBIG = 4;
constexpr uint32_t kJPEG = 5;
constexpr uint32_t kJBIGColour = 6;

// T is deduced from the value and from the list, and both must agree. A uint16_t value with int
// literals therefore needs the type named, as in one_of<uint16_t>.
template <class T>
bool one_of(T value, std::initializer_list<T> set) {
  for (T v : set) {
    if (v == value) return true;
  }
  return false;
}

// Resolutions and widths of the fax profiles (a row repeats a value where it has fewer).
bool fits_fax_table(double x, double y, uint32_t width) {
  struct Row {
    double x;
    double y[3];
    uint32_t widths[3];
  };
  static constexpr Row rows[] = {
      {200, {100, 200, 200}, {1728, 2048, 2432}}, {204, {98, 196, 391}, {1728, 2048, 2432}},
      {300, {300, 300, 300}, {2592, 3072, 3648}}, {408, {391, 391, 391}, {3456, 4096, 4864}},
      {400, {400, 400, 400}, {3456, 4096, 4864}},
  };
  // The doubles are compared exactly. Within a row y and width are matched independently: 204 x
  // 196 fits with 1728, 2048 or 2432, but 204 x 200 matches no row.
  for (const Row& row : rows) {
    if (x == row.x && one_of(y, {row.y[0], row.y[1], row.y[2]}) &&
        one_of(width, {row.widths[0], row.widths[1], row.widths[2]})) {
      return true;
    }
  }
  return false;
}

// Widths of the colour profiles for equal x and y resolutions.
bool fits_colour_table(double x, double y, uint32_t width) {
  // 200 x 100 ends here, though the fax table accepts that pair; 200 x 200 goes on and fits at
  // width 1728.
  if (x != y) return false;
  if (x == 100) return one_of<uint32_t>(width, {864, 1024, 1216});
  if (x == 200) return one_of<uint32_t>(width, {1728, 2048, 2432});
  if (x == 300) return one_of<uint32_t>(width, {2592, 3072, 3648});
  if (x == 400) return one_of<uint32_t>(width, {3456, 4096, 4864});
  return false;
}

}  // namespace

ZOT_TIFFFXInfo::~ZOT_TIFFFXInfo() {
  release_global_parameters();
}

void ZOT_TIFFFXInfo::release_global_parameters() {
  if (global_parameters_ != nullptr) global_parameters_->release();
  // Null keeps the destructor or the next load from releasing the object twice, and makes allows()
  // answer true.
  global_parameters_ = nullptr;
}

bool ZOT_TIFFFXInfo::load(ZOT_InputStorage* storage, uint32_t offset, EndianType endian) {
  // Dropped before anything can fail, so a page without tag 400, or a failed base load, never
  // shows the parameters of the page loaded before.
  release_global_parameters();
  if (!ZOT_TIFFInfo::load(storage, offset, endian)) return false;
  int64_t start = storage->position();
  if (!load_tifffx_attrs(storage)) {
    release_global_parameters();
    // The base part had succeeded, so its result is taken back as well: the information is marked
    // as not loaded and the storage returns to where the base load left it.
    loaded(false);
    storage->seek(start);
    return false;
  }
  return true;
}

bool ZOT_TIFFFXInfo::validate() {
  if (!ZOT_TIFFInfo::validate()) return false;
  // The base check has to come first, because load_jbig_header() reads strip_byte_counts[0] and
  // relies on the counts being filled in by then.
  return compression != compression_jbig || validate_jbig();
}

bool ZOT_TIFFFXInfo::load_tifffx_attrs(ZOT_InputStorage* storage) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_TIFFFXInfo::load_tifffx_attrs()");
    return false;
  }
  QVTIFF_Tag* tag = directory()->directory()->find(kGlobalParametersIFD);
  // A page without the tag is in order, yet the answer is still the manager's status, not a plain
  // true.
  if (tag == nullptr) return manager()->ok();
  uint32_t offset = 0;
  if (!tag->status().succeeded() || tag->get(&offset, 1) != 1) {
    // Without a readable GlobalParametersIFD the page is plain TIFF.
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute, "ZOT_TIFFFXInfo::load_tifffx_attrs()");
    return manager()->ok();
  }
  // The member holds the object at once, so the failures below need no cleanup of their own:
  // load() releases it when this returns false.
  global_parameters_ = construct<ZOT_TIFFFXGlobalParametersInternal>(manager());
  if (global_parameters_ == nullptr) return false;
  if (!storage->seek(offset)) {
    ZOT_REPORT(
        manager(), ZOT_StatusCode::error_io,
        "ZOT_TIFFFXInfo::load_tifffx_attrs() - can't move to GlobalParametersIFD's tag value position.");
    return false;
  }
  // The directory is read in the page's own byte order, from the position just sought.
  if (!global_parameters_->load(storage, endian() == ZOT_TIFFImageFileHeader::little_endian)) return false;
  // The answers of the checks are dropped; only what they report counts, through the manager's
  // status below. A file that states no profile keeps 0xFFFFFFFF, takes the default branch and is
  // not checked.
  switch (global_parameters_->fax_profile()) {
    case 1:
      validate_s();
      break;
    case 2:
      validate_f();
      break;
    case 3:
      validate_j();
      break;
    case 4:
      validate_c();
      break;
    case 5:
      validate_l();
      break;
    case 6:
      validate_m();
      break;
    default:
      break;
  }
  // A mismatch is only a warning; the black-and-white rule's error fails the load.
  return manager()->ok();
}

bool ZOT_TIFFFXInfo::checked(bool fits, const char* text) {
  if (!fits) ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute, text);
  return fits;
}

bool ZOT_TIFFFXInfo::allows(uint32_t bit) const {
  // With coding methods 0x12, bits 1 and 4 are set: kT4OneDimensional and kJBIG are allowed, while
  // kT6 gives (0x12 >> 3) & 1 = 0. The default 0xFFFFFFFF allows each of them. The bit must stay
  // below 32 for the shift to be defined.
  return global_parameters_ == nullptr || ((global_parameters_->coding_methods() >> bit) & 1) != 0;
}

bool ZOT_TIFFFXInfo::validate_bwfax() {
  // These values come from header(), not from the page's own fields of the same names, which the
  // profile checks test afterwards.
  if (header()->bits_per_sample() == 1 && header()->samples_per_pixel() == 1) return true;
  ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute,
             "ZOT_TIFFFXInfo::validate_bwfax()- invalid bits_per_sample or samples_per_pixel.");
  return false;
}

bool ZOT_TIFFFXInfo::validate_s() {
  // Only a T.4 page can get the error here. A page of another compression goes on to the mismatch
  // below, which warns and lets the load succeed.
  if (compression == compression_ccitt_t4 && !validate_bwfax()) return false;
  double x = x_resolution.to_double(), y = y_resolution.to_double();
  // The test for an empty list must stay in front: the short circuit is what keeps
  // bits_per_sample[0] from reading an empty vector. The other profile checks that read this
  // element rely on the same order.
  bool fits = !bits_per_sample.empty() && bits_per_sample[0] == 1 && compression == compression_ccitt_t4 &&
              photometric_interpretation == photometric_white_is_zero && samples_per_pixel == 1 &&
              (t4_options & t4_uncompressed) == 0 && fill_order == fill_order_lsb_first &&
              one_of<double>(x, {204, 200}) && one_of<double>(y, {98, 196, 100, 200}) &&
              image_width == 1728 && allows(kT4OneDimensional);
  return checked(fits, "ZOT_TIFFFXInfo::validate_s() - invalid attributes.");
}

bool ZOT_TIFFFXInfo::validate_f() {
  if ((compression == compression_ccitt_t4 || compression == compression_ccitt_t6) && !validate_bwfax()) {
    return false;
  }
  const ZOT_EncodeType* coding = encode_type();
  // The coding the page really uses must have its own bit set: an MR page needs bit 2, and bit 1
  // alone does not admit it.
  bool method = (coding == ZOT_EncodeType::mh() && allows(kT4OneDimensional)) ||
                (coding == ZOT_EncodeType::mr() && allows(kT4TwoDimensional)) ||
                (coding == ZOT_EncodeType::mmr() && allows(kT6));
  // The uncompressed-mode flag is looked up in the options field that belongs to the page's
  // compression; the other field is ignored. Any other compression leaves this false.
  bool fax_coding = (compression == compression_ccitt_t4 && (t4_options & t4_uncompressed) == 0) ||
                    (compression == compression_ccitt_t6 && (t6_options & t6_uncompressed) == 0);
  bool fits = !bits_per_sample.empty() && bits_per_sample[0] == 1 && fax_coding &&
              one_of(photometric_interpretation, {photometric_white_is_zero, photometric_black_is_zero}) &&
              samples_per_pixel == 1 &&
              fits_fax_table(x_resolution.to_double(), y_resolution.to_double(), image_width) && method;
  return checked(fits, "ZOT_TIFFFXInfo::validate_f() - invalid attributes.");
}

bool ZOT_TIFFFXInfo::validate_j() {
  // Without global parameters the coding method and the T.82 options both count as fitting. With
  // them, t82_options() must be 0, which is also its value when the field is absent.
  bool fits = !bits_per_sample.empty() && bits_per_sample[0] == 1 && compression == compression_jbig &&
              one_of(photometric_interpretation, {photometric_white_is_zero, photometric_black_is_zero}) &&
              samples_per_pixel == 1 &&
              fits_fax_table(x_resolution.to_double(), y_resolution.to_double(), image_width) &&
              allows(kJBIG) && (global_parameters_ == nullptr || global_parameters_->t82_options() == 0);
  return checked(fits, "ZOT_TIFFFXInfo::validate_j() - invalid attributes.");
}

bool ZOT_TIFFFXInfo::validate_c() {
  // An ITULAB JPEG page of three 8-bit samples at 200 x 200 fits with width 1728 if bit 5 is set;
  // at width 1700 it gets the warning and still loads.
  bool fits =
      !bits_per_sample.empty() && bits_per_sample[0] == 8 && compression == compression_jpeg &&
      photometric_interpretation == photometric_itulab && one_of<uint16_t>(samples_per_pixel, {1, 3}) &&
      fits_colour_table(x_resolution.to_double(), y_resolution.to_double(), image_width) && allows(kJPEG);
  return checked(fits, "ZOT_TIFFFXInfo::validate_c() - invalid attributes.");
}

bool ZOT_TIFFFXInfo::validate_l() {
  // This profile wants compression_jbig_color, a different value from the compression_jbig that
  // sends validate() to the strip header, so a page that fits here does not get that header check.
  bool fits =
      !bits_per_sample.empty() && one_of<uint16_t>(bits_per_sample[0], {1, 8}) &&
      compression == compression_jbig_color &&
      one_of(photometric_interpretation, {photometric_rgb, photometric_separated, photometric_itulab}) &&
      one_of<uint16_t>(samples_per_pixel, {1, 3, 4}) &&
      fits_colour_table(x_resolution.to_double(), y_resolution.to_double(), image_width) &&
      allows(kJBIGColour);
  return checked(fits, "ZOT_TIFFFXInfo::validate_l() - invalid attributes.");
}

bool ZOT_TIFFFXInfo::validate_m() {
  double x = x_resolution.to_double(), y = y_resolution.to_double();
  // Only subfile type 18 is held to the width table: at 200 x 200 a width of 500 passes as type 16
  // and warns as type 18. Neither the coding-method bits nor the bits per sample are asked about.
  bool fits =
      one_of(compression, {compression_none, compression_ccitt_t4, compression_ccitt_t6, compression_jpeg,
                           compression_jbig, compression_jbig_color}) &&
      one_of(photometric_interpretation, {photometric_white_is_zero, photometric_rgb, photometric_itulab}) &&
      one_of<uint16_t>(samples_per_pixel, {1, 3}) && one_of<int32_t>(new_subfile_type, {16, 18}) && x == y &&
      one_of<double>(x, {100, 200, 300, 400}) &&
      (new_subfile_type != 18 || fits_colour_table(x, y, image_width));
  return checked(fits, "ZOT_TIFFFXInfo::validate_m() - invalid attributes.");
}

bool ZOT_TIFFFXInfo::validate_jbig() {
  // This is an error that fails validate(), where validate_j() only warns about the same values.
  if (samples_per_pixel != 1 || bits_per_sample.empty() || bits_per_sample[0] != 1) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute,
               "ZOT_TIFFFXInfo::validate()- invalid BitsPerSample or SamplesPerPixel for JBIGT85.");
    return false;
  }
  return load_jbig_header();
}

bool ZOT_TIFFFXInfo::load_jbig_header() {
  // Guards the strip_offsets[0] below.
  if (strip_offsets.empty()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_TIFFFXInfo::validate_jbig()");
    return false;
  }
  // validate() has given every strip a count (0 where the page gives none); the header is read from the
  // bytes the strip's reading takes.
  uint64_t offset = 0, length = 0;
  // Only the length is used from this range; the check gets the page's own strip offset.
  tiff_strip_range(&offset, &length, *this, strip_offsets[0], strip_byte_counts[0], input_storage());
  return validate_jbig_strip(manager(), input_storage(), strip_offsets[0], length,
                             fill_order == fill_order_lsb_first, image_width, image_length);
}

}  // namespace zot
