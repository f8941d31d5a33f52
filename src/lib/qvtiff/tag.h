// One IFD entry of the in-house TIFF library: tag number, field type, count and values, with the file
// position of its entry. A tag loads and saves its own entry and values and hands its values out in any
// of nine C types, converted from the type it stores.
#pragma once

#include <cstdint>

#include "lib/qvtiff/base.h"
#include "lib/qvtiff/rational.h"
#include "lib/qvtiff/valueconversion.h"

namespace zot {

class QVTIFF_ValueInputStorage;
class QVTIFF_ValueOutputStorage;

// TIFF 6.0 field types.
enum QVTIFF_FieldType : uint16_t {
  QVTIFF_TYPE_UNKNOWN = 0,
  QVTIFF_TYPE_BYTE = 1,
  QVTIFF_TYPE_ASCII = 2,
  QVTIFF_TYPE_SHORT = 3,
  QVTIFF_TYPE_LONG = 4,
  QVTIFF_TYPE_RATIONAL = 5,
  QVTIFF_TYPE_SBYTE = 6,
  QVTIFF_TYPE_UNDEFINED = 7,
  QVTIFF_TYPE_SSHORT = 8,
  QVTIFF_TYPE_SLONG = 9,
  QVTIFF_TYPE_SRATIONAL = 10,
  QVTIFF_TYPE_FLOAT = 11,
  QVTIFF_TYPE_DOUBLE = 12,
  QVTIFF_TYPE_IFD = 13,
};

class QVTIFF_Tag : public QVTIFF_Base {
 public:
  using QVTIFF_Base::QVTIFF_Base;

  // Destroys the tag and gives its memory back to its allocator (tags are made by the factory).
  virtual void release() = 0;
  virtual bool is_out_of_line() const = 0;
  virtual uint32_t element_size() const = 0;
  // count x element_size, exact.
  virtual uint64_t byte_size() const = 0;

  // Up to max values converted to the asked type; the number copied.
  virtual uint32_t get(QVTIFF_Rational_T<int>* out, uint32_t max) const = 0;
  virtual uint32_t get(QVTIFF_Rational_T<unsigned int>* out, uint32_t max) const = 0;
  virtual uint32_t get(double* out, uint32_t max) const = 0;
  virtual uint32_t get(int* out, uint32_t max) const = 0;
  virtual uint32_t get(unsigned int* out, uint32_t max) const = 0;
  virtual uint32_t get(short* out, uint32_t max) const = 0;
  virtual uint32_t get(unsigned short* out, uint32_t max) const = 0;
  virtual uint32_t get(char* out, uint32_t max) const = 0;
  virtual uint32_t get(unsigned char* out, uint32_t max) const = 0;

  // Replaces the values by n given ones converted to the stored type; n, or 0 when the buffer cannot be
  // allocated (the tag then holds no values).
  virtual uint32_t set(const QVTIFF_Rational_T<int>* in, uint32_t n) = 0;
  virtual uint32_t set(const QVTIFF_Rational_T<unsigned int>* in, uint32_t n) = 0;
  virtual uint32_t set(const double* in, uint32_t n) = 0;
  virtual uint32_t set(const int* in, uint32_t n) = 0;
  virtual uint32_t set(const unsigned int* in, uint32_t n) = 0;
  virtual uint32_t set(const short* in, uint32_t n) = 0;
  virtual uint32_t set(const unsigned short* in, uint32_t n) = 0;
  virtual uint32_t set(const char* in, uint32_t n) = 0;
  virtual uint32_t set(const unsigned char* in, uint32_t n) = 0;

  // The entry the directory read at file position `position`: its count, and its value field (`field`,
  // the four bytes as the file holds them in the byte order of `order`): the offset of values stored
  // apart, or the values themselves, which the tag then holds.
  virtual void take_entry(uint32_t position, uint32_t count, const uint8_t* field,
                          const QVTIFF_ValueInputStorage& order) = 0;
  // The entry with a placeholder value field, at the storage position.
  virtual QVTIFF_Status save_entry(QVTIFF_ValueOutputStorage& storage) = 0;
  // Loads the first `most` values (all of them by default) once the whole block of the entry's count is
  // known to lie in the storage; value_count() is then the number loaded.
  virtual QVTIFF_Status load_values(QVTIFF_ValueInputStorage& storage, uint32_t most = UINT32_MAX) = 0;
  // Out-of-line values at the storage position (made even), inline ones into the entry.
  virtual QVTIFF_Status save_values(QVTIFF_ValueOutputStorage& storage) = 0;

  virtual uint16_t tag_number() const = 0;
  virtual uint16_t type() const = 0;
  // The count as the entry gives it.
  virtual uint32_t count() const = 0;
  // The values actually held: count after a successful value load or set, else 0.
  virtual uint32_t value_count() const = 0;
  // value_count elements of element_size bytes in machine order.
  virtual const void* values() const = 0;
  // The file position of the entry's first byte.
  virtual uint32_t entry_position() const = 0;
  // The file offset of out-of-line values.
  virtual uint32_t value_offset() const = 0;

  // Makes the tag stand for `count` out-of-line values that stay at `offset` of a file instead of being
  // held: its entry saves with that count and a value field of 0, and no values are written, so that
  // the tag's owner copies them (in pieces, however large) and patches the field.
  virtual void refer(uint32_t count, uint32_t offset) = 0;
  // Whether the values are referred to (refer) rather than held.
  virtual bool referred() const = 0;
};

class QVTIFF_TagInternal : public QVTIFF_Tag {
 public:
  QVTIFF_TagInternal(QVTIFF_Allocator* allocator, uint16_t tag_number, uint16_t type);
  ~QVTIFF_TagInternal() override;

