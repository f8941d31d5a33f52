// The workflow: makes destination buffers and runs engines on the calling thread, releasing each stage
// (and the stages that fed only it) as soon as it has finished.
#pragma once

#include <cstdint>

#include "framework/manager/manager.h"
#include "framework/manager/relationforst.h"

namespace zot {

class ZOT_DstBufferBase;

class ZOT_WorkflowImpl : public ZOT_Workflow {
 public:
  explicit ZOT_WorkflowImpl(ZOT_Manager* manager) : manager_(manager) {}

  ZOT_DstBufferProxy* create_dst_buffer_proxy() override;
  uint32_t block_size() const override { return 4096; }
  virtual ZOT_DstBufferBase* create_dst_buffer(ZOT_Engine* engine) = 0;
  virtual bool execute(ZOT_Engine* engine) = 0;
  virtual bool skip(ZOT_Engine* engine) { return execute(engine); }

 protected:
  ZOT_Manager* manager_;
};

class ZOT_BlockWorkflow final : public ZOT_WorkflowImpl {
 public:
  using relation_type = ZOT_RelationForST;
  using ZOT_WorkflowImpl::ZOT_WorkflowImpl;

  ZOT_DstBufferBase* create_dst_buffer(ZOT_Engine* engine) override;
  bool execute(ZOT_Engine* engine) override;
  bool skip(ZOT_Engine* engine) override;

 private:
  bool release_finished(ZOT_Engine* engine);
};

// Around an engine being released: the destination buffer it reads, when it has a single input.
class ZOT_EngineMonitor {
 public:
  explicit ZOT_EngineMonitor(ZOT_Engine* engine) : engine_(engine) {}
  virtual ~ZOT_EngineMonitor() = default;
  ZOT_DstBuffer* source_dst() const;

 private:
  ZOT_Engine* engine_;
};

}  // namespace zot
