// The in-house TIFF structure library on its own: value conversions, directories loaded from intact
// and damaged bytes, saving with its padding rules, patching, and save/load round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/qvtiff/imagefiledirectory.h"
#include "lib/qvtiff/imagefileheader.h"
#include "lib/qvtiff/tagfactory.h"
#include "lib/qvtiff/valuestorage.h"
#include "support/tiffbytes.h"

namespace zot {
namespace {

using test::TiffBytes;

// Bytes given, then zeros up to `size`, so that a test can claim a large file without holding it.
class BytesStorage final : public QVTIFF_InputStorage {
 public:
  explicit BytesStorage(std::vector<uint8_t> bytes, uint64_t size = 0)
      : bytes_(std::move(bytes)), size_(std::max<uint64_t>(size, bytes_.size())) {}
  uint32_t seek(uint32_t p) override {
    return position_ = static_cast<uint32_t>(std::min<uint64_t>(p, size_));
  }
  uint32_t position() override { return position_; }
  bool is_open() override { return open; }
  uint32_t read(void* buffer, uint32_t n) override {
    ++reads;
    uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(n, size_ - position_));
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < got; ++i, ++position_)
      out[i] = position_ < bytes_.size() ? bytes_[position_] : 0;
    return got;
  }
  using QVTIFF_InputStorage::get;
  bool get(char& c) override { return read(&c, 1) == 1; }

  bool open = true;
  int reads = 0;

 private:
  std::vector<uint8_t> bytes_;
  uint64_t size_;
  uint32_t position_ = 0;
};

// A growing byte vector; seeking past its end fails as on the library's output storages.
class GrowingStorage final : public QVTIFF_OutputStorage {
 public:
  uint32_t seek(uint32_t p) override {
    if (p > bytes.size()) return 0;
    return position_ = p;
  }
  uint32_t position() override { return position_; }
  bool is_open() override { return true; }
  using QVTIFF_OutputStorage::put;
  bool put(char c) override {
    if (bytes.size() >= limit) return false;
    if (position_ == bytes.size()) bytes.push_back(0);
    bytes[position_++] = static_cast<uint8_t>(c);
    return true;
  }

  std::vector<uint8_t> bytes;
  std::size_t limit = SIZE_MAX;

 private:
  uint32_t position_ = 0;
};

// Counts the bytes it hands out, so that a test can see nothing large was allocated.
class TrackingAllocator final : public QVTIFF_Allocator {
 public:
  void* allocate(std::size_t bytes) override {
    largest = std::max(largest, bytes);
    ++live;
    return QVTIFF_DefaultAllocator::shared().allocate(bytes);
  }
  void free(void* memory) override {
    --live;
    QVTIFF_DefaultAllocator::shared().free(memory);
  }
  std::size_t largest = 0;
  int live = 0;
};

// Counts the bytes it hands out in all.
class SummingAllocator final : public QVTIFF_Allocator {
 public:
  void* allocate(std::size_t bytes) override {
    total += bytes;
    return QVTIFF_DefaultAllocator::shared().allocate(bytes);
  }
  void free(void* memory) override { QVTIFF_DefaultAllocator::shared().free(memory); }
  uint64_t total = 0;
};

// The directory of the first IFD of `bytes`, loaded in the file's byte order.
struct Loaded {
  explicit Loaded(const std::vector<uint8_t>& bytes, uint64_t size = 0) : storage(bytes, size) {}
  QVTIFF_Status load(bool big_endian, uint32_t offset) {
    storage.seek(offset);
    if (big_endian) {
      QVTIFF_BigEndianValueInputStorage values(storage);
      return directory.load(values);
    }
    QVTIFF_LittleEndianValueInputStorage values(storage);
    return directory.load(values);
  }
  BytesStorage storage;
  TrackingAllocator allocator;
  QVTIFF_ImageFileDirectory directory{&allocator, 15};
};

template <class T>
std::string text(const T& v) {
  if constexpr (qvtiff_is_rational<T>) {
    return std::to_string(v.numerator) + "/" + std::to_string(v.denominator);
  } else if constexpr (std::is_floating_point_v<T>) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
  } else {
    return std::to_string(static_cast<long long>(v));
  }
}

