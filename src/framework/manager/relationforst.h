// The single-thread relation: which engine writes which buffer, which engines are sinks, and the
// dependency map that decides when objects end.
#pragma once

#include <cstdint>
#include <utility>

#include "framework/container/map.h"
#include "framework/manager/dependmap.h"
#include "framework/manager/manager.h"

namespace zot {

// The registered engines. Every entry gets a registration number; the ends of a request release the
// sinks last-registered first, then the producers first-registered first. Each entry is also filed
// under its engine, so that an engine is found, and the next one to release taken, without walking the
// others: a page of many strips registers an engine or two per strip and releases them one by one.
class ZOT_EngDstTable {
 public:
  struct Producer {
    ZOT_Engine* engine;
    uint64_t order;
  };

  explicit ZOT_EngDstTable(ZOT_Manager* manager)
      : sinks_(manager),
        sink_entries_(manager),
        producers_(manager),
        producer_order_(manager),
        producer_entries_(manager) {}
  virtual ~ZOT_EngDstTable() = default;

  // False, with the table unchanged, when a node cannot be allocated or `dst` has its producer already.
  bool add_sink(ZOT_Engine* engine);
  bool add_producer(ZOT_Engine* engine, const ZOT_DstBuffer* dst);

  // Takes the engine's first-registered sink entry out, else its producer entry with the lowest buffer
  // address; false when it has neither.
  bool remove(ZOT_Engine* engine);

  ZOT_Engine* producer(const ZOT_DstBuffer* dst) const;

  bool has_sinks() const { return !sinks_.empty(); }
  bool has_producers() const { return !producers_.empty(); }
  // The sink registered last, and its registration number.
  std::pair<ZOT_Engine*, uint64_t> last_sink() const;
  // The producer registered first, and the buffer it writes.
  std::pair<ZOT_Engine*, const ZOT_DstBuffer*> first_producer() const;
  // Takes out the entry if the release of its engine left it in.
  void drop_sink(uint64_t order);
  void drop_producer(const ZOT_DstBuffer* dst, ZOT_Engine* engine);

  std::size_t size() const { return sinks_.size() + producers_.size(); }

 private:
  using SinkEntry = std::pair<const ZOT_Engine*, uint64_t>;
  using ProducerEntry = std::pair<const ZOT_Engine*, const ZOT_DstBuffer*>;

  void erase_sink(ZOT_Map<uint64_t, ZOT_Engine*>::iterator sink);
  void erase_producer(ZOT_Map<const ZOT_DstBuffer*, Producer>::iterator producer);

  uint64_t next_order_ = 0;
  ZOT_Map<uint64_t, ZOT_Engine*> sinks_;                    // by registration number
  ZOT_Map<SinkEntry, bool> sink_entries_;                   // by engine, then number
  ZOT_Map<const ZOT_DstBuffer*, Producer> producers_;       // by the buffer written
  ZOT_Map<uint64_t, const ZOT_DstBuffer*> producer_order_;  // by registration number
  ZOT_Map<ProducerEntry, bool> producer_entries_;           // by engine, then buffer
};

class ZOT_RelationForST final : public ZOT_Relation {
 public:
  explicit ZOT_RelationForST(ZOT_Manager* manager) : table_(manager), dependencies_(manager) {}
  ~ZOT_RelationForST() override { finish(); }

  bool finish() override;
  ZOT_Engine* register_engine(ZOT_Engine* engine, ZOT_DstBuffer* dst) override;
  bool unregister_engine(ZOT_Engine* engine) override { return table_.remove(engine); }
  ZOT_Engine* producer(const ZOT_DstBuffer* dst) override { return table_.producer(dst); }
  bool depend(ZOT_Object* object, ZOT_Object* other) override { return dependencies_.depend(object, other); }
  bool end(ZOT_Object* object) override { return dependencies_.end(object); }

  std::size_t registered() const { return table_.size(); }

 private:
  ZOT_EngDstTable table_;
  ZOT_DependMap dependencies_;
};

}  // namespace zot
