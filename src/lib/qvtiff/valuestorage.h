// Byte-order aware reading and writing of 16-bit, 32-bit and rational values over an in-house storage
// (held, not owned): one decorator per direction and byte order.
#pragma once

#include <cstdint>

#include "lib/qvtiff/rational.h"
#include "lib/qvtiff/storage.h"

namespace zot {

class QVTIFF_ValueInputStorage : public QVTIFF_InputStorage {
 public:
  explicit QVTIFF_ValueInputStorage(QVTIFF_InputStorage& inner) : inner_(inner) {}

  uint32_t seek(uint32_t position) override { return inner_.seek(position); }
  uint32_t position() override { return inner_.position(); }
  bool is_open() override { return inner_.is_open(); }
  uint32_t read(void* buffer, uint32_t n) override { return inner_.read(buffer, n); }
  using QVTIFF_InputStorage::get;
  bool get(char& byte) override { return inner_.get(byte); }

  // count x element_size bytes in one block, each element then put in machine order; the bytes read.
  virtual uint32_t read_values(void* buffer, uint32_t count, uint32_t element_size);
  // count elements of element_size bytes (1, 2, 4 or 8) read in the storage's byte order, put in
  // machine order in place.
  void machine_order(void* values, uint32_t count, uint32_t element_size) const;
  // Whether the storage's values are big-endian.
  bool is_big_endian() const { return big_endian(); }
  virtual bool read(QVTIFF_Rational_T<int>& value);
  virtual bool read(QVTIFF_Rational_T<unsigned int>& value);
  virtual bool read(uint32_t& value) = 0;
  virtual bool read(uint16_t& value) = 0;
  // Doubles are never read one by one.
  virtual bool read(double&) { return false; }

 protected:
  virtual bool big_endian() const = 0;
  // n bytes exactly.
  bool read_exactly(uint8_t* bytes, uint32_t n) { return inner_.read(bytes, n) == n; }

 private:
  QVTIFF_InputStorage& inner_;
};

class QVTIFF_LittleEndianValueInputStorage final : public QVTIFF_ValueInputStorage {
 public:
  using QVTIFF_ValueInputStorage::QVTIFF_ValueInputStorage;
  using QVTIFF_ValueInputStorage::read;
  bool read(uint32_t& value) override;
  bool read(uint16_t& value) override;

 protected:
  bool big_endian() const override { return false; }
};

class QVTIFF_BigEndianValueInputStorage final : public QVTIFF_ValueInputStorage {
 public:
  using QVTIFF_ValueInputStorage::QVTIFF_ValueInputStorage;
  using QVTIFF_ValueInputStorage::read;
  bool read(uint32_t& value) override;
  bool read(uint16_t& value) override;

 protected:
  bool big_endian() const override { return true; }
};

class QVTIFF_ValueOutputStorage : public QVTIFF_OutputStorage {
 public:
  explicit QVTIFF_ValueOutputStorage(QVTIFF_OutputStorage& inner) : inner_(inner) {}

  uint32_t seek(uint32_t position) override { return inner_.seek(position); }
  uint32_t position() override { return inner_.position(); }
  bool is_open() override { return inner_.is_open(); }
  using QVTIFF_OutputStorage::put;
  bool put(char byte) override { return inner_.put(byte); }
  bool put_bytes(const void* bytes, uint32_t n) override { return inner_.put_bytes(bytes, n); }

  // count elements of element_size bytes (2, 4 or 8), given in machine order, put in the storage's byte
  // order a block at a time; the number of elements written.
  uint32_t write_values(const void* values, uint32_t count, uint32_t element_size);
  virtual bool write(QVTIFF_Rational_T<int> value);
  virtual bool write(QVTIFF_Rational_T<unsigned int> value);
  virtual bool write(uint32_t value) = 0;
  virtual bool write(uint16_t value) = 0;
  // A double as its 64-bit pattern in the storage's byte order.
  virtual bool write(double value) = 0;

 protected:
  virtual bool big_endian() const = 0;

 private:
  QVTIFF_OutputStorage& inner_;
};

class QVTIFF_LittleEndianValueOutputStorage final : public QVTIFF_ValueOutputStorage {
 public:
  using QVTIFF_ValueOutputStorage::QVTIFF_ValueOutputStorage;
  using QVTIFF_ValueOutputStorage::write;
  bool write(uint32_t value) override;
  bool write(uint16_t value) override;
  bool write(double value) override;

 protected:
  bool big_endian() const override { return false; }
};

class QVTIFF_BigEndianValueOutputStorage final : public QVTIFF_ValueOutputStorage {
 public:
  using QVTIFF_ValueOutputStorage::QVTIFF_ValueOutputStorage;
  using QVTIFF_ValueOutputStorage::write;
  bool write(uint32_t value) override;
  bool write(uint16_t value) override;
  bool write(double value) override;

 protected:
  bool big_endian() const override { return true; }
};

}  // namespace zot
