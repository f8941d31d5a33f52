// Containers report allocation failures and size limits instead of throwing, and keep their contents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <framework/zot_basicstring>
#include <framework/zot_vector>

#include "framework/container/list.h"
#include "framework/container/map.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;
// Checks that the vector, string, list and map answer a refused allocation or a bad argument with
// a result and a report, and keep what they held. Each test hands its containers a
// CountingManager, fills them, then makes allocations fail or asks for too much. Containers live
// in an inner scope where the test goes on to check that no memory is outstanding, because they
// give their memory back only when destroyed.
constexpr int32_t E_MEMORY = static_cast<int32_t>(0x80010000);
constexpr int32_t E_ARGUMENT = static_cast<int32_t>(0x80800000);
constexpr int32_t E_PLAIN = static_cast<int32_t>(0x80000000);

TEST(Vector, FailedGrowthKeepsContentsAndReportsTheManagersFirstError) {
  CountingManager m;
  {
    ZOT_Vector<uint32_t> v(&m);
    ASSERT_TRUE(v.push_back(1));
    ASSERT_TRUE(v.push_back(2));
    // With true the failure lasts until never_fail(), so all three operations meet it. The third
    // push_back must need memory: a growth rule that left spare room after two elements would let
    // it succeed.
    m.memory().fail_at(1, true);
    struct {
      const char* name;
      bool (*op)(ZOT_Vector<uint32_t>&);
    } ops[] = {
        {"push_back", [](ZOT_Vector<uint32_t>& x) { return x.push_back(3); }},
        {"resize", [](ZOT_Vector<uint32_t>& x) { return x.resize(1000); }},
        {"reserve", [](ZOT_Vector<uint32_t>& x) { return x.reserve(1000); }},
    };
    for (const auto& op : ops) {
      EXPECT_FALSE(op.op(v)) << op.name;
      ASSERT_EQ(v.size(), 2u) << op.name;
      EXPECT_EQ(v[0], 1u);
      EXPECT_EQ(v[1], 2u);
    }
    EXPECT_EQ(m.status().code().value(), E_MEMORY);
    // Only the start of the text is compared, since the number after it depends on how far the
    // vector tried to grow.
    EXPECT_NE(std::strstr(m.status().function(), "ZOT_ManagerImpl::allocate() - "), nullptr);
    m.memory().never_fail();
    m.reset();
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(Vector, ReportsTheDecimalSizeThatWasRefused) {
  CountingManager m;
  ZOT_Vector<uint64_t> v(&m);
  m.memory().fail_at(1);
  EXPECT_FALSE(v.reserve(1000));
  // 1000 elements of 8 bytes each make the 8000.
  EXPECT_STREQ(m.status().function(), "ZOT_ManagerImpl::allocate() - 8000 [bytes] required.");
}

TEST(Vector, RefusesSizesPastTheLimitWithoutAllocating) {
  CountingManager m;
  ZOT_Vector<uint32_t> v(&m);
  // Comparing this count afterwards shows that the sizes are refused before the manager's memory
  // is asked.
  uint64_t before = m.memory().calls();
  EXPECT_FALSE(v.reserve(0x40000000));  // 2^32 bytes: one element too many
  EXPECT_EQ(m.status().code().value(), E_ARGUMENT);
  EXPECT_STREQ(m.status().function(), "ZOT_Vector<T>::reserve()");
  m.reset();
  EXPECT_FALSE(v.resize(0x40000001));  // would wrap to 4 bytes in 32 bits
  EXPECT_FALSE(v.assign(0x40000001, 5u));
  EXPECT_EQ(m.memory().calls(), before);
  EXPECT_TRUE(v.empty());
  EXPECT_TRUE(v.reserve(0));
  ZOT_Vector<uint8_t> bytes(&m);
  EXPECT_TRUE(bytes.reserve(16));
  EXPECT_TRUE(bytes.reserve(8)) << "a count not above the capacity changes nothing";
}

TEST(Vector, AtOutOfRangeReportsAndYieldsASafeScratchElement) {
  CountingManager m;
  ZOT_Vector<double> v(&m, 3, 1.5);
  EXPECT_EQ(v.at(2), 1.5);
  EXPECT_EQ(m.status().code().value(), 0);
  // Index 3 is one past the end of three elements. The reference returned is still writable, but
  // what is written there never reaches the vector.
  double& scratch = v.at(3);
  EXPECT_EQ(scratch, 0.0);
  scratch = 9.0;
  EXPECT_EQ(v.size(), 3u);
  EXPECT_STREQ(m.status().function(), "ZOT_Vector<T>::at() --- out of range");
  EXPECT_EQ(m.status().code().value(), E_PLAIN);
  EXPECT_TRUE(v.resize(1));
  EXPECT_EQ(v[0], 1.5);
  EXPECT_TRUE(v.assign(0, 2.0));
  EXPECT_TRUE(v.empty());
}

TEST(BasicString, AssignAppendEraseAndFailures) {
  CountingManager m;
  {
    ZOT_BasicString<char> s(&m);
    s.assign("abcdefghijklmnopqrstuvwxyz0123456789");  // longer than the inline room
    // The source lies inside the string itself, the ten digits from index 26. Growing may move the
    // buffer, so the old characters must stay readable until they are copied.
    s.append(s.c_str() + 26);
    EXPECT_STREQ(s.c_str(), "abcdefghijklmnopqrstuvwxyz01234567890123456789");
    s.assign(nullptr);
    EXPECT_TRUE(s.empty());
    s.assign("abc");
    s.append(nullptr);
    s.append(s.c_str());
    EXPECT_STREQ(s.c_str(), "abcabc");
    // A position beyond the six characters is reported and removes nothing.
    s.erase(10);
    EXPECT_STREQ(s.c_str(), "abcabc");
    EXPECT_STREQ(m.status().function(), "ZOT_BasicString<Ch>::erase()");
    m.reset();
    EXPECT_TRUE(s.resize(2));
    EXPECT_STREQ(s.c_str(), "ab");
    m.memory().fail_at(1, true);
    std::string long_text(500, 'y');
    // The result is not looked at here; the unchanged "ab" is what shows the failure. The
    // std::string above does not draw on the manager's memory.
    s.assign(long_text.c_str());
    EXPECT_STREQ(s.c_str(), "ab");
    EXPECT_FALSE(s.resize(100, 'x'));
    EXPECT_EQ(m.status().code().value(), E_MEMORY);
    m.memory().never_fail();
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(ListAndMap, FailuresLeaveThemUnchanged) {
  CountingManager m;
  {
    ZOT_List<int> list(&m);
    ZOT_Map<int, int> map(&m);
    ASSERT_TRUE(list.push_back(1));
    ASSERT_TRUE(map.insert(1, 10).second);
    uint64_t calls = m.memory().calls();
    // The present entry is returned with its old value 10; the new 20 is dropped.
    auto again = map.insert(1, 20);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(again.first->second, 10);
    EXPECT_EQ(m.memory().calls(), calls) << "inserting a present key allocates nothing";
    m.memory().fail_at(1, true);
    EXPECT_FALSE(list.push_back(2));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_FALSE(map.insert(2, 20).second);
    // The index operator must return a reference even when no entry can be allocated. It yields a
    // scratch value, so writing 7 adds no key 3.
    int& scratch = map[3];
    scratch = 7;
    EXPECT_EQ(map.size(), 1u);
    EXPECT_FALSE(map.contains(3));
    EXPECT_EQ(m.status().code().value(), E_MEMORY);
    m.memory().never_fail();
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot
