// The three families of sample descriptions (encoding, colour space, numeric type). Each member is one
// constant object; headers hold pointers to them and compare by identity.
#pragma once

#include <cstdint>

namespace zot {

class ZOT_EncodeType {
 public:
  constexpr ZOT_EncodeType() = default;
  virtual constexpr ~ZOT_EncodeType() = default;
  virtual const char* name() const = 0;
  virtual int32_t code() const = 0;

  static const ZOT_EncodeType* raw();
  static const ZOT_EncodeType* mh();
  static const ZOT_EncodeType* mr();
  static const ZOT_EncodeType* mmr();
  static const ZOT_EncodeType* pack_bits();
  static const ZOT_EncodeType* qv_rle();
  static const ZOT_EncodeType* lzw();
  static const ZOT_EncodeType* flate();
  static const ZOT_EncodeType* jbig();
  static const ZOT_EncodeType* jbig2();
  static const ZOT_EncodeType* jbigcolor();
  static const ZOT_EncodeType* jpeg();
  static const ZOT_EncodeType* unknown();
  // Every member, getter or not, in code order of the family's table (for lookups by code or key).
  static const ZOT_EncodeType* const* all(int* count);

  static void operator delete(void*) noexcept {}
};

class ZOT_ColorType {
 public:
  constexpr ZOT_ColorType() = default;
  virtual constexpr ~ZOT_ColorType() = default;
  virtual uint16_t channels() const = 0;
  virtual bool accepts_channels(uint16_t n) const = 0;
  virtual const char* name() const = 0;
  virtual int32_t code() const = 0;

  static const ZOT_ColorType* none();
  static const ZOT_ColorType* gray();
  static const ZOT_ColorType* gray_reverse();
  static const ZOT_ColorType* lstar();
  static const ZOT_ColorType* s_rgb();
  static const ZOT_ColorType* adobe_rgb();
  static const ZOT_ColorType* ycbcr();
  static const ZOT_ColorType* hsl();
  static const ZOT_ColorType* icc_lab();
  static const ZOT_ColorType* itu_lab();
  static const ZOT_ColorType* xyz();
  static const ZOT_ColorType* cmy();
  static const ZOT_ColorType* cmyk();
  static const ZOT_ColorType* unknown();
  static const ZOT_ColorType* const* all(int* count);

  static void operator delete(void*) noexcept {}
};

class ZOT_DataType {
 public:
  constexpr ZOT_DataType() = default;
  virtual constexpr ~ZOT_DataType() = default;
  virtual bool accepts_bits(uint16_t bits) const = 0;
  virtual const char* name() const = 0;
  virtual int32_t code() const = 0;

  static const ZOT_DataType* const u_integer;
  static const ZOT_DataType* const s_integer;
  static const ZOT_DataType* const floating;
  static const ZOT_DataType* const unknown;

  static void operator delete(void*) noexcept {}
};

}  // namespace zot
