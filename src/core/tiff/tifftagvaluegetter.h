// Typed reading of one field from a loaded directory: values converted to the asked type, strings,
// enumerations and rationals. Absent and damaged tags leave the field as it was.
#pragma once

#include <cstdint>
#include <framework/zot_basicstring>
#include <framework/zot_vector>

#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffrational.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"
#include "lib/qvtiff/imagefiledirectory.h"
#include "lib/qvtiff/rational.h"

namespace zot {

// Bytes one field's values may take in memory once converted; a count beyond it comes from a damaged
// or hostile file.
inline constexpr uint64_t ZOT_TIFF_FIELD_BYTES_LIMIT = uint64_t{64} << 20;

template <class T, class C>
class ZOT_TIFFTagGetter {
 public:
  explicit ZOT_TIFFTagGetter(ZOT_TIFFImageFileDirectory& directory) : directory_(directory) {}
  virtual bool get_values(uint16_t tag_number, C& out) = 0;
  virtual ~ZOT_TIFFTagGetter() = default;

  // The first value, when the tag has one; the field keeps its value otherwise.
  bool get_value(uint16_t tag_number, T& out) {
    C values(manager());
    if (!get_values(tag_number, values)) return false;
    if (values.size() != 0) out = values[0];
    return true;
  }

 protected:
  ZOT_Manager* manager() const { return directory_.manager(); }
  ZOT_TIFFImageFileDirectory& directory() const { return directory_; }

  // The tag with its values, or null when there is none to read (absent, damaged or empty); false
  // when the field cannot be read at all.
  bool find(uint16_t tag_number, QVTIFF_Tag** found) const {
    *found = nullptr;
    QVTIFF_ImageFileDirectory* in_house = directory_.directory();
    if (in_house == nullptr) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_TIFFTagGetter::get_values()");
      return false;
    }
    QVTIFF_Tag* tag = in_house->find(tag_number);
    if (tag == nullptr) return true;
    if (!tag->status().succeeded()) {
      ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute, "ZOT_TIFFTagGetter::get_values()");
      return true;
    }
    if (tag->value_count() == 0) return true;
    uint64_t bytes = 0;
    if (!checked_mul(tag->value_count(), sizeof(T), &bytes, ZOT_TIFF_FIELD_BYTES_LIMIT)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_TIFFTagGetter::get_values()");
      return false;
    }
    *found = tag;
    return true;
  }

 private:
  ZOT_TIFFImageFileDirectory& directory_;
};

template <class T, class C>
class ZOT_TIFFTagValueGetter;

// T is unsigned char, unsigned short, unsigned int or QVTIFF_Rational_T<unsigned int>.
template <class T>
class ZOT_TIFFTagValueGetter<T, ZOT_Vector<T>> : public ZOT_TIFFTagGetter<T, ZOT_Vector<T>> {
 public:
  using ZOT_TIFFTagGetter<T, ZOT_Vector<T>>::ZOT_TIFFTagGetter;

  bool get_values(uint16_t tag_number, ZOT_Vector<T>& out) override {
    QVTIFF_Tag* tag = nullptr;
    if (!this->find(tag_number, &tag)) return false;
    if (tag == nullptr) return true;
    uint32_t n = tag->value_count();
    if (!out.resize(n)) {
      ZOT_REPORT(this->manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFTagGetter::get_values()");
      return false;
    }
    if (tag->get(out.data(), n) != n) {
      ZOT_REPORT(this->manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_TIFFTagGetter::get_values()");
      return false;
    }
    return true;
  }
};

// The tag's bytes, as they are, into a string.
template <>
class ZOT_TIFFTagValueGetter<unsigned char, ZOT_BasicString<char>>
    : public ZOT_TIFFTagGetter<unsigned char, ZOT_BasicString<char>> {
 public:
  using ZOT_TIFFTagGetter<unsigned char, ZOT_BasicString<char>>::ZOT_TIFFTagGetter;

  bool get_values(uint16_t tag_number, ZOT_BasicString<char>& out) override {
    QVTIFF_Tag* tag = nullptr;
    if (!find(tag_number, &tag)) return false;
    if (tag == nullptr) return true;
    uint32_t n = tag->value_count();
    if (!out.resize(n)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFTagGetter::get_values()");
      return false;
    }
    if (tag->get(&out[0], n) != n) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_TIFFTagGetter::get_values()");
      return false;
    }
    return true;
  }
};

// A text field: the bytes without their terminating NUL.
class ZOT_TIFFAsciiGetter final : public ZOT_TIFFTagValueGetter<unsigned char, ZOT_BasicString<char>> {
 public:
  using ZOT_TIFFTagValueGetter<unsigned char, ZOT_BasicString<char>>::ZOT_TIFFTagValueGetter;

  bool get_values(uint16_t tag_number, ZOT_BasicString<char>& out) override {
    if (!ZOT_TIFFTagValueGetter::get_values(tag_number, out)) return false;
    if (!out.empty() && out[out.size() - 1] == '\0') out.resize(out.size() - 1);
    return true;
  }
};

// The values of an enumerated field, read as unsigned 32-bit numbers.
template <class E>
class ZOT_TIFFEnumGetter final : public ZOT_TIFFTagGetter<E, ZOT_Vector<E>> {
 public:
  using ZOT_TIFFTagGetter<E, ZOT_Vector<E>>::ZOT_TIFFTagGetter;

  bool get_values(uint16_t tag_number, ZOT_Vector<E>& out) override {
    ZOT_Vector<unsigned int> numbers(this->manager());
    ZOT_TIFFTagValueGetter<unsigned int, ZOT_Vector<unsigned int>> getter(this->directory());
    if (!getter.get_values(tag_number, numbers)) return false;
    if (numbers.empty()) return true;
    if (!out.resize(numbers.size())) {
      ZOT_REPORT(this->manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFEnumGetter::get_values()");
      return false;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) out[i] = static_cast<E>(numbers[i]);
    return true;
  }
};

template <class T, class R>
class ZOT_TIFFRationalGetter;

// Rationals read from a file are set.
template <>
class ZOT_TIFFRationalGetter<unsigned int, ZOT_TIFFRational<unsigned int>> final
    : public ZOT_TIFFTagGetter<ZOT_TIFFRational<unsigned int>, ZOT_Vector<ZOT_TIFFRational<unsigned int>>> {
 public:
  using ZOT_TIFFTagGetter::ZOT_TIFFTagGetter;

  bool get_values(uint16_t tag_number, ZOT_Vector<ZOT_TIFFRational<unsigned int>>& out) override {
    using Raw = QVTIFF_Rational_T<unsigned int>;
    ZOT_Vector<Raw> raw(manager());
    ZOT_TIFFTagValueGetter<Raw, ZOT_Vector<Raw>> getter(directory());
    if (!getter.get_values(tag_number, raw)) return false;
    if (raw.empty()) return true;
    if (!out.resize(raw.size())) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFRationalGetter::get_values()");
      return false;
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
      out[i] = ZOT_TIFFRational<unsigned int>(raw[i].numerator, raw[i].denominator);
    }
    return true;
  }
};

}  // namespace zot
