// File storages over real files: refusals with the system's errno, reading and writing at the edges,
// inputs that follow a writer, and a storage that outlives the request that opened it.
#include <gtest/gtest.h>

#include <errno.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <framework/zot_basicstring>

#include "framework/io/fileinputstorage.h"
#include "framework/io/fileoutputstorage.h"
#include "framework/io/mutexinputstorage.h"
#include "support/countingmanager.h"
#include "support/files.h"
#include "support/special_files.h"
#include "support/stripchain.h"
#include "support/watchdog.h"

namespace zot {
namespace {

using test::CountingManager;

std::vector<uint8_t> pattern(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return v;
}

std::string errno_text(int error) {
  return "ZOT_PosixStorage::open() - errno = " + std::to_string(error);
}

TEST(FileStorage, RefusalsReportTheSystemErrno) {
  std::string dir = test::temp_path("a-directory");
  std::filesystem::create_directories(dir);
  std::string file = test::temp_path("plain-file");
  test::write_file(file, {1, 2, 3});
  struct Case {
    const char* what;
    std::string path;
    bool write;
    int error;
  } cases[] = {
      {"directory read", dir, false, EISDIR},
      {"missing file read", test::temp_path("no-such-file"), false, ENOENT},
      {"directory written", dir, true, EISDIR},
      {"missing folder written", test::temp_path("no-such-folder/x.bin"), true, ENOENT},
      {"file as folder written", file + "/x.bin", true, ENOTDIR},
  };
  for (const Case& c : cases) {
    CountingManager m;
    ZOT_Object* s = c.write ? static_cast<ZOT_Object*>(ZOT_FileOutputStorage::create(&m, c.path.c_str()))
                            : static_cast<ZOT_Object*>(ZOT_FileInputStorage::create(&m, c.path.c_str()));
    EXPECT_EQ(s, nullptr) << c.what;
    EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_io) << c.what;
    EXPECT_EQ(std::string(m.status().function()), errno_text(c.error)) << c.what;
    EXPECT_EQ(m.memory().outstanding(), 0) << c.what;
  }
}

TEST(FileStorage, WhatIsNotARegularFileIsRefusedAtOnce) {
  test::SpecialFiles special;
  ASSERT_TRUE(special.complete());
  // Read: the pipe opens without waiting and is refused on sight, the socket cannot be opened at all.
  // Write: a pipe without a reader cannot be opened either; the device opens and is refused.
  const std::map<std::string, std::pair<int, int>> errors = {{"named pipe", {EINVAL, ENXIO}},
                                                             {"socket", {ENXIO, ENXIO}},
                                                             {"folder", {EISDIR, EISDIR}},
                                                             {"character device", {EINVAL, EINVAL}}};
  for (const auto& entry : special.entries()) {
    for (bool write : {false, true}) {
      SCOPED_TRACE(entry.what + (write ? " written" : " read"));
      test::Watchdog watchdog(std::chrono::seconds(10), "opening " + entry.path);
      CountingManager m;
      ZOT_Object* s = write ? static_cast<ZOT_Object*>(ZOT_FileOutputStorage::create(&m, entry.path.c_str()))
                            : static_cast<ZOT_Object*>(ZOT_FileInputStorage::create(&m, entry.path.c_str()));
      EXPECT_EQ(s, nullptr);
      const auto [read_error, write_error] = errors.at(entry.what);
      EXPECT_EQ(std::string(m.status().function()), errno_text(write ? write_error : read_error));
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

TEST(FileStorage, NullPathGivesAClosedStorageThatOpensLater) {
  std::string path = test::temp_path("later.bin");
  test::write_file(path, pattern(10));
  CountingManager m;
  ZOT_FileInputStorage* s = ZOT_FileInputStorage::create(&m, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->is_closed());
  EXPECT_EQ(s->get(), -1);
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_io);  // a closed descriptor cannot read
  m.reset();
  ASSERT_TRUE(s->open(path.c_str()));
  EXPECT_FALSE(s->is_closed());
  EXPECT_EQ(s->size(), 10);
  ZOT_BasicString<char>* name = s->name();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->c_str(), path.c_str());
  name->release();
  // A null path leaves the open file as it is: same position, size, name and bytes, and no report.
  ASSERT_TRUE(s->seek(4));
  EXPECT_TRUE(s->open(nullptr));
  EXPECT_FALSE(s->is_closed());
  EXPECT_EQ(s->position(), 4);
  EXPECT_EQ(s->size(), 10);
  EXPECT_EQ(s->get(), pattern(10)[4]);
  EXPECT_STREQ(s->path(), path.c_str());
  EXPECT_EQ(m.status().code().value(), 0);
  s->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(FileStorage, ReadsPastTheEndGiveWhatIsThereWithoutAReport) {
  std::string path = test::temp_path("ten.bin");
  std::vector<uint8_t> bytes = pattern(10);
  test::write_file(path, bytes);
  CountingManager m;
  ZOT_FileInputStorage* s = ZOT_FileInputStorage::create(&m, path.c_str());
  ASSERT_NE(s, nullptr);
  uint8_t buf[32] = {};
  ASSERT_TRUE(s->seek(6));
  EXPECT_EQ(s->read(buf, 32), 4);
  EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 6, 4));
  EXPECT_EQ(s->read(buf, 32), 0);
  EXPECT_EQ(s->get(), -1);
  EXPECT_TRUE(s->at_end());
  // Counts of 0 or less read nothing and do not move.
  ASSERT_TRUE(s->to_begin());
  EXPECT_EQ(s->read(buf, 0), 0);
  EXPECT_EQ(s->read(buf, -5), 0);
  EXPECT_EQ(s->position(), 0);
  // A positioned read leaves the position alone.
  EXPECT_EQ(s->read_at(8, buf, 5), 2);
  EXPECT_EQ(buf[0], bytes[8]);
  EXPECT_EQ(s->position(), 0);
  EXPECT_TRUE(m.ok()) << test::status_text(m);
  s->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(FileStorage, WritingCreatesGrowsWithZerosAndFeedsAFollowingReader) {
  std::string path = test::temp_path("written.bin");
  CountingManager m;
  ZOT_FileOutputStorage* out = ZOT_FileOutputStorage::create(&m, path.c_str());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->size(), 0);
  EXPECT_TRUE(std::filesystem::exists(path));
  std::vector<uint8_t> bytes = pattern(10);
  ASSERT_EQ(out->write(bytes.data(), 10), 10);
  ZOT_InputStorage* in = out->create_input();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->size(), 10);
  EXPECT_EQ(out->move_filling(4), 4);
  EXPECT_EQ(out->size(), 14);
  EXPECT_EQ(out->put(0xAB), 0xAB);
  // The reader made earlier sees what was written since.
  EXPECT_EQ(in->size(), 15);
  std::vector<uint8_t> back(15);
  EXPECT_EQ(in->read(back.data(), 15), 15);
  bytes.insert(bytes.end(), {0, 0, 0, 0, 0xAB});
  EXPECT_EQ(back, bytes);
  // Writing over the middle keeps the size.
  ASSERT_TRUE(out->seek(2));
  EXPECT_EQ(out->write("\x01\x02", 2), 2);
  EXPECT_EQ(out->size(), 15);
  in->release();
  out->release();
  EXPECT_EQ(test::read_file(path).size(), 15u);
  EXPECT_TRUE(m.ok()) << test::status_text(m);
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(FileStorage, CreateInputNeedsAName) {
  CountingManager m;
  ZOT_FileOutputStorage* out = ZOT_FileOutputStorage::create(&m, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->create_input(), nullptr);
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_unsupported);
  EXPECT_STREQ(m.status().function(), "ZOT_FileOutputStorage::create_input()");
  out->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// The open file of the exported interface: created by one request, used by the next through its own
// manager (reports go there), finally released by a third. Every manager shares the C heap.
TEST(FileStorage, OutlivesTheRequestThatOpenedItThroughRebinding) {
  std::string path = test::temp_path("kept-open.bin");
  std::vector<uint8_t> bytes = pattern(4000);
  test::write_file(path, bytes);
  int64_t balance = 0;
  ZOT_FileInputStorage* kept = nullptr;
  {
    CountingManager open_call;
    kept = ZOT_FileInputStorage::create(&open_call, path.c_str());
    ASSERT_NE(kept, nullptr);
    balance += open_call.memory().outstanding();
  }
  {
    CountingManager read_call;
    kept->rebind_manager(&read_call);
    ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(&read_call, kept);
    ASSERT_NE(shared, nullptr);
    ZOT_InputStorageBuffer* strip = test::strip_storage(&read_call, shared, 1000, 500, false, 64);
    ASSERT_NE(strip, nullptr);
    shared->release();
    std::vector<uint8_t> got(500);
    EXPECT_EQ(strip->read(got.data(), 500), 500);
    EXPECT_EQ(got, std::vector<uint8_t>(bytes.begin() + 1000, bytes.begin() + 1500));
    EXPECT_FALSE(kept->seek(-1));  // reported to this request
    EXPECT_EQ(read_call.status().code().value(), ZOT_StatusCode::error_io);
    strip->release();
    EXPECT_EQ(read_call.memory().outstanding(), 0);  // the chain ended; the kept storage did not
    EXPECT_FALSE(kept->is_closed());
  }
  {
    CountingManager close_call;
    kept->rebind_manager(&close_call);
    EXPECT_TRUE(kept->close());
    kept->release();
    balance += close_call.memory().outstanding();
    EXPECT_TRUE(close_call.ok());
  }
  EXPECT_EQ(balance, 0);
}

// Files of 2 GiB and more are read at 64-bit offsets (a sparse file; skipped where none can be made).
TEST(FileStorage, ReadsBeyondTwoGibibytes) {
  std::string path = test::temp_path("sparse-3g.bin");
  const int64_t where = (int64_t{1} << 31) + 100;
  {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    test::write_file(path, {});
    std::filesystem::resize_file(path, uint64_t{3} << 30, ec);
    if (ec) GTEST_SKIP() << "no sparse file: " << ec.message();
  }
  {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, where, SEEK_SET), 0);
    std::fwrite("\x7A\x7B\x7C", 1, 3, f);
    std::fclose(f);
  }
  CountingManager m;
  ZOT_FileInputStorage* in = ZOT_FileInputStorage::create(&m, path.c_str());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->size(), int64_t{3} << 30);
  ASSERT_TRUE(in->seek(where));
  EXPECT_EQ(in->position(), where);
  EXPECT_EQ(in->get(), 0x7A);
  EXPECT_EQ(in->get(), 0x7B);
  uint8_t b = 0;
  EXPECT_EQ(in->read_at(where + 2, &b, 1), 1);
  EXPECT_EQ(b, 0x7C);
  EXPECT_TRUE(in->seek_from_end(-1));
  EXPECT_EQ(in->position(), (int64_t{3} << 30) - 1);
  in->release();
  std::filesystem::remove(path);
  EXPECT_TRUE(m.ok()) << test::status_text(m);
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot
