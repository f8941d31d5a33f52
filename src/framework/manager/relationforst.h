// The single-thread relation: which engine writes which buffer, which engines are sinks, and the
// dependency map that decides when objects end.
#pragma once

#include <cstdint>

#include "framework/container/list.h"
#include "framework/container/map.h"
#include "framework/manager/dependmap.h"
#include "framework/manager/manager.h"

namespace zot {

class ZOT_EngDstTable {
 public:
  struct Producer {
    ZOT_Engine* engine;
    uint64_t order;  // registration order, so that releases at the end run in a fixed order
  };

  explicit ZOT_EngDstTable(ZOT_Manager* manager) : sinks(manager), producers(manager) {}
  virtual ~ZOT_EngDstTable() = default;

  ZOT_List<ZOT_Engine*> sinks;
  ZOT_Map<const ZOT_DstBuffer*, Producer> producers;
};

class ZOT_RelationForST final : public ZOT_Relation {
 public:
  explicit ZOT_RelationForST(ZOT_Manager* manager) : table_(manager), dependencies_(manager) {}
  ~ZOT_RelationForST() override { finish(); }

  bool finish() override;
  ZOT_Engine* register_engine(ZOT_Engine* engine, ZOT_DstBuffer* dst) override;
  bool unregister_engine(ZOT_Engine* engine) override;
  ZOT_Engine* producer(const ZOT_DstBuffer* dst) override;
  bool depend(ZOT_Object* object, ZOT_Object* other) override { return dependencies_.depend(object, other); }
  bool end(ZOT_Object* object) override { return dependencies_.end(object); }

  std::size_t registered() const { return table_.sinks.size() + table_.producers.size(); }

 private:
  ZOT_EngDstTable table_;
  ZOT_DependMap dependencies_;
  uint64_t next_order_ = 0;
};

}  // namespace zot