// The first value of a tag in the asked type, as text.
template <class T>
std::string first(const QVTIFF_Tag& tag) {
  T v{};
  return tag.get(&v, 1) == 1 ? text(v) : "none";
}

TEST(QVTIFFValues, ConvertBetweenStoredAndAskedTypesAsTheTablesSay) {
  using R = QVTIFF_Rational_T<unsigned int>;
  using S = QVTIFF_Rational_T<int>;
  struct Case {
    const char* what;
    uint16_t type;
    std::function<uint32_t(QVTIFF_Tag&)> set;
    std::function<std::string(const QVTIFF_Tag&)> get;
    std::string expected;
  };
  auto set_u16 = [](uint16_t v) { return [v](QVTIFF_Tag& t) { return t.set(&v, 1); }; };
  auto set_u32 = [](uint32_t v) { return [v](QVTIFF_Tag& t) { return t.set(&v, 1); }; };
  auto set_double = [](double v) { return [v](QVTIFF_Tag& t) { return t.set(&v, 1); }; };
  auto set_rational = [](uint32_t n, uint32_t d) {
    return [n, d](QVTIFF_Tag& t) {
      R r{n, d};
      return t.set(&r, 1);
    };
  };
  auto set_char = [](char v) { return [v](QVTIFF_Tag& t) { return t.set(&v, 1); }; };
  auto set_short = [](short v) { return [v](QVTIFF_Tag& t) { return t.set(&v, 1); }; };
  auto set_int = [](int v) { return [v](QVTIFF_Tag& t) { return t.set(&v, 1); }; };
  const Case cases[] = {
      {"SHORT 65535 as int", 3, set_u16(65535), first<int>, "65535"},
      {"SHORT 65535 as short", 3, set_u16(65535), first<short>, "-1"},
      {"SHORT 65535 as double", 3, set_u16(65535), first<double>, "65535"},
      {"SHORT 65535 as unsigned char", 3, set_u16(65535), first<unsigned char>, "255"},
      {"SHORT 65535 as rational", 3, set_u16(65535), first<R>, "65535/1"},
      {"SSHORT is held as its pattern", 8, set_u16(65535), first<int>, "65535"},
      {"LONG as rational", 4, set_u32(5), first<R>, "5/1"},
      {"LONG as unsigned short keeps the low bits", 4, set_u32(0x12345678), first<unsigned short>, "22136"},
      {"LONG as char keeps the low bits", 4, set_u32(0x123456F8), first<char>, "-8"},
      {"BYTE 200 as char", 1, set_u32(200), first<char>, "-56"},
      {"BYTE 200 as int", 1, set_u32(200), first<int>, "200"},
      {"RATIONAL 1/0 as double", 5, set_rational(1, 0), first<double>, text(DBL_MAX)},
      {"RATIONAL 1/0 as int saturates", 5, set_rational(1, 0), first<int>, "2147483647"},
      {"RATIONAL 7/2 as int truncates", 5, set_rational(7, 2), first<int>, "3"},
      {"RATIONAL 7/2 as double", 5, set_rational(7, 2), first<double>, "3.5"},
      {"RATIONAL as SRATIONAL word for word", 5, set_rational(0xFFFFFFFF, 1), first<S>, "-1/1"},
      {"DOUBLE 0.5 as rational", 12, set_double(0.5), first<R>, "1/2"},
      {"DOUBLE 2.0 as rational", 12, set_double(2.0), first<R>, "2/1"},
      {"DOUBLE 100.5 as rational", 12, set_double(100.5), first<R>, "201/2"},
      {"DOUBLE 0.5 as SRATIONAL keeps a positive denominator", 12, set_double(0.5), first<S>, "1/2"},
      {"DOUBLE -0.75 as SRATIONAL", 12, set_double(-0.75), first<S>, "-3/4"},
      {"DOUBLE 2.9 as SRATIONAL stays in range", 12, set_double(2.9), first<S>, "389231411/134217728"},
      {"DOUBLE 1e20 as rational", 12, set_double(1e20), first<R>, "0/1"},
      {"DOUBLE -2.7 as int truncates", 12, set_double(-2.7), first<int>, "-2"},
      {"DOUBLE -1.5 as unsigned saturates", 12, set_double(-1.5), first<unsigned int>, "0"},
      {"DOUBLE 3e9 as int saturates", 12, set_double(3e9), first<int>, "2147483647"},
      {"DOUBLE 3e9 as unsigned", 12, set_double(3e9), first<unsigned int>, "3000000000"},
      {"DOUBLE 300.7 as unsigned char", 12, set_double(300.7), first<unsigned char>, "44"},
      {"char -1 into SHORT is sign-extended", 3, set_char(-1), first<unsigned short>, "65535"},
      {"char -1 into LONG is sign-extended", 4, set_char(-1), first<unsigned int>, "4294967295"},
      {"char -1 into RATIONAL", 5, set_char(-1), first<R>, "4294967295/1"},
      {"short -2 into BYTE keeps the low bits", 1, set_short(-2), first<unsigned char>, "254"},
      {"int -1 into DOUBLE is signed", 12, set_int(-1), first<double>, "-1"},
      {"unsigned 4294967295 into DOUBLE", 12, set_u32(4294967295u), first<double>, "4294967295"},
      {"double 0.25 into RATIONAL", 5, set_double(0.25), first<R>, "1/4"},
  };
  QVTIFF_TagFactory factory;
  for (const Case& c : cases) {
    QVTIFF_Tag* tag = factory.create(300, c.type);
    ASSERT_NE(tag, nullptr) << c.what;
    EXPECT_EQ(c.set(*tag), 1u) << c.what;
    EXPECT_EQ(c.get(*tag), c.expected) << c.what;
    tag->release();
  }
}

