// The per-request context: memory, error reports, the workflow that makes buffers and runs engines,
// and the relation that knows which engine writes which buffer and which object depends on which.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/base/status.h"
#include "framework/base/statuscode.h"

namespace zot {

class ZOT_Object;
class ZOT_Engine;
class ZOT_DstBuffer;
class ZOT_DstBufferProxy;

class ZOT_MemoryManager {
 public:
  virtual ~ZOT_MemoryManager() = default;
  // Memory or null; sizes above 32 bits are refused by the manager before they get here.
  virtual void* allocate(std::size_t size) = 0;
  virtual void* callocate(std::size_t size) = 0;
  virtual void deallocate(void* memory) = 0;
};

class ZOT_ErrorHandler {
 public:
  virtual ~ZOT_ErrorHandler() = default;
  virtual const ZOT_Status& status() const = 0;
  virtual void error(ZOT_StatusCode code, const char* function, const char* file, int32_t line) = 0;
  void error(ZOT_StatusCode code, const char* function) { error(code, function, "", 0); }
  virtual void reset() = 0;
};

class ZOT_Workflow {
 public:
  virtual ~ZOT_Workflow() = default;
  virtual ZOT_DstBufferProxy* create_dst_buffer_proxy() = 0;
  virtual uint32_t block_size() const = 0;
};

class ZOT_Relation {
 public:
  virtual ~ZOT_Relation() = default;
  // Releases every engine still registered.
  virtual bool finish() = 0;
  // Enters an engine with the destination buffer it writes (null for a sink); the engine or null.
  virtual ZOT_Engine* register_engine(ZOT_Engine* engine, ZOT_DstBuffer* dst) = 0;
  virtual bool unregister_engine(ZOT_Engine* engine) = 0;
  virtual ZOT_Engine* producer(const ZOT_DstBuffer* dst) = 0;
  virtual bool depend(ZOT_Object* object, ZOT_Object* other) = 0;
  virtual bool end(ZOT_Object* object) = 0;
};

class ZOT_Manager : public ZOT_MemoryManager,
                    public ZOT_ErrorHandler,
                    public ZOT_Workflow,
                    public ZOT_Relation {
 public:
  using ZOT_ErrorHandler::error;
  using ZOT_Relation::finish;

  // Ends the request: hands the first error (or warning) to `status`, releases every engine still
  // registered, resets the handler; true when the final code has no error bit.
  virtual bool finish(ZOT_Status& status) = 0;
  // Runs the engine that writes `dst` once (buffers call this when a reader lacks data).
  virtual bool execute_producer(ZOT_DstBuffer* dst) = 0;
  virtual bool skip_producer(ZOT_DstBuffer* dst) = 0;

  // True while no error is held.
  bool ok() const { return !status().code().is_error(); }
};

}  // namespace zot

// Reports through a manager with the reporting source file and line.
#define ZOT_REPORT(manager, code, function) (manager)->error((code), (function), __FILE__, __LINE__)
