// A manager for tests whose memory manager counts outstanding allocations, can fail chosen ones and
// overwrites what it frees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/manager/managerimpl.h"

namespace zot::test {

class CountingMemoryManager final : public ZOT_MemoryManager {
 public:
  void* allocate(std::size_t size) override { return take(size, false); }
  void* callocate(std::size_t size) override { return take(size, true); }
  void deallocate(void* memory) override {
    if (memory == nullptr) return;
    --outstanding_;
    auto* block = static_cast<unsigned char*>(memory) - kPrefix;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    bytes_ -= size;
    // A freed block is overwritten, so that an object used after its end fails at once (a call through
    // the overwritten table of virtual operations) in every build, not only under the sanitizer.
    std::memset(block, kFreed, size + kPrefix);
    std::free(block);
  }

  // Fails the n-th allocation from now on (1 = the next one); with `from_then_on`, every later one too.
  void fail_at(uint64_t n, bool from_then_on = false) {
    fail_at_ = calls_ + n;
    fail_after_ = from_then_on;
  }
  void never_fail() { fail_at_ = 0; }

  int64_t outstanding() const { return outstanding_; }
  // Bytes handed out and not yet given back, and the most there ever were at once.
  uint64_t bytes() const { return bytes_; }
  uint64_t peak_bytes() const { return peak_bytes_; }
  // Bytes handed out in all, given back or not.
  uint64_t total_bytes() const { return total_bytes_; }
  uint64_t calls() const { return calls_; }
  uint64_t failures() const { return failures_; }

 private:
  void* take(std::size_t size, bool zeroed) {
    ++calls_;
    if (fail_at_ != 0 && (calls_ == fail_at_ || (fail_after_ && calls_ > fail_at_))) {
      ++failures_;
      return nullptr;
    }
    // Each block carries its size in front, in a prefix that keeps the block's alignment.
    void* p = zeroed ? std::calloc(1, size + kPrefix) : std::malloc(size + kPrefix);
    if (p == nullptr) return nullptr;
    std::memcpy(p, &size, sizeof size);
    ++outstanding_;
    bytes_ += size;
    total_bytes_ += size;
    if (bytes_ > peak_bytes_) peak_bytes_ = bytes_;
    return static_cast<unsigned char*>(p) + kPrefix;
  }

  static constexpr std::size_t kPrefix = alignof(std::max_align_t);
  static constexpr int kFreed = 0xDB;

  int64_t outstanding_ = 0;
  uint64_t bytes_ = 0;
  uint64_t peak_bytes_ = 0;
  uint64_t total_bytes_ = 0;
  uint64_t calls_ = 0;
  uint64_t failures_ = 0;
  uint64_t fail_at_ = 0;
  bool fail_after_ = false;
};

using CountingManager = ZOT_ManagerImpl<CountingMemoryManager, ZOT_FirstErrorHandler, ZOT_BlockWorkflow>;

}  // namespace zot::test

namespace zot::test {
// "0x80400000 Class::method() file.cpp:12" for failure messages.
inline std::string status_text(const ZOT_Manager& m) {
  char buf[600];
  std::snprintf(buf, sizeof buf, "0x%08x %s %s:%d", static_cast<unsigned>(m.status().code().value()),
                m.status().function(), m.status().file(), m.status().line());
  return buf;
}
}  // namespace zot::test
