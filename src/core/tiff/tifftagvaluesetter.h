// Typed writing of one field into a directory being built: each push appends a new tag of the given
// TIFF type holding the values.
#pragma once

#include <cstdint>
#include <cstring>
#include <framework/zot_basicstring>
#include <framework/zot_vector>

#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffrational.h"
#include "framework/manager/manager.h"
#include "lib/qvtiff/imagefiledirectory.h"
#include "lib/qvtiff/rational.h"
#include "lib/qvtiff/tagfactory.h"

namespace zot {

// Turns typed values into new directory tags. A single value is wrapped in a container by
// push_value and goes on through the virtual push_values, where a subclass reduces its container
// to a plain array and a count. Both go to append, which creates the tag with the directory's own
// allocator, fills it and adds it, so the subclasses share one path for ownership and error
// reports. No step looks for a tag that already has the same number.
template <class T, class C>
class ZOT_TIFFTagSetter {
 public:
  // Kept by reference: the directory must outlive the setter.
  explicit ZOT_TIFFTagSetter(ZOT_TIFFImageFileDirectory& directory) : directory_(directory) {}
  virtual bool push_values(uint16_t tag_number, uint16_t type, const C& values) = 0;
  virtual ~ZOT_TIFFTagSetter() = default;

  bool push_value(uint16_t tag_number, uint16_t type, const T& value) {
    C values(manager());
    if (!values.push_back(value)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFTagSetter::push_value()");
      return false;
    }
    return push_values(tag_number, type, values);
  }

 protected:
  ZOT_Manager* manager() const { return directory_.manager(); }
  ZOT_TIFFImageFileDirectory& directory() const { return directory_; }

  // A new tag holding n values, appended to the directory.
  template <class V>
  bool append(uint16_t tag_number, uint16_t type, const V* values, uint32_t n) {
    QVTIFF_ImageFileDirectory* in_house = directory_.directory();
    QVTIFF_Tag* tag = nullptr;
    if (in_house != nullptr) tag = QVTIFF_TagFactory(&in_house->allocator()).create(tag_number, type);
    // The order of the tests matters: add runs only after set has taken all n values, so a partly
    // filled tag never enters the directory.
    bool added = tag != nullptr && tag->set(values, n) == n && in_house->add(tag);
    if (!added) {
      // Reached only when the tag was not added; after a successful add the directory holds it and
      // no release follows here.
      if (tag != nullptr) tag->release();
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFTagSetter::push_values()");
    }
    return added;
  }

 private:
  ZOT_TIFFImageFileDirectory& directory_;
};

// T is unsigned char, unsigned short, unsigned int or QVTIFF_Rational_T<unsigned int>.
template <class T>
class ZOT_TIFFTagValueSetter final : public ZOT_TIFFTagSetter<T, ZOT_Vector<T>> {
 public:
  using ZOT_TIFFTagSetter<T, ZOT_Vector<T>>::ZOT_TIFFTagSetter;

  bool push_values(uint16_t tag_number, uint16_t type, const ZOT_Vector<T>& values) override {
    return this->append(tag_number, type, values.data(), static_cast<uint32_t>(values.size()));
  }
};

template <class T, class R>
class ZOT_TIFFRationalSetter;

template <>
class ZOT_TIFFRationalSetter<unsigned int, ZOT_TIFFRational<unsigned int>> final
    : public ZOT_TIFFTagSetter<ZOT_TIFFRational<unsigned int>, ZOT_Vector<ZOT_TIFFRational<unsigned int>>> {
 public:
  using ZOT_TIFFTagSetter::ZOT_TIFFTagSetter;

  bool push_values(uint16_t tag_number, uint16_t type,
                   const ZOT_Vector<ZOT_TIFFRational<unsigned int>>& values) override {
    ZOT_Vector<QVTIFF_Rational_T<unsigned int>> raw(manager());
    if (!raw.resize(values.size())) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_TIFFRationalSetter::push_values()");
      return false;
    }
    // append hands the array straight to the tag, so the pairs are first copied into the library's
    // own rational type; 72/1 becomes {72, 1}.
    for (std::size_t i = 0; i < values.size(); ++i) raw[i] = {values[i].numerator, values[i].denominator};
    return append(tag_number, type, raw.data(), static_cast<uint32_t>(raw.size()));
  }
};

// A text field: the string's bytes and one terminating NUL.
template <class T>
class ZOT_TIFFAsciiSetter final : public ZOT_TIFFTagSetter<T, ZOT_BasicString<char>> {
 public:
  using ZOT_TIFFTagSetter<T, ZOT_BasicString<char>>::ZOT_TIFFTagSetter;

  bool push_values(uint16_t tag_number, uint16_t type, const ZOT_BasicString<char>& text) override {
    // The count takes in the NUL that c_str() places after the text: "abc" is written as 4 values,
    // an empty string as 1.
    return this->append(tag_number, type, text.c_str(), static_cast<uint32_t>(text.size() + 1));
  }
};

}  // namespace zot