TEST(QVTIFFValues, FactoryMapsFieldTypesToElementSizes) {
  const std::pair<uint16_t, uint32_t> sizes[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2},  {4, 4},  {5, 8},  {6, 1},
                                                 {7, 1}, {8, 2}, {9, 4}, {10, 8}, {11, 4}, {12, 8}, {13, 4}};
  QVTIFF_TagFactory factory;
  for (auto [type, size] : sizes) {
    QVTIFF_Tag* tag = factory.create(1, type);
    ASSERT_NE(tag, nullptr) << type;
    EXPECT_EQ(tag->element_size(), size) << type;
    tag->release();
  }
  EXPECT_EQ(factory.create(1, 14), nullptr);
}

// An IFD of `n` SHORT entries numbered from 1000.
std::vector<uint8_t> ifd_of(uint32_t n, uint16_t declared) {
  TiffBytes t;
  t.ifd();
  for (uint32_t i = 0; i < n; ++i) t.entry(static_cast<uint16_t>(1000 + i), 3, {i});
  t.entry_count(0, declared);
  return t.bytes();
}

TEST(QVTIFFDirectory, LoadsIntactAndDamagedEntriesAsTheirCodesSay) {
  // Directory-level results.
  {
    Loaded l(ifd_of(1024, 1024));
    EXPECT_EQ(l.load(false, 8).code, 1);
    EXPECT_EQ(l.directory.used(), 1024u);
  }
  {
    Loaded l(ifd_of(1025, 1025));
    EXPECT_EQ(l.load(false, 8).code, QVTIFF_Status::too_many_entries);
  }
  {
    // More entries claimed than the file holds.
    Loaded l(ifd_of(3, 40));
    EXPECT_EQ(l.load(false, 8).code, QVTIFF_Status::io_failure);
  }

  // Tag-level results: each damaged entry keeps its code and the rest of the directory loads.
  for (bool big : {false, true}) {
    TiffBytes t(big);
    t.ifd()
        .entry(256, 3, {7})
        .entry(257, 14, {1, 2, 3, 4})      // unknown type: a byte tag of type 0
        .entry(256, 4, {9})                // repeated number
        .entry(258, 1, {1, 2, 3, 4})       // four bytes: inline
        .entry(259, 1, {1, 2, 3, 4, 5})    // five bytes: out of line
        .raw_entry(260, 4, 0x40000000, 8)  // count x 4 does not fit 32 bits
        .raw_entry(261, 4, 0x100000, 8)    // more bytes than the whole storage
        .raw_entry(262, 3, 4, 0x7FFFFF00)  // offset past the end
        .raw_entry(263, 3, 4, 0x80000000)  // negative offset
        .raw_entry(264, 1, 150, 100)       // a block running past the end
        .entry(265, 5, {3, 4, 5, 6})       // rationals after the damage still load
        .entry(266, 3, {11, 12, 13});
    std::vector<uint8_t> bytes = t.bytes();
    Loaded l(bytes);
    ASSERT_EQ(l.load(big, t.ifd_offset(0)).code, 1) << big;
    struct {
      uint16_t number;
      int32_t status;
    } expected[] = {{256, 1},   {257, -50}, {256, -50}, {258, 1},  {259, 1}, {260, -100},
                    {261, -20}, {262, -1},  {263, -20}, {264, -1}, {265, 1}, {266, 1}};
    ASSERT_EQ(l.directory.used(), std::size(expected));
    for (uint32_t i = 0; i < l.directory.used(); ++i) {
      QVTIFF_Tag* tag = l.directory.tag(i);
      EXPECT_EQ(tag->tag_number(), expected[i].number) << i;
      EXPECT_EQ(tag->status().code, expected[i].status) << "entry " << i << (big ? " MM" : " II");
    }
    EXPECT_EQ(l.directory.tag(1)->type(), 0);
    EXPECT_EQ(first<int>(*l.directory.find(256)), "7");  // find answers the first of a repeated number
    EXPECT_FALSE(l.directory.find(258)->is_out_of_line());
    EXPECT_TRUE(l.directory.find(259)->is_out_of_line());
    EXPECT_EQ(first<int>(*l.directory.find(259)), "1");
    EXPECT_EQ(l.directory.find(260)->value_count(), 0u);  // nothing held where the values failed
    QVTIFF_Rational_T<unsigned int> r[2];
    EXPECT_EQ(l.directory.find(265)->get(r, 2), 2u);
    EXPECT_EQ(r[1].numerator, 5u);
    EXPECT_EQ(r[1].denominator, 6u);
    unsigned short s[3];
    EXPECT_EQ(l.directory.find(266)->get(s, 3), 3u);
    EXPECT_EQ(s[2], 13);
    // Nothing was allocated for the blocks that were refused.
    EXPECT_LT(l.allocator.largest, 1024u);
  }
}

