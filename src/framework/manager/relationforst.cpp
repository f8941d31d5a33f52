// Registration of engines and their release at the end of a request.
#include "framework/manager/relationforst.h"

#include "framework/engine/engine.h"

namespace zot {

ZOT_Engine* ZOT_RelationForST::register_engine(ZOT_Engine* engine, ZOT_DstBuffer* dst) {
  if (dst == nullptr) return table_.sinks.push_back(engine) ? engine : nullptr;
  auto [it, inserted] = table_.producers.insert(dst, {engine, next_order_++});
  return inserted ? engine : nullptr;
}

bool ZOT_RelationForST::unregister_engine(ZOT_Engine* engine) {
  for (auto it = table_.sinks.begin(); it != table_.sinks.end(); ++it) {
    if (*it == engine) {
      table_.sinks.erase(it);
      return true;
    }
  }
  for (auto it = table_.producers.begin(); it != table_.producers.end(); ++it) {
    if (it->second.engine == engine) return table_.producers.erase(it);
  }
  return false;
}

ZOT_Engine* ZOT_RelationForST::producer(const ZOT_DstBuffer* dst) {
  auto it = table_.producers.find(dst);
  return it != table_.producers.end() ? it->second.engine : nullptr;
}

bool ZOT_RelationForST::finish() {
  // Each release takes the engine out of its table; an engine whose release fails to do so is taken
  // out here, so the loops always end.
  while (!table_.sinks.empty()) {
    ZOT_Engine* engine = table_.sinks.back();
    engine->release();
    if (!table_.sinks.empty() && table_.sinks.back() == engine) table_.sinks.pop_back();
  }
  while (!table_.producers.empty()) {
    auto first = table_.producers.begin();
    for (auto it = table_.producers.begin(); it != table_.producers.end(); ++it) {
      if (it->second.order < first->second.order) first = it;
    }
    const ZOT_DstBuffer* key = first->first;
    ZOT_Engine* engine = first->second.engine;
    engine->release();
    auto still = table_.producers.find(key);
    if (still != table_.producers.end() && still->second.engine == engine) table_.producers.erase(still);
  }
  return true;
}

}  // namespace zot
