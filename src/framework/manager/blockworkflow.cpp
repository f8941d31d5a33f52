// Buffers for engines, and running and releasing engines as readers pull data through them.
#include "framework/manager/blockworkflow.h"

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/engine/engine.h"
#include "framework/utility/checkedsize.h"

namespace zot {

// Supplies engines with output buffers and drives them one call at a time. An engine whose
// execute() or skip() answers true stays for further calls; on false it is released here, and
// after execute() the release also travels upstream through the buffers.
ZOT_DstBufferProxy* ZOT_WorkflowImpl::create_dst_buffer_proxy() {
  if (!manager_->ok()) return nullptr;
  return create<ZOT_DstBufferProxy>(manager_);
}

ZOT_DstBufferBase* ZOT_BlockWorkflow::create_dst_buffer(ZOT_Engine* engine) {
  const ZOT_Header* header = engine->header();
  uint64_t capacity = 0x40000000;
  if (header != nullptr && header->is_raw()) {
    // Raw output has a known size: 300 line bytes by 200 lines gives 60000. An overflowing or zero
    // product is refused.
    if (!checked_mul(header->line_bytes(), header->height(), &capacity) || capacity == 0) {
      ZOT_REPORT(manager_, ZOT_StatusCode::error_unsupported, "ZOT_BlockWorkflow::create_dst_buffer()");
      return nullptr;
    }
  }
  return ZOT_STBlockDstBuffer::create(manager_, capacity);
}

bool ZOT_BlockWorkflow::execute(ZOT_Engine* engine) {
  if (engine->execute()) return true;
  release_finished(engine);
  return false;
}

bool ZOT_BlockWorkflow::skip(ZOT_Engine* engine) {
  if (engine->skip()) return true;
  // Only this engine is released; its producers are left alone.
  engine->release();
  return false;
}

// Releases a finished engine, first the producers upstream whose output only it read.
bool ZOT_BlockWorkflow::release_finished(ZOT_Engine* engine) {
  ZOT_EngineMonitor monitor(engine);
  if (auto* proxy = dynamic_cast<ZOT_DstBufferProxy*>(monitor.source_dst())) {
    ZOT_Engine* producer = manager_->producer(proxy);
    // The engine being released still counts as a reader, so a count of 1 means nobody else needs
    // the producer. The walk comes before the engine's own release because it reads the engine's
    // source.
    if (producer != nullptr && proxy->target() != nullptr && proxy->target()->reader_count() < 2) {
      release_finished(producer);
    }
  }
  return engine->release();
}

ZOT_DstBuffer* ZOT_EngineMonitor::source_dst() const {
  auto* input = dynamic_cast<ZOT_BufferInputEngine*>(engine_);
  // Null here, or for another kind of source, ends the upstream walk.
  if (input == nullptr) return nullptr;
  auto* reader = dynamic_cast<ZOT_SrcBufferImpl*>(input->src());
  return reader != nullptr ? reader->dst() : nullptr;
}

}  // namespace zot