TEST(QVTIFFDirectory, LoadsAtMostItsBudgetOfValueBytes) {
  // Six tags of 16 MiB each over a storage of zeros: the first four fit the directory's budget.
  constexpr uint32_t kBlock = 16u << 20;
  TiffBytes t;
  t.ifd();
  for (uint16_t i = 0; i < 6; ++i) t.raw_entry(static_cast<uint16_t>(40000 + i), 1, kBlock, 1024);
  Loaded l(t.bytes(), uint64_t{kBlock} + 4096);
  ASSERT_EQ(l.load(false, 8).code, 1);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(l.directory.tag(i)->status().code, i < 4 ? 1 : QVTIFF_Status::too_large) << i;
  }
}

TEST(QVTIFFDirectory, SkipsToLaterIFDsAndRefusesToSkipPastTheLast) {
  TiffBytes t;
  t.ifd().entry(256, 3, {1}).ifd().entry(256, 3, {2}).entry(257, 3, {3});
  std::vector<uint8_t> bytes = t.bytes();
  BytesStorage storage(bytes);
  QVTIFF_LittleEndianValueInputStorage values(storage);
  QVTIFF_ImageFileDirectory directory(nullptr, 15);
  storage.seek(8);
  ASSERT_EQ(directory.skip(values, 1).code, 1);
  EXPECT_EQ(storage.position(), t.ifd_offset(1));
  ASSERT_EQ(directory.load(values).code, 1);
  EXPECT_EQ(directory.used(), 2u);
  storage.seek(t.ifd_offset(1));
  EXPECT_EQ(directory.skip(values, 1).code, QVTIFF_Status::not_available);
  storage.open = false;
  EXPECT_EQ(directory.load(values).code, QVTIFF_Status::not_available);
}

