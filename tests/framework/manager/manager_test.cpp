// The manager's memory reports, the dependency map's counted ends, the relation's order of ends, and
// locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/create.h"
#include "framework/engine/engine.h"
#include "framework/utility/lock.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;

TEST(Manager, AllocationFailureReportsTheSize) {
  CountingManager m;
  // The count starts at this call, so 1 means the very next allocation.
  m.memory().fail_at(1);
  EXPECT_EQ(m.allocate(123456), nullptr);
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80010000));
  EXPECT_STREQ(m.status().function(), "ZOT_ManagerImpl::allocate() - 123456 [bytes] required.");
  m.reset();
  // 2^33 cut to 32 bits would be 0, so a truncated size would look like a tiny request. The report
  // must carry the full 8589934592.
  EXPECT_EQ(m.allocate(uint64_t{1} << 33), nullptr) << "sizes past 32 bits are refused, never truncated";
  EXPECT_STREQ(m.status().function(), "ZOT_ManagerImpl::allocate() - 8589934592 [bytes] required.");
  m.reset();
  m.memory().fail_at(1);
  EXPECT_EQ(m.callocate(10), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_ManagerImpl::callocate() - 10 [bytes] required.");
  m.deallocate(nullptr);
  // Deallocating null leaves the earlier failure from callocate() in place, and finish() then
  // answers false for it. The second finish() answers true because the first one cleared that
  // state.
  EXPECT_TRUE(m.ok() == false);
  EXPECT_FALSE(m.finish());
  EXPECT_TRUE(m.finish()) << "a manager serves another request after finish";
}

// An engine that does no work: the relation never runs what it holds.
class IdleEngine : public ZOT_Engine {
 public:
  using ZOT_Engine::ZOT_Engine;
  // The overrides answer false, null or an empty vector, because these tests only look at when an
  // engine ends.
  bool execute() override { return false; }
  bool skip() override { return false; }
  const ZOT_Header* header() const override { return nullptr; }
  ZOT_SrcBuffer* src_buffer() override { return nullptr; }
  ZOT_Vector<ZOT_Engine*> branch(uint32_t) override { return ZOT_Vector<ZOT_Engine*>(manager()); }
};

// An object (or engine) that logs its end into a shared list.
template <class Base>
class LoggedAs final : public Base {
 public:
  // The log is borrowed, so it must outlive the object: a test has to end its objects while its
  // vector is still in scope.
  LoggedAs(ZOT_Manager* m, std::vector<std::string>* log, std::string name)
      : Base(m), log_(log), name_(std::move(name)) {}
  // Runs as part of the object's end, however that end is reached: its own release, the end of its
  // last dependent, or the relation's finish.
  bool on_end() override {
    log_->push_back(name_);
    return true;
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};
using Logged = LoggedAs<ZOT_Object>;
using LoggedEngine = LoggedAs<IdleEngine>;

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
    // From here b holds a, so a's own release no longer ends it.
    ASSERT_TRUE(b->depend(a));
    (c.release_a_first ? a : b)->release();
    EXPECT_EQ(log, c.after_first);
    (c.release_a_first ? b : a)->release();
    // The log is cumulative, so the second expectation repeats what the first release produced.
    EXPECT_EQ(log, c.after_second);
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(DependMap, RefusesSelfAndNull) {
  CountingManager m;
  std::vector<std::string> log;
  Logged* a = construct<Logged>(&m, &log, "a");
  // An object that depended on itself would hold itself and could not reach its end by release.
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
  // The leaves outlive their own release because the hub still holds each of them, hence the empty
  // log.
  for (Logged* l : leaves) l->release();
  EXPECT_TRUE(log.empty());
  hub->release();
  // The hub plus its 20 leaves. The leaves share one name, so only the hub's place at the front is
  // checked, not the order among them.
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
      // Leaves the hub's dependency as the leaf's only hold, so ending the hub must end it too.
      leaf->release();
    }
    // Armed only after the graph is built, so that the ending alone has to manage without memory.
    m.memory().fail_at(1, true);
    EXPECT_TRUE(m.end(hub));
    // The hub and each of its leaves must have logged an end, even though allocations fail.
    EXPECT_EQ(log.size(), static_cast<std::size_t>(count) + 1);
    EXPECT_EQ(m.memory().outstanding(), 0);
    m.memory().never_fail();
  }
}

