// The counted handle: one release per shared object, the count given back before the object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/create.h"
#include "framework/utility/sharedhandle.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;

std::vector<std::string>* g_log = nullptr;

// Logs its destruction with the allocations still outstanding at that moment.
class Held final : public ZOT_Utility {
 public:
  Held(ZOT_Manager* manager, const char* name) : ZOT_Utility(manager), name_(name) {}
  ~Held() override {
    auto* m = static_cast<CountingManager*>(manager());
    g_log->push_back(std::string(name_) + ":" + std::to_string(m->memory().outstanding()));
  }

 private:
  const char* name_;
};

TEST(SharedHandle, ReleasesTheObjectOnceAfterTheCount) {
  CountingManager m;
  std::vector<std::string> log;
  g_log = &log;
  {
    ZOT_SharedHandle<Held> empty(nullptr);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(m.memory().calls(), 0u);
  }
  {
    ZOT_SharedHandle<Held> a(construct<Held>(&m, "a"));
    EXPECT_EQ(a.use_count(), 1);
    {
      ZOT_SharedHandle<Held> b(a);
      EXPECT_EQ(a.use_count(), 2);
      const ZOT_SharedHandle<Held>& same = b;
      b = same;  // self-assignment changes nothing
      EXPECT_EQ(a.use_count(), 2);
    }
    EXPECT_TRUE(log.empty());
    ZOT_SharedHandle<Held> c(construct<Held>(&m, "c"));
    ZOT_SharedHandle<Held> c2(c);
    c2 = a;  // c keeps its object
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(a.use_count(), 2);
    c = a;  // the last share of "c" goes: its count first, then the object
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "c:3");  // "a", its count and "c" itself: "c"'s count is already back
    c = c2;                    // both already share "a"
    EXPECT_EQ(a.use_count(), 3);
  }
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "a:1");  // only "a" itself
  EXPECT_EQ(m.memory().outstanding(), 0);
  g_log = nullptr;
}

TEST(SharedHandle, ACountThatCannotBeAllocatedReleasesTheObject) {
  CountingManager m;
  std::vector<std::string> log;
  g_log = &log;
  Held* object = construct<Held>(&m, "lost");
  m.memory().fail_at(1);
  ZOT_SharedHandle<Held> h(object);
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_no_memory);
  EXPECT_EQ(m.memory().outstanding(), 0);
  g_log = nullptr;
}

}  // namespace
}  // namespace zot