TEST(QVTIFFHeader, ReadsBothByteOrdersAndRefusesOthers) {
  struct {
    std::vector<uint8_t> bytes;
    int32_t code;
    uint16_t order;
    uint32_t offset;
  } cases[] = {
      {{'I', 'I', 42, 0, 8, 0, 0, 0}, 1, 0x4949, 8},
      {{'M', 'M', 0, 42, 0, 0, 1, 2}, 1, 0x4D4D, 258},
      {{'I', 'I', 43, 0, 8, 0, 0, 0}, 1, 0x4949, 8},  // the version is not checked here
      {{'I', 'M', 42, 0, 8, 0, 0, 0}, -51, 0x494D, 8},
      {{'I', 'I', 42}, -1, 0x4949, 0},
      {{}, -1, 0, 0},
  };
  for (const auto& c : cases) {
    BytesStorage storage(c.bytes);
    QVTIFF_ImageFileHeader header;
    header.first_ifd_offset = 0;
    EXPECT_EQ(header.load(storage).code, c.code);
    EXPECT_EQ(header.byte_order, c.order);
    if (c.code == 1) {
      EXPECT_EQ(header.first_ifd_offset, c.offset);
    }
  }
  GrowingStorage out;
  QVTIFF_ImageFileHeader header;
  header.first_ifd_offset = 0x01020304;
  ASSERT_EQ(header.save(out, QVTIFF_ImageFileHeader::big_endian).code, 1);
  EXPECT_EQ(out.bytes, (std::vector<uint8_t>{'M', 'M', 0, 42, 1, 2, 3, 4}));
  EXPECT_EQ(header.save(out, 0x1234).code, -51);
}

// A directory with one tag of every savable type.
void fill(QVTIFF_ImageFileDirectory& d) {
  QVTIFF_TagFactory factory(&d.allocator());
  auto add = [&](uint16_t number, uint16_t type, auto values) {
    QVTIFF_Tag* tag = factory.create(number, type);
    ASSERT_EQ(tag->set(values.data(), static_cast<uint32_t>(values.size())), values.size());
    ASSERT_TRUE(d.add(tag));
  };
  add(256, 4, std::vector<unsigned int>{640});
  add(258, 3, std::vector<unsigned short>{8, 8, 8});
  add(270, 2, std::vector<unsigned char>{'a', 'b', 'c', 0});
  add(273, 4, std::vector<unsigned int>{100, 200, 300});
  add(282, 5, std::vector<QVTIFF_Rational_T<unsigned int>>{{300, 1}});
  add(300, 10, std::vector<QVTIFF_Rational_T<int>>{{-1, 3}, {5, -7}});
  add(301, 6, std::vector<unsigned char>{0x80});
  add(302, 8, std::vector<unsigned short>{0xFFFF, 1});
  add(303, 9, std::vector<unsigned int>{0xFFFFFFFE});
  add(304, 11, std::vector<unsigned int>{0x3F800000});
  add(305, 7, std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7});
  d.next_ifd_offset(0x1234);
}

TEST(QVTIFFDirectory, SavedAndLoadedAgainIsEqualInBothByteOrders) {
  for (bool big : {false, true}) {
    QVTIFF_ImageFileDirectory saved(nullptr, 15);
    fill(saved);
    GrowingStorage out;
    out.put('x');  // an odd start: no pad before the directory, pads before odd value blocks
    QVTIFF_Status status;
    if (big) {
      QVTIFF_BigEndianValueOutputStorage values(out);
      status = saved.save(values);
    } else {
      QVTIFF_LittleEndianValueOutputStorage values(out);
      status = saved.save(values);
    }
    ASSERT_EQ(status.code, 1);
    EXPECT_EQ(out.bytes.size() % 2, 0u);
    for (uint32_t i = 0; i < saved.used(); ++i) {
      const QVTIFF_Tag* tag = saved.tag(i);
      if (tag->is_out_of_line()) {
        EXPECT_EQ(tag->value_offset() % 2, 0u) << tag->tag_number();
      }
    }
    EXPECT_EQ(saved.next_offset_position(), 1u + 2 + 12 * saved.used());

    Loaded l(out.bytes);
    ASSERT_EQ(l.load(big, 1).code, 1);
    ASSERT_EQ(l.directory.used(), saved.used());
    EXPECT_EQ(l.directory.next_ifd_offset(), 0x1234u);
    for (uint32_t i = 0; i < saved.used(); ++i) {
      const QVTIFF_Tag* a = saved.tag(i);
      const QVTIFF_Tag* b = l.directory.tag(i);
      EXPECT_EQ(b->status().code, 1);
      EXPECT_EQ(a->tag_number(), b->tag_number());
      EXPECT_EQ(a->type(), b->type());
      ASSERT_EQ(a->count(), b->count());
      EXPECT_EQ(std::memcmp(a->values(), b->values(), a->byte_size()), 0)
          << a->tag_number() << (big ? " MM" : " II");
    }
  }
}

