// The page protocol of the multi-page output storage and the ownership of its inner storage.
#include <gtest/gtest.h>

#include "framework/base/create.h"
#include "framework/io/memoryoutputstorage.h"
#include "framework/io/outputstoragedecorator.h"
#include "framework/io/writemultipagestorage.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;

int g_inner_ends = 0;

// An inner storage that counts how often it is destroyed.
class Inner final : public ZOT_OutputStorageDecorator {
 public:
  using ZOT_OutputStorageDecorator::ZOT_OutputStorageDecorator;
  ~Inner() override { ++g_inner_ends; }
};

// Pairs a memory storage with the counting decorator over it; the decorator is what pages write to.
Inner* make_inner(CountingManager& m) {
  ZOT_MemoryOutputStorage* memory = ZOT_MemoryOutputStorage::create(&m, 64);
  Inner* inner = zot::create<Inner>(&m, static_cast<ZOT_OutputStorage*>(memory));
  memory->release();
  return inner;
}

TEST(WriteMultiPageStorage, CountsPagesAndEndsAnOpenPageAtClose) {
  CountingManager m;
  g_inner_ends = 0;
  Inner* inner = make_inner(m);
  ZOT_WriteMultiPageStorage* s = ZOT_WriteMultiPageStorage::create(&m, inner, true);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->end_page());
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_state);
  EXPECT_STREQ(m.status().function(), "ZOT_WriteMultiPageStorage::end_page()");
  EXPECT_EQ(s->page_count(), 0);
  m.reset();
  EXPECT_EQ(s->write("ab", 2), 2);  // outside a page: written through like any other write
  EXPECT_TRUE(s->start_page());
  EXPECT_TRUE(s->start_page());
  EXPECT_EQ(s->page_count(), 1);
  EXPECT_TRUE(s->end_page());
  EXPECT_EQ(s->page_count(), 2);
  EXPECT_TRUE(s->start_page());
  EXPECT_EQ(s->write("cde", 3), 3);
  EXPECT_EQ(inner->size(), 5);
  EXPECT_TRUE(s->close());
  EXPECT_EQ(s->page_count(), 3);
  EXPECT_TRUE(s->is_closed());
  EXPECT_FALSE(s->start_page());
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_state);
  EXPECT_EQ(g_inner_ends, 0);  // given up at close, ended with the storage
  s->release();
  EXPECT_EQ(g_inner_ends, 1);
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(WriteMultiPageStorage, OwnedInnerStorageEndsExactlyOnceWhenOnlyReleased) {
  CountingManager m;
  g_inner_ends = 0;
  Inner* inner = make_inner(m);
  ZOT_WriteMultiPageStorage* s = ZOT_WriteMultiPageStorage::create(&m, inner, true);
  ASSERT_TRUE(s->start_page());
  s->release();  // close runs as its end: the page ends, the inner storage ends once
  EXPECT_EQ(g_inner_ends, 1);
  EXPECT_EQ(m.memory().outstanding(), 0);
  EXPECT_TRUE(m.ok());
}

TEST(WriteMultiPageStorage, InnerStorageNotOwnedStaysOpen) {
  CountingManager m;
  g_inner_ends = 0;
  Inner* inner = make_inner(m);
  ZOT_WriteMultiPageStorage* s = ZOT_WriteMultiPageStorage::create(&m, inner, false);
  EXPECT_TRUE(s->close());
  EXPECT_FALSE(inner->is_closed());
  s->release();
  EXPECT_EQ(g_inner_ends, 0);
  EXPECT_EQ(inner->write("x", 1), 1);
  inner->release();
  EXPECT_EQ(g_inner_ends, 1);
  EXPECT_EQ(m.memory().outstanding(), 0);
  EXPECT_EQ(ZOT_WriteMultiPageStorage::create(&m, nullptr, true), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_WriteMultiPageStorage::initiate()");
}

}  // namespace
}  // namespace zot
