// The manager a request builds on its stack: one memory manager, one error handler, one workflow and
// the workflow's relation, all held by value so that none of them can be missing.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <typeinfo>

#include "framework/buffer/dstbuffer.h"
#include "framework/engine/engine.h"
#include "framework/manager/blockworkflow.h"
#include "framework/manager/firsterrorhandler.h"
#include "framework/manager/mallocmemorymanager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

// Routes the manager interface to its held parts and adds the steps that need more than one of
// them. Allocations pass through obtain(), which turns a failure into an error report, and
// registration of an engine may also make the buffer it writes. Buffers ask for data through
// execute_producer(), where the relation finds the engine and the workflow runs it. A request ends
// with finish(), which releases the engines before it clears the handler, so reports made during
// release still count.
template <class MemoryManager, class ErrorHandler, class Workflow>
class ZOT_ManagerImpl final : public ZOT_Manager {
 public:
  using ZOT_Manager::error;
  using ZOT_Manager::finish;

  // The parts receive a manager that is still being built, in the order of the member
  // declarations, so a constructor may call back only into parts declared before it.
  ZOT_ManagerImpl() : handler_(this), workflow_(this), relation_(this) {}
  // Engines are released here, while all the parts still stand and calls through the manager still
  // reach this class.
  ~ZOT_ManagerImpl() override { relation_.finish(); }
  ZOT_ManagerImpl(const ZOT_ManagerImpl&) = delete;
  ZOT_ManagerImpl& operator=(const ZOT_ManagerImpl&) = delete;

  MemoryManager& memory() { return memory_; }
  typename Workflow::relation_type& relation() { return relation_; }

  // ---- memory
  void* allocate(std::size_t size) override { return obtain(size, false); }
  void* callocate(std::size_t size) override { return obtain(size, true); }
  void deallocate(void* memory) override {
    if (memory != nullptr) memory_.deallocate(memory);
  }

  // ---- errors
  const ZOT_Status& status() const override { return handler_.status(); }
  void error(ZOT_StatusCode code, const char* function, const char* file, int32_t line) override {
    handler_.error(code, function, file, line);
  }
  void reset() override { handler_.reset(); }

  // ---- workflow
  ZOT_DstBufferProxy* create_dst_buffer_proxy() override { return workflow_.create_dst_buffer_proxy(); }
  uint32_t block_size() const override { return workflow_.block_size(); }

  // ---- relation
  bool finish() override {
    ZOT_Status status(this);
    return finish(status);
  }
  ZOT_Engine* register_engine(ZOT_Engine* engine, ZOT_DstBuffer* dst) override {
    if (relation_.register_engine(engine, dst) == nullptr) return nullptr;
    if (dst == nullptr) return engine;
    // A proxy stands in until its engine is known: only now can the workflow make the real buffer
    // for that engine. Any other destination is entered as it is.
    if (auto* proxy = dynamic_cast<ZOT_DstBufferProxy*>(dst)) {
      ZOT_DstBufferBase* buffer = workflow_.create_dst_buffer(engine);
      if (buffer == nullptr) return nullptr;
      if (!proxy->bind(buffer)) {
        // The proxy did not take the buffer, so it is let go here.
        buffer->release();
        return nullptr;
      }
    }
    return engine;
  }
  bool unregister_engine(ZOT_Engine* engine) override { return relation_.unregister_engine(engine); }
  ZOT_Engine* producer(const ZOT_DstBuffer* dst) override { return relation_.producer(dst); }
  bool depend(ZOT_Object* object, ZOT_Object* other) override { return relation_.depend(object, other); }
  bool end(ZOT_Object* object) override { return relation_.end(object); }

  // ---- the request
  bool finish(ZOT_Status& status) override {
    status = handler_.status();
    relation_.finish();
    ZOT_StatusCode held = handler_.status().code();
    // Releasing engines can report too. The status copied before the release stands unless it was
    // a success, or a warning that an error has since replaced: a warning followed by an error in
    // a release ends as the error, and finish() returns false.
    if (status.code().is_success() || (status.code().is_warning() && held.is_error())) {
      status = handler_.status();
    }
    handler_.reset();
    return !status.code().is_error();
  }
  bool execute_producer(ZOT_DstBuffer* dst) override {
    ZOT_Engine* engine = relation_.producer(dst);
    return engine != nullptr && workflow_.execute(engine);
  }
  bool skip_producer(ZOT_DstBuffer* dst) override {
    ZOT_Engine* engine = relation_.producer(dst);
    return engine != nullptr && workflow_.skip(engine);
  }

 private:
  void* obtain(std::size_t size, bool zeroed) {
    // 4294967295 bytes are still passed on; one more is refused without asking the memory manager.
    // Both kinds of failure take the same report below.
    void* memory = size <= ZOT_SIZE_LIMIT_32 ? (zeroed ? memory_.callocate(size) : memory_.allocate(size)) : nullptr;
    if (memory == nullptr) {
      char text[100];
      std::snprintf(text, sizeof text,
                    zeroed ? "ZOT_ManagerImpl::callocate() - %llu [bytes] required."
                           : "ZOT_ManagerImpl::allocate() - %llu [bytes] required.",
                    static_cast<unsigned long long>(size));
      error(ZOT_StatusCode::error_no_memory, text, __FILE__, __LINE__);
    }
    return memory;
  }

  // Declared first, so destroyed last: the parts below can still return memory through the manager
  // while they are destroyed.
  MemoryManager memory_;
  ErrorHandler handler_;
  Workflow workflow_;
  typename Workflow::relation_type relation_;
};

// The manager every request of the library uses.
using ZOT_DefaultManager = ZOT_ManagerImpl<ZOT_MallocMemoryManager, ZOT_FirstErrorHandler, ZOT_BlockWorkflow>;

}  // namespace zot
