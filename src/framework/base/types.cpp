// The member objects of the encode, colour and data type families, set by constant initialisation.
#include "framework/base/types.h"

namespace zot {
namespace {

// Defines one stateless constant object for each encoding, colour space and numeric type, and the
// functions and pointers that hand out their addresses. Macros generate a class and its single
// object for each encoding and colour space, while the numeric types are written out because each
// has its own rule for sample widths. Callers hold pointers to these shared objects and compare
// them by address, so a second object for the same member would break equality. A new encoding or
// colour space needs both a macro line and an entry in its family's array, or lookups through
// all() will miss it.
#define ZOT_ENCODE_TYPE(key, number)                                 \
  class ZOT_EncodeType_##key final : public ZOT_EncodeType {         \
   public:                                                           \
    constexpr ZOT_EncodeType_##key() = default;                      \
    const char* name() const override { return #key; }               \
    int32_t code() const override { return number; }                 \
  };                                                                 \
  constinit const ZOT_EncodeType_##key encode_##key{};

// The key serves as class suffix, object suffix and the text returned by name(), so renaming it
// also changes what a lookup by name finds. The number is what code() returns; unknown uses -1,
// outside the range of the others.
ZOT_ENCODE_TYPE(raw, 0)
ZOT_ENCODE_TYPE(mh, 100)
ZOT_ENCODE_TYPE(mr, 120)
ZOT_ENCODE_TYPE(mmr, 140)
ZOT_ENCODE_TYPE(pack_bits, 200)
ZOT_ENCODE_TYPE(byte_encode, 220)
ZOT_ENCODE_TYPE(win_rle8, 300)
ZOT_ENCODE_TYPE(win_rle4, 310)
ZOT_ENCODE_TYPE(qv_rle, 320)
ZOT_ENCODE_TYPE(qv_rle_be, 322)
ZOT_ENCODE_TYPE(qv_rlc, 330)
ZOT_ENCODE_TYPE(qv_rlc_be, 332)
ZOT_ENCODE_TYPE(qv_rlen, 340)
ZOT_ENCODE_TYPE(qv_rlen_be, 342)
ZOT_ENCODE_TYPE(lzw, 400)
ZOT_ENCODE_TYPE(flate, 420)
ZOT_ENCODE_TYPE(jbig, 1000)
ZOT_ENCODE_TYPE(jbig2, 1020)
ZOT_ENCODE_TYPE(jbigcolor, 1040)
ZOT_ENCODE_TYPE(jpeg, 2000)
ZOT_ENCODE_TYPE(jpeg2000, 2020)
ZOT_ENCODE_TYPE(qv_mrcs, 8000)
ZOT_ENCODE_TYPE(qv_mrct, 8020)
ZOT_ENCODE_TYPE(ascii85, 10000)
ZOT_ENCODE_TYPE(asciihex, 10020)
ZOT_ENCODE_TYPE(base64, 10040)
ZOT_ENCODE_TYPE(unknown, -1)
#undef ZOT_ENCODE_TYPE

constinit const ZOT_EncodeType* const encode_all[] = {
    &encode_raw,       &encode_mh,        &encode_mr,        &encode_mmr,         &encode_pack_bits,
    &encode_byte_encode, &encode_win_rle8, &encode_win_rle4,  &encode_qv_rle,      &encode_qv_rle_be,
    &encode_qv_rlc,    &encode_qv_rlc_be, &encode_qv_rlen,   &encode_qv_rlen_be,  &encode_lzw,
    &encode_flate,     &encode_jbig,      &encode_jbig2,     &encode_jbigcolor,   &encode_jpeg,
    &encode_jpeg2000,  &encode_qv_mrcs,   &encode_qv_mrct,   &encode_ascii85,     &encode_asciihex,
    &encode_base64,    &encode_unknown};

// Colour types with a fixed channel count accept exactly that count; "none" and "unknown" accept any
// count but 0.
#define ZOT_COLOR_TYPE(key, number, count)                                                  \
  class ZOT_ColorType_##key final : public ZOT_ColorType {                                  \
   public:                                                                                  \
    constexpr ZOT_ColorType_##key() = default;                                              \
    uint16_t channels() const override { return count; }                                    \
    bool accepts_channels(uint16_t n) const override { return count == 0 ? n != 0 : n == count; } \
    const char* name() const override { return #key; }                                      \
    int32_t code() const override { return number; }                                        \
  };                                                                                        \
  constinit const ZOT_ColorType_##key color_##key{};

// The last argument is the channel count, with 0 meaning no fixed count. s_rgb therefore accepts 3
// and refuses 4, while none accepts 1, 3 or 7. channels() returns 0 for none and unknown, which is
// not a usable count, as accepts_channels(0) is false throughout. Codes do not simply ascend: xyz
// with 1000 stands before cmy with 600, so a lookup has to compare each entry.
ZOT_COLOR_TYPE(none, 0, 0)
ZOT_COLOR_TYPE(gray, 100, 1)
ZOT_COLOR_TYPE(gray_reverse, 102, 1)
ZOT_COLOR_TYPE(lstar, 110, 1)
ZOT_COLOR_TYPE(s_rgb, 220, 3)
ZOT_COLOR_TYPE(adobe_rgb, 240, 3)
ZOT_COLOR_TYPE(ycbcr, 300, 3)
ZOT_COLOR_TYPE(hsl, 400, 3)
ZOT_COLOR_TYPE(icc_lab, 520, 3)
ZOT_COLOR_TYPE(itu_lab, 540, 3)
ZOT_COLOR_TYPE(xyz, 1000, 3)
ZOT_COLOR_TYPE(cmy, 600, 3)
ZOT_COLOR_TYPE(cmyk, 2000, 4)
ZOT_COLOR_TYPE(unknown, -1, 0)
#undef ZOT_COLOR_TYPE

constinit const ZOT_ColorType* const color_all[] = {
    &color_none,    &color_gray,    &color_gray_reverse, &color_lstar, &color_s_rgb,
    &color_adobe_rgb, &color_ycbcr, &color_hsl,          &color_icc_lab, &color_itu_lab,
    &color_xyz,     &color_cmy,     &color_cmyk,         &color_unknown};

class ZOT_DataType_u_integer final : public ZOT_DataType {
 public:
  constexpr ZOT_DataType_u_integer() = default;
  // The only named numeric type that allows samples smaller than a byte. Widths in between, such
  // as 12, are refused.
  bool accepts_bits(uint16_t b) const override { return b == 1 || b == 2 || b == 4 || b == 8 || b == 16 || b == 32; }
  const char* name() const override { return "u_integer"; }
  int32_t code() const override { return 0; }
};
class ZOT_DataType_s_integer final : public ZOT_DataType {
 public:
  constexpr ZOT_DataType_s_integer() = default;
  // Signed samples start at a whole byte, so 4 bits pass as unsigned but not here.
  bool accepts_bits(uint16_t b) const override { return b == 8 || b == 16 || b == 32; }
  const char* name() const override { return "s_integer"; }
  int32_t code() const override { return 1; }
};
class ZOT_DataType_floating final : public ZOT_DataType {
 public:
  constexpr ZOT_DataType_floating() = default;
  // Single and double precision widths only; 16 bits is refused.
  bool accepts_bits(uint16_t b) const override { return b == 32 || b == 64; }
  const char* name() const override { return "floating"; }
  int32_t code() const override { return 2; }
};
class ZOT_DataType_unknown final : public ZOT_DataType {
 public:
  constexpr ZOT_DataType_unknown() = default;
  // Any width but 0 passes, so a 12-bit sample is accepted by this type alone.
  bool accepts_bits(uint16_t b) const override { return b != 0; }
  const char* name() const override { return "unknown"; }
  int32_t code() const override { return -1; }
};

// constinit makes the build fail if an object would need initialising at run time. The constexpr
// constructors above make this possible, and the objects can thus be used while other sources'
// globals are still being constructed.
constinit const ZOT_DataType_u_integer data_u_integer{};
constinit const ZOT_DataType_s_integer data_s_integer{};
constinit const ZOT_DataType_floating data_floating{};
constinit const ZOT_DataType_unknown data_unknown{};

}  // namespace

// The objects are local to this source, so these functions and all() are the way to reach them.
// The pointers stay valid for the whole program and are not to be freed.
const ZOT_EncodeType* ZOT_EncodeType::raw() { return &encode_raw; }
const ZOT_EncodeType* ZOT_EncodeType::mh() { return &encode_mh; }
const ZOT_EncodeType* ZOT_EncodeType::mr() { return &encode_mr; }
const ZOT_EncodeType* ZOT_EncodeType::mmr() { return &encode_mmr; }
const ZOT_EncodeType* ZOT_EncodeType::pack_bits() { return &encode_pack_bits; }
const ZOT_EncodeType* ZOT_EncodeType::qv_rle() { return &encode_qv_rle; }
const ZOT_EncodeType* ZOT_EncodeType::lzw() { return &encode_lzw; }
const ZOT_EncodeType* ZOT_EncodeType::flate() { return &encode_flate; }
const ZOT_EncodeType* ZOT_EncodeType::jbig() { return &encode_jbig; }
const ZOT_EncodeType* ZOT_EncodeType::jbig2() { return &encode_jbig2; }
const ZOT_EncodeType* ZOT_EncodeType::jbigcolor() { return &encode_jbigcolor; }
const ZOT_EncodeType* ZOT_EncodeType::jpeg() { return &encode_jpeg; }
const ZOT_EncodeType* ZOT_EncodeType::unknown() { return &encode_unknown; }
// Writes through count without a test, so it must not be null. Encodings without a getter of their
// own, such as win_rle8 or ascii85, are reached only here. The count follows the array's size, at
// present 27.
const ZOT_EncodeType* const* ZOT_EncodeType::all(int* count) {
  *count = static_cast<int>(sizeof(encode_all) / sizeof(encode_all[0]));
  return encode_all;
}

const ZOT_ColorType* ZOT_ColorType::none() { return &color_none; }
const ZOT_ColorType* ZOT_ColorType::gray() { return &color_gray; }
const ZOT_ColorType* ZOT_ColorType::gray_reverse() { return &color_gray_reverse; }
const ZOT_ColorType* ZOT_ColorType::lstar() { return &color_lstar; }
const ZOT_ColorType* ZOT_ColorType::s_rgb() { return &color_s_rgb; }
const ZOT_ColorType* ZOT_ColorType::adobe_rgb() { return &color_adobe_rgb; }
const ZOT_ColorType* ZOT_ColorType::ycbcr() { return &color_ycbcr; }
const ZOT_ColorType* ZOT_ColorType::hsl() { return &color_hsl; }
const ZOT_ColorType* ZOT_ColorType::icc_lab() { return &color_icc_lab; }
const ZOT_ColorType* ZOT_ColorType::itu_lab() { return &color_itu_lab; }
const ZOT_ColorType* ZOT_ColorType::xyz() { return &color_xyz; }
const ZOT_ColorType* ZOT_ColorType::cmy() { return &color_cmy; }
const ZOT_ColorType* ZOT_ColorType::cmyk() { return &color_cmyk; }
const ZOT_ColorType* ZOT_ColorType::unknown() { return &color_unknown; }
// Follows the same contract as the encoding list, with 14 entries; here each entry also has its
// own getter.
const ZOT_ColorType* const* ZOT_ColorType::all(int* count) {
  *count = static_cast<int>(sizeof(color_all) / sizeof(color_all[0]));
  return color_all;
}

// These are pointers rather than functions, but their initialisers are address constants, so they
// are set before any dynamic initialisation. A header built early therefore still finds a valid
// default data type.
const ZOT_DataType* const ZOT_DataType::u_integer = &data_u_integer;
const ZOT_DataType* const ZOT_DataType::s_integer = &data_s_integer;
const ZOT_DataType* const ZOT_DataType::floating = &data_floating;
const ZOT_DataType* const ZOT_DataType::unknown = &data_unknown;

}  // namespace zot
