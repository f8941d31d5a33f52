// Positioning of every storage kind over the same ten bytes: seek, seek_from_end and move (and, for
// output storages, move_filling) to targets before the start, past the end and at the boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/io/bytearrayinputstorage.h"
#include "framework/io/fileinputstorage.h"
#include "framework/io/fileoutputstorage.h"
#include "framework/io/inputstoragebound.h"
#include "framework/io/inputstoragebuffer.h"
#include "framework/io/memoryinputstorage.h"
#include "framework/io/memoryoutputstorage.h"
#include "framework/io/moveinmoveoutinputstorage.h"
#include "support/countingmanager.h"
#include "support/files.h"

namespace zot {
namespace {

using test::CountingManager;

enum Kind { kFile, kMemory, kBytes, kWindow, kMoveInMoveOut, kBuffered, kKinds };
const char* const kKindNames[kKinds] = {"file",   "memory",           "byte array",
                                        "window", "move-in-move-out", "buffered"};

enum class Op { seek, seek_from_end, move };
const char* op_name(Op op) {
  return op == Op::seek ? "seek" : op == Op::seek_from_end ? "seek_from_end" : "move";
}

struct Outcome {
  int64_t result;    // the count, or 1/0 for true/false
  int64_t position;  // afterwards
  int32_t code = 0;  // the request's status afterwards
};

struct Row {
  Op op;
  int64_t start;
  int64_t arg;
  Outcome out[kKinds];
};

Row same(Op op, int64_t start, int64_t arg, Outcome o) {
  return {op, start, arg, {o, o, o, o, o, o}};
}

const std::vector<uint8_t>& ten() {
  static const std::vector<uint8_t> bytes = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  return bytes;
}

// The window and the move-in-move-out reader see the ten bytes as part of a larger storage; the
// buffered storage has a capacity smaller than the data.
struct Fixture {
  std::vector<uint8_t> around;
  ZOT_InputStorage* storage = nullptr;
  ZOT_InputStorage* inner = nullptr;  // what the decorated kinds sit on
  ZOT_MemoryOutputStorage* writer = nullptr;