TEST(QVTIFFDirectory, SavingPadsOddBlocksAndWritesDoublesInByteOrder) {
  QVTIFF_ImageFileDirectory d(nullptr, 15);
  QVTIFF_TagFactory factory;
  QVTIFF_Tag* text = factory.create(270, 2);
  const unsigned char abcde[] = {'a', 'b', 'c', 'd', 0};
  text->set(abcde, 5);
  QVTIFF_Tag* longs = factory.create(273, 4);
  const unsigned int two[] = {0x01020304, 0x05060708};
  longs->set(two, 2);
  ASSERT_TRUE(d.add(text));
  ASSERT_TRUE(d.add(longs));
  GrowingStorage out;
  out.put('x');
  QVTIFF_LittleEndianValueOutputStorage values(out);
  ASSERT_EQ(d.save(values).code, 1);
  // 1 + 2 + 24 + 4 = 31: pad, text at 32, pad, longs at 38, then even end.
  std::vector<uint8_t> tail(out.bytes.begin() + 31, out.bytes.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{0, 'a', 'b', 'c', 'd', 0, 0, 4, 3, 2, 1, 8, 7, 6, 5}));
  EXPECT_EQ(text->value_offset(), 32u);
  EXPECT_EQ(longs->value_offset(), 38u);

  // A DOUBLE value is its IEEE pattern in the file's byte order (0.5 is 0x3FE0000000000000).
  QVTIFF_ImageFileDirectory reals(nullptr, 15);
  QVTIFF_Tag* real = factory.create(33550, 12);
  const double half = 0.5;
  real->set(&half, 1);
  ASSERT_TRUE(reals.add(real));
  GrowingStorage little, big;
  QVTIFF_LittleEndianValueOutputStorage le(little);
  QVTIFF_BigEndianValueOutputStorage be(big);
  ASSERT_EQ(reals.save(le).code, 1);
  ASSERT_EQ(reals.save(be).code, 1);
  EXPECT_EQ(std::vector<uint8_t>(little.bytes.begin() + 18, little.bytes.begin() + 26),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));
  EXPECT_EQ(std::vector<uint8_t>(big.bytes.begin() + 18, big.bytes.begin() + 26),
            (std::vector<uint8_t>{0x3F, 0xE0, 0, 0, 0, 0, 0, 0}));
}

