// The planning rules, the six matrices, the inversion table and the samplers of integer converters
// and of XYZ chains.
#include "core/colorspace/csutilitymaker.h"

#include "core/colorspace/pointconverterfactory.h"
#include "framework/manager/manager.h"

namespace zot {
namespace {

// Decides how a source, target and depth are converted and fills the plan with the data for it.
// make() tests the source types in order: pairs with a direct rule get a matrix, an inversion
// table, an integer grid or just a plan kind, and the rest go to make_via_xyz(), which samples a
// chain of converters through XYZ into a table or a grid. The caller must set source, target, bits
// and step before make(), and the tables belong to the plan.
constexpr double kRgbToGray[] = {0.298992944, 0.587015974, 0.113991082};
// Row-major, one row per output channel. The first row sums to 1 and the other two to 0, so a
// neutral pixel keeps its level and gets zero chroma, to which the matrix route adds half the
// range.
constexpr double kRgbToYcbcr[] = {0.298992944, 0.587015974, 0.113991082,  -0.16873191, -0.331273123,
                                  0.500005033, 0.500005033, -0.418698983, -0.08130605};
// Expects chroma already centred on 0; with both chroma values 0, each row yields the first
// channel.
constexpr double kYcbcrToRgb[] = {1, 0, 1.402, 1, -0.3441, -0.7141, 1, 1.772, 0};
constexpr double kYcbcrToGray[] = {1, 0, 0};
constexpr double kGrayToYcbcr[] = {1, 0, 0};
constexpr double kGrayToRgb[] = {1, 1, 1};

// A normalised value as a table entry: 0 below 0, max above max, else v x max + 0.5 truncated.
template <class T>
T entry(double scaled, uint32_t max) {
  return round_sample<T>(scaled, static_cast<double>(max));
}

}  // namespace

// The converters obtained in make_via_xyz() are kept until here because the samplers call them;
// either may be null.
template <class T>
ZOT_CsUtilityMaker<T>::~ZOT_CsUtilityMaker() {
  if (to_xyz != nullptr) to_xyz->release();
  if (from_xyz != nullptr) from_xyz->release();
}

// Null data leaves the matrix all 0, as resize() clears it. With 3 columns, element (1, 2) comes
// from data[5].
template <class T>
bool ZOT_CsUtilityMaker<T>::set_matrix(const double* data, uint32_t rows, uint32_t columns) {
  if (!plan.matrix.resize(rows, columns)) return false;
  for (uint32_t i = 0; data != nullptr && i < rows; ++i) {
    for (uint32_t j = 0; j < columns; ++j) plan.matrix.set(i, j, data[i * columns + j]);
  }
  return true;
}

template <class T>
bool ZOT_CsUtilityMaker<T>::matrix_plan(int32_t kind, const double* data, uint32_t rows, uint32_t columns) {
  plan.kind = kind;
  return set_matrix(data, rows, columns);
}

template <class T>
bool ZOT_CsUtilityMaker<T>::make() {
  using P = ZOT_CsUtility;
  const ZOT_ColorType *gray = ZOT_ColorType::gray(), *gray_reverse = ZOT_ColorType::gray_reverse(),
                      *lstar = ZOT_ColorType::lstar(), *s_rgb = ZOT_ColorType::s_rgb(),
                      *ycbcr = ZOT_ColorType::ycbcr(), *hsl = ZOT_ColorType::hsl();
  if (source == target) return true;
  if (source == s_rgb) {
    if (target == gray) return matrix_plan(P::plan_matrix, kRgbToGray, 1, 3);
    if (target == gray_reverse) {
      plan.intermediate = gray;
      // The table runs on the matrix result, which is gray, so it needs one channel although the
      // source has three.
      return matrix_plan(P::plan_matrix_lut, kRgbToGray, 1, 3) && inversion_table(1);
    }
    if (target == ycbcr) return matrix_plan(P::plan_matrix, kRgbToYcbcr, 3, 3);
    if (target == ZOT_ColorType::cmy()) {
      // Each channel is complemented on its own: an 8-bit red of 255 becomes a cyan of 0.
      plan.kind = P::plan_lut;
      return inversion_table(3);
    }
    if (target == ZOT_ColorType::cmyk()) {
      plan.kind = P::plan_dlut;
      return sample_integer_grid<Rgb2cmykINT<T>>(3, 4);
    }
    if (target == hsl) {
      plan.kind = P::plan_point;
      return true;
    }
    return make_via_xyz();
  }
  // s_rgb sources were handled above, so the other sources first convert to s_rgb by a nested
  // conversion. That one targets s_rgb, so it cannot come back to this branch.
  if (target == hsl) {
    plan.kind = P::plan_colorspace_point;
    plan.intermediate = s_rgb;
    return true;
  }
  if (source == gray) {
    if (target == s_rgb) {
      plan.kind = P::plan_gray_to_rgb;
      return true;
    }
    if (target == ycbcr) return matrix_plan(P::plan_matrix, kGrayToYcbcr, 3, 1);
    if (target == gray_reverse) {
      if (bits == 1) {
        plan.kind = P::plan_rewrite_not;
        return true;
      }
      plan.kind = P::plan_lut;
      return inversion_table(1);
    }
    if (target == lstar && bits == 1) {
      plan.kind = P::plan_rewrite;
      return true;
    }
    return make_via_xyz();
  }
  if (source == lstar) {
    // A 1-bit sample has only the two end values, so a change between lstar and gray needs no
    // table, and gray_reverse needs only the NOT.
    if (bits != 1) return make_via_xyz();
    plan.kind = target == gray_reverse ? P::plan_rewrite_not : P::plan_rewrite;
    return true;
  }
  if (source == gray_reverse) {
    if (target == s_rgb || target == ycbcr) {
      plan.intermediate = gray;
      // The table makes gray first, so both matrices take one gray column and the table has one
      // channel.
      return matrix_plan(P::plan_lut_matrix, target == s_rgb ? kGrayToRgb : kGrayToYcbcr, 3, 1) &&
             inversion_table(1);
    }
    if (bits == 1 && (target == gray || target == lstar)) {
      plan.kind = P::plan_rewrite_not;
      return true;
    }
    if (target == gray) {
      plan.kind = P::plan_lut;
      return inversion_table(1);
    }
    return make_via_xyz();
  }
  if (source == ycbcr) {
    if (target == s_rgb) return matrix_plan(P::plan_matrix, kYcbcrToRgb, 3, 3);
    if (target == gray) return matrix_plan(P::plan_matrix, kYcbcrToGray, 1, 3);
    if (target == gray_reverse) {
      plan.intermediate = gray;
      return matrix_plan(P::plan_matrix_lut, kYcbcrToGray, 1, 3) && inversion_table(1);
    }
    return make_via_xyz();
  }
  if (source == ZOT_ColorType::cmy() && target == s_rgb) {
    plan.kind = P::plan_lut;
    return inversion_table(3);
  }
  if (source == ZOT_ColorType::cmyk() && target == s_rgb) {
    plan.kind = P::plan_dlut;
    return sample_integer_grid<Cmyk2rgbINT<T>>(4, 3);
  }
  if (source == hsl) {
    // The point converter handles hsl only to and from s_rgb; other targets need a second
    // conversion starting at s_rgb.
    plan.kind = target == s_rgb ? P::plan_point : P::plan_point_colorspace;
    if (target != s_rgb) plan.intermediate = s_rgb;
    return true;
  }
  // Reached by adobe_rgb, the two Lab types and xyz, and by cmy and cmyk when the target is
  // neither s_rgb nor hsl.
  return make_via_xyz();
}

// Entry i is the complement of i in the sample width, for every channel.
template <class T>
bool ZOT_CsUtilityMaker<T>::inversion_table(uint32_t channels) {
  if (!plan.allocate_lut(bits, channels)) return false;
  T* table = reinterpret_cast<T*>(plan.lut_table);
  const uint32_t n = plan.lut_entries;
  // At 8 bits n is 256, so entry 0 holds 255 and entry 255 holds 0.
  for (uint32_t i = 0; i < n; ++i) table[i] = static_cast<T>((n - 1) - i);
  // Channels lie one after another, so at 8 bits the second channel starts at entry 256.
  for (uint32_t c = 1; c < channels; ++c) {
    for (uint32_t i = 0; i < n; ++i) table[c * n + i] = table[i];
  }
  return true;
}

// The converter run at every grid point; the sample of index n is n x step x max accumulated and
// rounded (8-bit: 0, 8, 16, ..., 128, 135, ..., 255).
template <class T>
template <class Converter>
bool ZOT_CsUtilityMaker<T>::sample_integer_grid(uint32_t in, uint32_t out) {
  if (!plan.allocate_dlut(bits, in, out)) return false;
  const uint32_t g = ZOT_CsUtility::dlut_grid_points;
  T samples[ZOT_CsUtility::dlut_grid_points];
  double v = 0.0;
  for (uint32_t n = 0; n < g; ++n, v += step * max_value) samples[n] = entry<T>(v, max_value);
  Converter converter(manager());
  T* point = reinterpret_cast<T*>(plan.dlut_table);
  T vector[4];
  uint32_t index[4] = {0, 0, 0, 0};
  for (uint32_t p = 0; p < plan.dlut_points; ++p, point += out) {
    for (uint32_t k = 0; k < in; ++k) vector[k] = samples[index[k]];
    converter.apply(vector, point);
    // Counts like an odometer with the last channel fastest: {0, 0, 32} becomes {0, 1, 0}. This
    // keeps the first channel slowest, the order the grid table is laid out in.
    for (int k = static_cast<int>(in) - 1; k >= 0 && ++index[k] == g; --k) index[k] = 0;
  }
  return true;
}

// A missing converter is accepted only on a side that is xyz itself; otherwise this returns false
// and plan_and_convert() reports the pair as unsupported.
template <class T>
bool ZOT_CsUtilityMaker<T>::make_via_xyz() {
  ZOT_CsPointConverterFactory<T> factory(manager());
  const ZOT_ColorType* xyz = ZOT_ColorType::xyz();
  to_xyz = factory.to_xyz(source);
  from_xyz = factory.from_xyz(target);
  if (!(source == xyz || to_xyz != nullptr) || !(target == xyz || from_xyz != nullptr)) return false;
  // One-channel pairs get an entry for each sample value instead of 33 grid points. Neither side
  // is xyz here, so both converters exist, as xyz_line_table() requires.
  if (source->channels() == 1 && target->channels() == 1) {
    plan.kind = ZOT_CsUtility::plan_lut;
    return xyz_line_table();
  }
  plan.kind = ZOT_CsUtility::plan_dlut;
  return xyz_grid_table(source->channels(), target->channels());
}

// One channel to one channel, among gray, gray_reverse and lstar.
template <class T>
bool ZOT_CsUtilityMaker<T>::xyz_line_table() {
  if (!plan.allocate_lut(bits, 1)) return false;
  T* table = reinterpret_cast<T*>(plan.lut_table);
  const double dx = 1.0 / max_value;
  double x = 0.0;
  // Writes max_value + 1 entries, so the table must hold that many. One-channel pairs at 1 bit do
  // not get here: make() settles them with header rewrites.
  for (uint32_t i = 0; i <= max_value; ++i, x += dx) {
    double in[3] = {x, x, x}, xyz[3], y[4];
    to_xyz->convert(in, xyz);
    from_xyz->convert(xyz, y);
    table[i] = entry<T>(y[0] * max_value, max_value);
  }
  return true;
}

template <class T>
bool ZOT_CsUtilityMaker<T>::xyz_grid_table(uint32_t in, uint32_t out) {
  const bool shape = (in == 1 && (out == 3 || out == 4)) || (in == 3 && (out == 1 || out == 3 || out == 4)) ||
                     (in == 4 && (out == 1 || out == 3));
  if (!shape) return false;
  if (!plan.allocate_dlut(bits, in, out)) return false;
  const uint32_t g = ZOT_CsUtility::dlut_grid_points;
  double coordinate[ZOT_CsUtility::dlut_grid_points];
  double c = 0.0;
  // The step of 1/32 is exact in binary, so the sums carry no error and the last coordinate is
  // exactly 1.0.
  for (uint32_t n = 0; n < g; ++n, c += step) coordinate[n] = c;
  T* point = reinterpret_cast<T*>(plan.dlut_table);
  uint32_t index[4] = {0, 0, 0, 0};
  const ZOT_ColorType* xyz = ZOT_ColorType::xyz();
  for (uint32_t p = 0; p < plan.dlut_points; ++p, point += out) {
    double vector[4], work[4], y[4];
    for (uint32_t k = 0; k < in; ++k) vector[k] = coordinate[index[k]];
    // A one-channel source fills three inputs with the same value, as xyz_line_table() does.
    if (in == 1) vector[1] = vector[2] = vector[0];
    // With xyz on one side the grid coordinates or the results are themselves the XYZ values, so
    // only the other side's converter runs.
    if (source == xyz) {
      from_xyz->convert(vector, y);
    } else if (target == xyz) {
      to_xyz->convert(vector, y);
    } else {
      to_xyz->convert(vector, work);
      from_xyz->convert(work, y);
    }
    for (uint32_t j = 0; j < out; ++j) point[j] = entry<T>(y[j] * max_value, max_value);
    for (int k = static_cast<int>(in) - 1; k >= 0 && ++index[k] == g; --k) index[k] = 0;
  }
  return true;
}

// The member templates are defined in this source file, so a further sample type needs its own
// instantiation here to link elsewhere.
template class ZOT_CsUtilityMaker<uint8_t>;
template class ZOT_CsUtilityMaker<uint16_t>;

}  // namespace zot