  Fixture(CountingManager& m, Kind kind) {
    around.assign(20, 0xEE);
    around.insert(around.begin() + 5, ten().begin(), ten().end());
    switch (kind) {
      case kFile: {
        std::string path = test::temp_path("positioning.bin");
        test::write_file(path, ten());
        storage = ZOT_FileInputStorage::create(&m, path.c_str());
        break;
      }
      case kMemory:
        writer = ZOT_MemoryOutputStorage::create(&m, 4);
        writer->write(ten().data(), 10);
        storage = writer->create_input();
        break;
      case kBytes:
        storage = ZOT_ByteArrayInputStorage::create(&m, ten().data(), 10);
        break;
      case kWindow:
        inner = ZOT_ByteArrayInputStorage::create(&m, around.data(), static_cast<int64_t>(around.size()));
        inner->seek(5);
        storage = ZOT_InputStorageBound::create(&m, inner, 10);
        break;
      case kMoveInMoveOut:
        inner = ZOT_ByteArrayInputStorage::create(&m, ten().data(), 10);
        storage = ZOT_MoveInMoveOutInputStorage::create(&m, inner);
        break;
      case kBuffered:
        inner = ZOT_ByteArrayInputStorage::create(&m, ten().data(), 10);
        storage = ZOT_InputStorageBuffer::create(&m, inner, 4);
        break;
      default:
        break;
    }
  }
  void release() {
    if (storage != nullptr) storage->release();
    if (inner != nullptr) inner->release();
    if (writer != nullptr) writer->release();
  }
};

int64_t apply(ZOT_InputStorage* s, Op op, int64_t arg) {
  switch (op) {
    case Op::seek:
      return s->seek(arg) ? 1 : 0;
    case Op::seek_from_end:
      return s->seek_from_end(arg) ? 1 : 0;
    case Op::move:
      return s->move(arg);
  }
  return -99;
}

TEST(Positioning, EveryInputStorageKindFollowsItsTable) {
  const int32_t io = ZOT_StatusCode::error_io;
  const Outcome T0{1, 0}, T5{1, 5}, T9{1, 9}, T10{1, 10};
  std::vector<Row> rows = {
      // seek before the start: the file storage's descriptor seek fails with a report; the byte array
      // refuses and stays; the default (memory) and the buffered storage end at 0 and answer false; the
      // window clamps into itself.
      {Op::seek, 3, -1, {{0, 3, io}, {0, 0}, {0, 3}, T0, {0, 0}, {0, 0}}},
      same(Op::seek, 3, 0, T0),
      same(Op::seek, 3, 5, T5),
      same(Op::seek, 3, 10, T10),
      // Past the end: at the end, true, except the buffered storage, whose seek is exact.
      {Op::seek, 3, 11, {T10, T10, T10, T10, T10, {0, 10}}},
      // A positive offset from the end: at the end; the default, the buffered and the move-in-move-out
      // storages answer false because the move stops short.
      {Op::seek_from_end, 3, 1, {T10, {0, 10}, T10, T10, {0, 10}, {0, 10}}},
      same(Op::seek_from_end, 3, 0, T10),
      same(Op::seek_from_end, 3, -1, T9),
      same(Op::seek_from_end, 3, -10, T0),
      same(Op::seek_from_end, 3, -11, T0),
      // Moves are clamped to [0, size] and answer the distance moved.
      same(Op::move, 3, -5, {-3, 0}),
      same(Op::move, 3, -3, {-3, 0}),
      same(Op::move, 3, 0, {0, 3}),
      same(Op::move, 3, 4, {4, 7}),
      same(Op::move, 3, 7, {7, 10}),
      same(Op::move, 3, 8, {7, 10}),
      same(Op::move, 10, 1, {0, 10}),
      same(Op::move, 0, -1, {0, 0}),
      same(Op::move, 9, INT64_MAX, {1, 10}),
      same(Op::move, 1, INT64_MIN, {-1, 0}),
  };
  for (const Row& row : rows) {
    for (int k = 0; k < kKinds; ++k) {
      CountingManager m;
      Fixture f(m, static_cast<Kind>(k));
      ASSERT_NE(f.storage, nullptr) << kKindNames[k] << " " << test::status_text(m);
      ASSERT_TRUE(f.storage->seek(row.start));
      int64_t result = apply(f.storage, row.op, row.arg);
      SCOPED_TRACE(std::string(kKindNames[k]) + " " + op_name(row.op) + "(" + std::to_string(row.arg) +
                   ") from " + std::to_string(row.start));
      EXPECT_EQ(result, row.out[k].result);
      EXPECT_EQ(f.storage->position(), row.out[k].position);
      EXPECT_EQ(m.status().code().value(), row.out[k].code) << test::status_text(m);
      // Every kind still reads the right byte where it stands.
      int expected = f.storage->position() < 10 ? ten()[f.storage->position()] : -1;
      if (k != kBytes || expected != -1) {
        EXPECT_EQ(f.storage->get(), expected);
      }
      f.release();
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

TEST(Positioning, WindowMovesItsInnerStorageWithinTheWindowOnly) {
  CountingManager m;
  Fixture f(m, kWindow);
  struct Case {
    Op op;
    int64_t arg;
    int64_t window, inner;
  } cases[] = {{Op::seek, -4, 0, 5},           {Op::seek, 7, 7, 12},          {Op::seek, 50, 10, 15},
               {Op::move, -100, 0, 5},         {Op::move, 100, 10, 15},       {Op::seek_from_end, -3, 7, 12},
               {Op::seek_from_end, 5, 10, 15}, {Op::seek_from_end, -50, 0, 5}};
  for (const Case& c : cases) {
    apply(f.storage, c.op, c.arg);
    EXPECT_EQ(f.storage->position(), c.window) << op_name(c.op) << " " << c.arg;
    EXPECT_EQ(f.inner->position(), c.inner) << op_name(c.op) << " " << c.arg;
  }
  f.release();
}

// Output storages over the same ten bytes. A seek answers true only where it lands on the target.
TEST(Positioning, OutputStoragesSucceedOnlyAtTheTarget) {
  enum { kFileOut, kMemoryOut };
  struct Case {
    const char* op;
    int64_t start, arg;
    Outcome out[2];
    int64_t size[2];
  } cases[] = {
      {"seek", 3, -1, {{0, 0}, {0, 0}}, {10, 10}},
      {"seek", 3, 0, {{1, 0}, {1, 0}}, {10, 10}},
      {"seek", 3, 10, {{1, 10}, {1, 10}}, {10, 10}},
      {"seek", 3, 11, {{0, 10}, {0, 10}}, {10, 10}},
      {"seek_from_end", 3, 1, {{0, 10}, {0, 10}}, {10, 10}},
      {"seek_from_end", 3, 0, {{1, 10}, {1, 10}}, {10, 10}},
      {"seek_from_end", 3, -10, {{1, 0}, {1, 0}}, {10, 10}},
      {"seek_from_end", 3, -11, {{0, 0}, {0, 0}}, {10, 10}},
      {"move", 3, -5, {{-3, 0}, {-3, 0}}, {10, 10}},
      {"move", 3, 8, {{7, 10}, {7, 10}}, {10, 10}},
      // move_filling: a file storage ignores counts of 0 or less; the memory storage moves back.
      {"move_filling", 3, -2, {{0, 3}, {-2, 1}}, {10, 10}},
      {"move_filling", 3, 4, {{4, 7}, {4, 7}}, {10, 10}},
      {"move_filling", 3, 9, {{9, 12}, {9, 12}}, {12, 12}},
      {"move_filling", 10, 4, {{4, 14}, {4, 14}}, {14, 14}},
  };
  for (const Case& c : cases) {
    for (int k = 0; k < 2; ++k) {
      CountingManager m;
      std::string path = test::temp_path("positioning-out.bin");
      ZOT_OutputStorage* s =
          k == kFileOut ? static_cast<ZOT_OutputStorage*>(ZOT_FileOutputStorage::create(&m, path.c_str()))
                        : ZOT_MemoryOutputStorage::create(&m, 4);
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(s->write(ten().data(), 10), 10);
      ASSERT_TRUE(s->seek(c.start));
      std::string op = c.op;
      int64_t result = op == "seek"            ? s->seek(c.arg)
                       : op == "seek_from_end" ? s->seek_from_end(c.arg)
                       : op == "move"          ? s->move(c.arg)
                                               : s->move_filling(c.arg);
      SCOPED_TRACE(std::string(k == kFileOut ? "file " : "memory ") + op + "(" + std::to_string(c.arg) +
                   ") from " + std::to_string(c.start));
      EXPECT_EQ(result, c.out[k].result);
      EXPECT_EQ(s->position(), c.out[k].position);
      EXPECT_EQ(s->size(), c.size[k]);
      EXPECT_TRUE(m.ok()) << test::status_text(m);
      // What grew is zeros; what was there is kept.
      ZOT_InputStorage* in = s->create_input();
      ASSERT_NE(in, nullptr);
      std::vector<uint8_t> back(static_cast<size_t>(in->size()));
      EXPECT_EQ(in->read(back.data(), static_cast<int64_t>(back.size())), in->size());
      std::vector<uint8_t> expected = ten();
      expected.resize(static_cast<size_t>(c.size[k]), 0);
      EXPECT_EQ(back, expected);
      in->release();
      s->release();
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

}  // namespace
}  // namespace zot