// A graph of sinks and producers registered in a shuffled mix, the producers' buffers at addresses in
// another order than their registration, every producer depending on one of a few shared objects (as
// strip engines depend on the page's storage). Some engines are released before the end; finish then
// releases the rest. The order of ends must be the one the rule gives: each early release as it comes,
// then the sinks last-registered first, then the producers first-registered first, and a shared object
// right after the last engine that depended on it.
TEST(Relation, EndsFollowTheRegistrationOrderOnGraphsOfEverySize) {
  // A release_every of n releases entries 0, n, 2n and so on before finish; 0 releases none early.
  struct {
    const char* name;
    int sinks, producers, shared, release_every;
  } cases[] = {
      {"one of each", 1, 1, 1, 0},
      {"a few, none released early", 3, 5, 2, 0},
      {"a few, every second released early", 4, 6, 2, 2},
      {"a page of many strips", 40, 3000, 3, 0},
      {"a page of many strips, every third released early", 300, 3000, 7, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingManager m;
    ZOT_RelationForST& relation = m.relation();
    std::vector<std::string> log, expected;
    std::mt19937 random(7);

    std::vector<Logged*> shared;
    // The model's own count of the engines still holding each shared object; model_end() counts it
    // down to predict when that object ends.
    std::vector<int> dependents(c.shared, 0);
    for (int g = 0; g < c.shared; ++g)
      shared.push_back(construct<Logged>(&m, &log, "shared" + std::to_string(g)));
    // Only the addresses matter: each byte stands in for one producer's buffer and is not accessed
    // as one. The vector keeps its size from here on, so the addresses stay valid as keys.
    std::vector<char> buffers(c.producers);
    std::vector<int> slot(c.producers);
    std::iota(slot.begin(), slot.end(), 0);
    // Separates address order from registration order; a table that ended producers by address
    // would then produce a different log.
    std::shuffle(slot.begin(), slot.end(), random);
    std::vector<bool> is_sink(c.sinks, true);
    is_sink.resize(c.sinks + c.producers, false);
    std::shuffle(is_sink.begin(), is_sink.end(), random);

    struct Entry {
      LoggedEngine* engine;
      ZOT_DstBuffer* dst;  // null for a sink
      int group;           // the shared object it depends on, -1 for none
    };
    std::vector<Entry> entries;
    int producer = 0;
    for (bool sink : is_sink) {
      // The number is the entry's index over sinks and producers together, which lets model_end()
      // rebuild the name from the entry's place.
      std::string name = (sink ? "sink" : "producer") + std::to_string(entries.size());
      auto* engine = construct<LoggedEngine>(&m, &log, name);
      engine->initiated(true);
      ZOT_DstBuffer* dst = nullptr;
      int group = -1;
      if (!sink) {
        // The first producers take one shared object each, so none is left without a dependent.
        // With 5 producers and 2 shared objects, producers 0 and 1 take groups 0 and 1 and the
        // rest draw at random. An object without dependents would end at its maker's release and
        // break the empty log check.
        group = producer < c.shared ? producer : static_cast<int>(random() % c.shared);
        // The increment happens here, after the group above was chosen from the same index.
        dst = reinterpret_cast<ZOT_DstBuffer*>(&buffers[slot[producer++]]);
        ASSERT_TRUE(engine->depend(shared[group]));
        ++dependents[group];
      }
      ASSERT_EQ(relation.register_engine(engine, dst), engine);
      entries.push_back({engine, dst, group});
    }
    for (Logged* object : shared) object->release();  // the makers' own holds
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(relation.registered(), entries.size());

    // Appends the ends that one engine's end should cause. The index comes from pointer
    // subtraction, so the argument must be an element of entries itself and not a copy.
    auto model_end = [&](const Entry& e) {
      expected.push_back(e.dst == nullptr ? "sink" + std::to_string(&e - entries.data())
                                          : "producer" + std::to_string(&e - entries.data()));
      // The shared object follows directly after the engine whose end takes its count to 0.
      if (e.group >= 0 && --dependents[e.group] == 0) expected.push_back("shared" + std::to_string(e.group));
    };
    std::vector<bool> gone(entries.size(), false);
    if (c.release_every != 0) {
      // Early releases in an order of their own, as finished stages leave a pipeline.
      std::vector<std::size_t> early;
      for (std::size_t i = 0; i < entries.size(); i += c.release_every) early.push_back(i);
      std::shuffle(early.begin(), early.end(), random);
      for (std::size_t i : early) {
        ZOT_DstBuffer* dst = entries[i].dst;
        if (dst != nullptr) {
          // The lookup must find the engine up to its release and answer null afterwards, so a
          // released engine leaves no stale entry behind.
          ASSERT_EQ(relation.producer(dst), entries[i].engine);
        }
        ASSERT_TRUE(entries[i].engine->release());
        model_end(entries[i]);
        gone[i] = true;
        if (dst != nullptr) {
          EXPECT_EQ(relation.producer(dst), nullptr);
        }
      }
      // Comparing before finish() tells a wrong early release apart from a wrong final order.
      EXPECT_EQ(log, expected);
    }
    // Remaining sinks go backwards, then remaining producers forwards. Registered as sink0,
    // producer1, sink2, producer3, they end as sink2, sink0, producer1, producer3. The decrement
    // inside the condition lets the unsigned index reach 0 without wrapping inside the body.
    for (std::size_t i = entries.size(); i-- > 0;) {
      if (!gone[i] && entries[i].dst == nullptr) model_end(entries[i]);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!gone[i] && entries[i].dst != nullptr) model_end(entries[i]);
    }
    EXPECT_TRUE(relation.finish());
    // Each engine and shared object ends once: 40 + 3000 + 3 = 3043 entries for the page of many
    // strips.
    EXPECT_EQ(log.size(), entries.size() + shared.size());
    EXPECT_EQ(log, expected);
    EXPECT_EQ(relation.registered(), 0u);
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(Relation, RefusalsAndFailedRegistrationsLeaveTheTableAsItWas) {
  CountingManager m;
  ZOT_RelationForST& relation = m.relation();
  std::vector<std::string> log;
  char buffers[2];
  auto* dst = reinterpret_cast<ZOT_DstBuffer*>(&buffers[0]);
  auto* first = construct<LoggedEngine>(&m, &log, "first");
  auto* second = construct<LoggedEngine>(&m, &log, "second");
  for (LoggedEngine* e : {first, second}) e->initiated(true);
  ASSERT_EQ(relation.register_engine(first, dst), first);
  EXPECT_EQ(relation.register_engine(second, dst), nullptr) << "a buffer has one producer";
  EXPECT_EQ(relation.producer(dst), first);
  EXPECT_FALSE(relation.unregister_engine(second)) << "an engine never entered is not found";
  // Neither the refused registration nor the failed lookup counts as an error of the request.
  EXPECT_TRUE(m.ok());

  // Every allocation a registration makes, failing in turn: the table stays as it was.
  for (ZOT_DstBuffer* target :
       {static_cast<ZOT_DstBuffer*>(nullptr), reinterpret_cast<ZOT_DstBuffer*>(&buffers[1])}) {
    int refused = 0;
    // Has no upper bound: it ends once k exceeds the number of allocations a registration makes,
    // because the registration then succeeds.
    for (uint64_t k = 1;; ++k) {
      SCOPED_TRACE(k);
      m.memory().fail_at(k);
      // Taken before the attempt, so the comparison below shows that a failed registration gave
      // back whatever it had already allocated.
      const int64_t before = m.memory().outstanding();
      ZOT_Engine* entered = relation.register_engine(second, target);
      // Disarmed at once, so that the checks and the next steps don't run into a failure meant for
      // the registration.
      m.memory().never_fail();
      if (entered != nullptr) break;
      ++refused;
      EXPECT_FALSE(m.ok());
      // Clears the report, so the next pass can only see a failure of its own.
      m.reset();
      EXPECT_EQ(relation.registered(), 1u);
      EXPECT_EQ(m.memory().outstanding(), before);
      if (target != nullptr) {
        EXPECT_EQ(relation.producer(target), nullptr);
      }
    }
    // Without a refusal the loop above would have tested nothing.
    EXPECT_GT(refused, 0) << "the registration allocates";
    EXPECT_EQ(relation.registered(), 2u);
    if (target != nullptr) {
      EXPECT_EQ(relation.producer(target), second);
    }
    // Takes the engine out again, so the next target also starts from a table holding only the
    // first engine.
    ASSERT_TRUE(relation.unregister_engine(second));
    EXPECT_EQ(relation.registered(), 1u);
  }
  second->initiated(false);
  second->release();
  EXPECT_TRUE(relation.finish());
  // The second engine was released by hand; the first was still registered and ended in finish().
  EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(Locks, TryLockFromAnotherThreadFailsWhileHeld) {
  ZOT_Mutex mutex;
  mutex.lock();
  mutex.lock();  // recursive for its holder
  std::atomic<bool> got{true};
  // The attempt needs another thread because the mutex is recursive and would admit its holder
  // again. The flag starts as true, so a false can only come from try_lock().
  std::thread([&] { got = mutex.try_lock(); }).join();
  EXPECT_FALSE(got);
  mutex.unlock();
  // Two locks need two unlocks; after only one the mutex would still be held and the next attempt
  // would fail.
  mutex.unlock();
  std::thread([&] {
    got = mutex.try_lock();
    // The thread that took the mutex must also give it back.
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
      for (int i = 0; i < 1000; ++i)
        m.error(t % 2 ? 0x40200000 : static_cast<int32_t>(0x80400000), "T::t()", "t.cpp", t);
    });
  }
  for (auto& th : threads) th.join();
  // The result may not depend on which thread came first: 0x80400000 must stand even if an odd
  // thread reported before any even one.
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80400000));
}

}  // namespace
}  // namespace zot