  void release() override;
  bool is_out_of_line() const override { return byte_size() > 4; }
  uint64_t byte_size() const override { return uint64_t{count_} * element_size(); }

  void take_entry(uint32_t position, uint32_t count, const uint8_t* field,
                  const QVTIFF_ValueInputStorage& order) override;
  QVTIFF_Status save_entry(QVTIFF_ValueOutputStorage& storage) override;
  QVTIFF_Status load_values(QVTIFF_ValueInputStorage& storage, uint32_t most = UINT32_MAX) override;
  QVTIFF_Status save_values(QVTIFF_ValueOutputStorage& storage) override;

  uint16_t tag_number() const override { return tag_number_; }
  uint16_t type() const override { return type_; }
  uint32_t count() const override { return count_; }
  uint32_t value_count() const override { return held_; }
  const void* values() const override { return values_; }
  uint32_t entry_position() const override { return entry_position_; }
  uint32_t value_offset() const override { return value_offset_; }
  void refer(uint32_t count, uint32_t offset) override;
  bool referred() const override { return referred_; }

 protected:
  // A buffer for n values (the inline field when they take at most 4 bytes); false, holding nothing,
  // when it cannot be allocated.
  bool resize(uint32_t n);
  // Reads value_count elements from the storage position into the buffer; the bytes read.
  virtual uint32_t read_elements(QVTIFF_ValueInputStorage& storage) = 0;
  // Writes the held values one by one, stopping at the first failure; the number written.
  virtual uint32_t write_elements(QVTIFF_ValueOutputStorage& storage) = 0;

  void* buffer() { return values_; }
  const void* buffer() const { return values_; }
  void count(uint32_t n) { count_ = n; }

 private:
  void free_buffer();

  uint16_t tag_number_;
  uint16_t type_;
  uint32_t count_ = 0;
  uint32_t held_ = 0;
  uint32_t value_offset_ = 0;
  uint32_t entry_position_ = 0;
  bool referred_ = false;
  alignas(8) unsigned char inline_value_[4] = {};
  void* values_ = inline_value_;
};

template <class V>
class QVTIFF_Tag_T final : public QVTIFF_TagInternal {
 public:
  QVTIFF_Tag_T(QVTIFF_Allocator* allocator, uint16_t tag_number, uint16_t type)
      : QVTIFF_TagInternal(allocator, tag_number, type) {}

  uint32_t element_size() const override { return sizeof(V); }

  uint32_t get(QVTIFF_Rational_T<int>* out, uint32_t max) const override { return get_as(out, max); }
  uint32_t get(QVTIFF_Rational_T<unsigned int>* out, uint32_t max) const override { return get_as(out, max); }
  uint32_t get(double* out, uint32_t max) const override { return get_as(out, max); }
  uint32_t get(int* out, uint32_t max) const override { return get_as(out, max); }
  uint32_t get(unsigned int* out, uint32_t max) const override { return get_as(out, max); }
  uint32_t get(short* out, uint32_t max) const override { return get_as(out, max); }
  uint32_t get(unsigned short* out, uint32_t max) const override { return get_as(out, max); }
  uint32_t get(char* out, uint32_t max) const override { return get_as(out, max); }
  uint32_t get(unsigned char* out, uint32_t max) const override { return get_as(out, max); }

  uint32_t set(const QVTIFF_Rational_T<int>* in, uint32_t n) override { return set_from(in, n); }
  uint32_t set(const QVTIFF_Rational_T<unsigned int>* in, uint32_t n) override { return set_from(in, n); }
  uint32_t set(const double* in, uint32_t n) override { return set_from(in, n); }
  uint32_t set(const int* in, uint32_t n) override { return set_from(in, n); }
  uint32_t set(const unsigned int* in, uint32_t n) override { return set_from(in, n); }
  uint32_t set(const short* in, uint32_t n) override { return set_from(in, n); }
  uint32_t set(const unsigned short* in, uint32_t n) override { return set_from(in, n); }
  uint32_t set(const char* in, uint32_t n) override { return set_from(in, n); }
  uint32_t set(const unsigned char* in, uint32_t n) override { return set_from(in, n); }

 protected:
  uint32_t read_elements(QVTIFF_ValueInputStorage& storage) override;
  uint32_t write_elements(QVTIFF_ValueOutputStorage& storage) override;

 private:
  template <class T>
  uint32_t get_as(T* out, uint32_t max) const {
    const V* v = static_cast<const V*>(buffer());
    uint32_t n = value_count() < max ? value_count() : max;
    for (uint32_t i = 0; i < n; ++i) out[i] = qvtiff_convert<T>(v[i]);
    return n;
  }
  template <class T>
  uint32_t set_from(const T* in, uint32_t n) {
    bool sized = resize(n);
    count(sized ? n : 0);
    if (!sized) return 0;
    V* v = static_cast<V*>(buffer());
    for (uint32_t i = 0; i < n; ++i) v[i] = qvtiff_convert<V>(in[i]);
    return n;
  }
};

extern template class QVTIFF_Tag_T<unsigned char>;
extern template class QVTIFF_Tag_T<unsigned short>;
extern template class QVTIFF_Tag_T<unsigned int>;
extern template class QVTIFF_Tag_T<QVTIFF_Rational_T<unsigned int>>;
extern template class QVTIFF_Tag_T<QVTIFF_Rational_T<int>>;
extern template class QVTIFF_Tag_T<double>;

}  // namespace zot