TEST(QVTIFFDirectory, PatchesOnlyDirectoriesItHasWrittenOrRead) {
  QVTIFF_ImageFileDirectory d(nullptr, 15);
  fill(d);
  GrowingStorage out;
  QVTIFF_BigEndianValueOutputStorage values(out);
  EXPECT_FALSE(d.put_strip_offset(values, 0, 1));
  EXPECT_EQ(d.status().code, QVTIFF_Status::not_written);
  ASSERT_EQ(d.save(values).code, 1);
  std::size_t size = out.bytes.size();
  ASSERT_TRUE(d.put_strip_offset(values, 2, 0xA1B2C3D4));
  EXPECT_EQ(out.position(), size);  // the storage is back where it was
  uint32_t at = d.find(273)->value_offset() + 8;
  EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin() + at, out.bytes.begin() + at + 4),
            (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_FALSE(d.put_strip_offset(values, 3, 1));  // index equal to the count
  EXPECT_EQ(d.status().code, QVTIFF_Status::not_available);
  EXPECT_FALSE(d.put_value(values, 258, 0, 1));   // 16-bit values cannot take a 32-bit patch
  ASSERT_TRUE(d.put_value(values, 256, 0, 641));  // inline: the entry's own value field
  at = d.find(256)->entry_position() + 8;
  EXPECT_EQ(out.bytes[at + 2], 0x02);
  EXPECT_EQ(out.bytes[at + 3], 0x81);
  ASSERT_TRUE(d.put_next_ifd_offset(values, 0x11223344));
  at = d.next_offset_position();
  EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin() + at, out.bytes.begin() + at + 4),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(d.next_ifd_offset(), 0x11223344u);

  // A storage that refuses a write makes the save fail.
  GrowingStorage small;
  small.limit = 20;
  QVTIFF_BigEndianValueOutputStorage limited(small);
  EXPECT_EQ(d.save(limited).code, QVTIFF_Status::io_failure);
}

TEST(QVTIFFDirectory, ReleasesEveryTagThroughItsAllocator) {
  TrackingAllocator allocator;
  {
    QVTIFF_ImageFileDirectory d(&allocator, 2);
    fill(d);
    EXPECT_GT(allocator.live, 0);
    d.clear();
    EXPECT_EQ(allocator.live, 0);
    fill(d);
  }
  EXPECT_EQ(allocator.live, 0);
}

// A tag of no values that counts how often its number is asked for, over all tags sharing the counter:
// the steps a directory takes to find, add and sort its tags.
class CountedTag final : public QVTIFF_TagInternal {
 public:
  CountedTag(uint16_t number, uint32_t id, uint64_t* steps)
      : QVTIFF_TagInternal(nullptr, number, 3), id(id), steps_(steps) {}
  void release() override { delete this; }
  uint16_t tag_number() const override {
    ++*steps_;
    return QVTIFF_TagInternal::tag_number();
  }
  uint32_t element_size() const override { return 2; }
  uint32_t get(QVTIFF_Rational_T<int>*, uint32_t) const override { return 0; }
  uint32_t get(QVTIFF_Rational_T<unsigned int>*, uint32_t) const override { return 0; }
  uint32_t get(double*, uint32_t) const override { return 0; }
  uint32_t get(int*, uint32_t) const override { return 0; }
  uint32_t get(unsigned int*, uint32_t) const override { return 0; }
  uint32_t get(short*, uint32_t) const override { return 0; }
  uint32_t get(unsigned short*, uint32_t) const override { return 0; }
  uint32_t get(char*, uint32_t) const override { return 0; }
  uint32_t get(unsigned char*, uint32_t) const override { return 0; }
  uint32_t set(const QVTIFF_Rational_T<int>*, uint32_t) override { return 0; }
  uint32_t set(const QVTIFF_Rational_T<unsigned int>*, uint32_t) override { return 0; }
  uint32_t set(const double*, uint32_t) override { return 0; }
  uint32_t set(const int*, uint32_t) override { return 0; }
  uint32_t set(const unsigned int*, uint32_t) override { return 0; }
  uint32_t set(const short*, uint32_t) override { return 0; }
  uint32_t set(const unsigned short*, uint32_t) override { return 0; }
  uint32_t set(const char*, uint32_t) override { return 0; }
  uint32_t set(const unsigned char*, uint32_t) override { return 0; }

  const uint32_t id;  // the order it was added in

 protected:
  uint32_t read_elements(QVTIFF_ValueInputStorage&) override { return 0; }
  uint32_t write_elements(QVTIFF_ValueOutputStorage&) override { return 0; }

 private:
  uint64_t* steps_;
};

// Directories of 1,024, 16,384 and 65,535 tags added in the orders files and saves give them (ascending,
// descending, shuffled, every number twice): adding every tag, finding every number and sorting take a
// bounded number of steps per tag, where a search tag by tag on every add took half the tags per tag,
// and the directory's own memory grows with its tags, where growing its array by a fixed step copied it
// over and over. Each number finds its first tag, repeats get bad_entry, and the sort is stable.
TEST(QVTIFFDirectory, FindsAddsAndSortsManyTagsInStepsLinearInTheirNumber) {
  struct Case {
    const char* name;
    std::function<uint16_t(uint32_t k, uint32_t n)> number;
  };
  const std::vector<Case> cases = {
      {"ascending", [](uint32_t k, uint32_t) { return static_cast<uint16_t>(k); }},
      {"descending", [](uint32_t k, uint32_t n) { return static_cast<uint16_t>(n - 1 - k); }},
      // A stride prime to 65,536 visits the numbers in an order far from sorted.
      {"shuffled", [](uint32_t k, uint32_t) { return static_cast<uint16_t>(k * 40503u); }},
      {"every number twice", [](uint32_t k, uint32_t n) { return static_cast<uint16_t>((n - 1 - k) / 2); }},
  };
  for (const Case& c : cases) {
    for (const uint32_t n : {1024u, 16384u, 65535u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " tags");
      uint64_t steps = 0;
      SummingAllocator allocator;
      QVTIFF_ImageFileDirectory d(&allocator, 15);
      std::vector<uint32_t> first(0x10000, UINT32_MAX);
      for (uint32_t k = 0; k < n; ++k) {
        const uint16_t number = c.number(k, n);
        ASSERT_TRUE(d.add(new CountedTag(number, k, &steps)));
        const bool repeated = first[number] != UINT32_MAX;
        ASSERT_EQ(d.tag(k)->status().code, repeated ? QVTIFF_Status::bad_entry : 1) << k;
        if (!repeated) first[number] = k;
      }
      for (uint32_t k = 0; k < n; ++k) {
        const auto* found = static_cast<const CountedTag*>(d.find(c.number(k, n)));
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(found->id, first[c.number(k, n)]) << k;
      }
      d.sort();
      for (uint32_t k = 1; k < n; ++k) {
        const auto* a = static_cast<const CountedTag*>(d.tag(k - 1));
        const auto* b = static_cast<const CountedTag*>(d.tag(k));
        const uint16_t x = a->QVTIFF_TagInternal::tag_number(), y = b->QVTIFF_TagInternal::tag_number();
        ASSERT_TRUE(x < y || (x == y && a->id < b->id)) << k;
      }
      EXPECT_EQ(d.find(c.number(0, n))->status().code, 1);
      EXPECT_LE(steps, 32u * n);
      EXPECT_LE(allocator.total, 64u * n + 16384);
    }
  }
}

// Directories of as many entries as fill no block, one block, a block and one more, and the most a
// count can say, in both byte orders: every entry's tag and value, with the storage read at most three
// times and once more per 64 entries (whatever the block's size), where reading entry by entry took
// four reads an entry.
TEST(QVTIFFDirectory, ReadsItsEntriesABlockAtATime) {
  for (const bool big : {false, true}) {
    for (const uint32_t n : {1u, 255u, 256u, 257u, 65535u}) {
      SCOPED_TRACE(std::to_string(n) + (big ? " entries, MM" : " entries, II"));
      TiffBytes t(big);
      t.ifd();
      for (uint32_t k = 0; k < n; ++k) t.entry(static_cast<uint16_t>(k), 3, {(k * 7) & 0xFFFF});
      Loaded l(t.bytes());
      l.directory.limit(0xFFFF, QVTIFF_ImageFileDirectory::max_value_bytes);
      ASSERT_EQ(l.load(big, t.ifd_offset(0)).code, 1);
      ASSERT_EQ(l.directory.used(), n);
      for (uint32_t k = 0; k < n; ++k) {
        const QVTIFF_Tag* tag = l.directory.tag(k);
        ASSERT_EQ(tag->tag_number(), k);
        ASSERT_EQ(tag->status().code, 1) << k;
        ASSERT_EQ(first<unsigned int>(*tag), std::to_string((k * 7) & 0xFFFF)) << k;
      }
      EXPECT_LE(l.storage.reads, 3 + static_cast<int>(n / 64));
    }
  }
}

}  // namespace
}  // namespace zot
