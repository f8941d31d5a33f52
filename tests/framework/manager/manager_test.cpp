// The manager's memory reports, the dependency map's counted ends, and locks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/create.h"
#include "framework/utility/lock.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;

TEST(Manager, AllocationFailureReportsTheSize) {
  CountingManager m;
  m.memory().fail_at(1);
  EXPECT_EQ(m.allocate(123456), nullptr);
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80010000));
  EXPECT_STREQ(m.status().function(), "ZOT_ManagerImpl::allocate() - 123456 [bytes] required.");
  m.reset();
  EXPECT_EQ(m.allocate(uint64_t{1} << 33), nullptr) << "sizes past 32 bits are refused, never truncated";
  EXPECT_STREQ(m.status().function(), "ZOT_ManagerImpl::allocate() - 8589934592 [bytes] required.");
  m.reset();
  m.memory().fail_at(1);
  EXPECT_EQ(m.callocate(10), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_ManagerImpl::callocate() - 10 [bytes] required.");
  m.deallocate(nullptr);
  EXPECT_TRUE(m.ok() == false);
  EXPECT_FALSE(m.finish());
  EXPECT_TRUE(m.finish()) << "a manager serves another request after finish";
}

// An object that logs its end into a shared list.
class Logged final : public ZOT_Object {
 public:
  Logged(ZOT_Manager* m, std::vector<std::string>* log, const char* name) : ZOT_Object(m), log_(log), name_(name) {}
  bool on_end() override {
    log_->push_back(name_);
    return true;
  }

 private:
  std::vector<std::string>* log_;
  const char* name_;
};

TEST(DependMap, AnObjectEndsWhenNothingDependsOnItAndThenEndsWhatItNeeded) {
  struct {
    const char* name;
    bool release_a_first;
    std::vector<std::string> after_first;
    std::vector<std::string> after_second;
  } cases[] = {
      {"release a first: a stays; ending b destroys b then a", true, {}, {"b", "a"}},
      {"release b first: b goes, a stays until its own release", false, {"b"}, {"b", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingManager m;
    std::vector<std::string> log;
    Logged* a = construct<Logged>(&m, &log, "a");
    Logged* b = construct<Logged>(&m, &log, "b");
    ASSERT_TRUE(b->depend(a));
    (c.release_a_first ? a : b)->release();
    EXPECT_EQ(log, c.after_first);
    (c.release_a_first ? b : a)->release();
    EXPECT_EQ(log, c.after_second);
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(DependMap, RefusesSelfAndNull) {
  CountingManager m;
  std::vector<std::string> log;
  Logged* a = construct<Logged>(&m, &log, "a");
  EXPECT_FALSE(a->depend(a));
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80800000));
  m.reset();
  EXPECT_FALSE(m.end(nullptr));
  EXPECT_STREQ(m.status().function(), "ZOT_DependMap::end()");
  a->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(DependMap, ManyDependenciesAndDependents) {
  CountingManager m;
  std::vector<std::string> log;
  Logged* hub = construct<Logged>(&m, &log, "hub");
  std::vector<Logged*> leaves;
  for (int i = 0; i < 20; ++i) {
    leaves.push_back(construct<Logged>(&m, &log, "leaf"));
    ASSERT_TRUE(hub->depend(leaves.back()));
  }
  for (Logged* l : leaves) l->release();
  EXPECT_TRUE(log.empty());
  hub->release();
  EXPECT_EQ(log.size(), 21u);
  EXPECT_EQ(log.front(), "hub");
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(DependMap, EndingWithoutMemoryStillEndsEveryDependency) {
  for (int count : {1, 8, 9, 40}) {
    SCOPED_TRACE(count);
    CountingManager m;
    std::vector<std::string> log;
    Logged* hub = construct<Logged>(&m, &log, "hub");
    for (int i = 0; i < count; ++i) {
      Logged* leaf = construct<Logged>(&m, &log, "leaf");
      ASSERT_TRUE(hub->depend(leaf));
      leaf->release();
    }
    m.memory().fail_at(1, true);
    EXPECT_TRUE(m.end(hub));
    EXPECT_EQ(log.size(), static_cast<std::size_t>(count) + 1);
    EXPECT_EQ(m.memory().outstanding(), 0);
    m.memory().never_fail();
  }
}

TEST(Locks, TryLockFromAnotherThreadFailsWhileHeld) {
  ZOT_Mutex mutex;
  mutex.lock();
  mutex.lock();  // recursive for its holder
  std::atomic<bool> got{true};
  std::thread([&] { got = mutex.try_lock(); }).join();
  EXPECT_FALSE(got);
  mutex.unlock();
  mutex.unlock();
  std::thread([&] {
    got = mutex.try_lock();
    if (got) mutex.unlock();
  }).join();
  EXPECT_TRUE(got);
  ZOT_DummyLock dummy;
  EXPECT_TRUE(dummy.try_lock());
}

TEST(FirstErrorHandler, OrdersReportsFromSeveralThreads) {
  CountingManager m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&m, t] {
      for (int i = 0; i < 1000; ++i) m.error(t % 2 ? 0x40200000 : static_cast<int32_t>(0x80400000), "T::t()", "t.cpp", t);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80400000));
}

}  // namespace
}  // namespace zot
