// Registration of engines and their release at the end of a request.
#include "framework/manager/relationforst.h"

#include "framework/engine/engine.h"

namespace zot {

// ---- ZOT_EngDstTable

bool ZOT_EngDstTable::add_sink(ZOT_Engine* engine) {
  const uint64_t order = next_order_;
  auto [sink, added] = sinks_.insert(order, engine);
  if (!added) return false;
  // The two sink maps must always match, so a failed second insert undoes the first. The number is
  // used up only once both hold the entry.
  if (!sink_entries_.insert({engine, order}, true).second) {
    sinks_.erase(sink);
    return false;
  }
  ++next_order_;
  return true;
}

bool ZOT_EngDstTable::add_producer(ZOT_Engine* engine, const ZOT_DstBuffer* dst) {
  const uint64_t order = next_order_;
  // The buffer is the key, so a second producer for the same buffer fails here before anything
  // else is touched. One engine may still write several buffers.
  auto [producer, added] = producers_.insert(dst, {engine, order});
  if (!added) return false;
  auto [ordered, numbered] = producer_order_.insert(order, dst);
  if (!numbered) {
    producers_.erase(producer);
    return false;
  }
  if (!producer_entries_.insert({engine, dst}, true).second) {
    producer_order_.erase(ordered);
    producers_.erase(producer);
    return false;
  }
  ++next_order_;
  return true;
}

bool ZOT_EngDstTable::remove(ZOT_Engine* engine) {
  // With number 0 the search lands on the engine's lowest number, or on another engine's entry
  // when it has none, hence the check of the engine. An engine entered as sinks 3 and 7 loses 3
  // now and 7 on the next call.
  auto entry = sink_entries_.lower_bound({engine, 0});
  if (entry != sink_entries_.end() && entry->first.first == engine) {
    erase_sink(sinks_.find(entry->first.second));
    return true;
  }
  auto produced = producer_entries_.lower_bound({engine, nullptr});
  if (produced != producer_entries_.end() && produced->first.first == engine) {
    erase_producer(producers_.find(produced->first.second));
    return true;
  }
  return false;
}

ZOT_Engine* ZOT_EngDstTable::producer(const ZOT_DstBuffer* dst) const {
  auto it = producers_.find(dst);
  return it != producers_.end() ? it->second.engine : nullptr;
}

std::pair<ZOT_Engine*, uint64_t> ZOT_EngDstTable::last_sink() const {
  // Needs at least one sink; finish() asks has_sinks() before each call.
  auto last = std::prev(sinks_.end());
  return {last->second, last->first};
}

std::pair<ZOT_Engine*, const ZOT_DstBuffer*> ZOT_EngDstTable::first_producer() const {
  const ZOT_DstBuffer* dst = producer_order_.begin()->second;
  return {producers_.find(dst)->second.engine, dst};
}

void ZOT_EngDstTable::drop_sink(uint64_t order) {
  // Usually finds nothing, because the release has already unregistered the engine. Numbers are
  // not reused after a successful registration, so a sink entered during the release cannot be hit
  // by mistake.
  auto sink = sinks_.find(order);
  if (sink != sinks_.end()) erase_sink(sink);
}

void ZOT_EngDstTable::drop_producer(const ZOT_DstBuffer* dst, ZOT_Engine* engine) {
  auto producer = producers_.find(dst);
  // The buffer address alone is not enough: during the release another engine may have been
  // registered for the same address. The old engine pointer is only compared, never followed.
  if (producer != producers_.end() && producer->second.engine == engine) erase_producer(producer);
}

void ZOT_EngDstTable::erase_sink(ZOT_Map<uint64_t, ZOT_Engine*>::iterator sink) {
  // The index entry goes first, since its key is read through the iterator that the second erase
  // invalidates.
  sink_entries_.erase(sink_entries_.find({sink->second, sink->first}));
  sinks_.erase(sink);
}

void ZOT_EngDstTable::erase_producer(ZOT_Map<const ZOT_DstBuffer*, Producer>::iterator producer) {
  producer_entries_.erase(producer_entries_.find({producer->second.engine, producer->first}));
  producer_order_.erase(producer_order_.find(producer->second.order));
  producers_.erase(producer);
}

// ---- ZOT_RelationForST

ZOT_Engine* ZOT_RelationForST::register_engine(ZOT_Engine* engine, ZOT_DstBuffer* dst) {
  const bool entered = dst == nullptr ? table_.add_sink(engine) : table_.add_producer(engine, dst);
  return entered ? engine : nullptr;
}

bool ZOT_RelationForST::finish() {
  // Each release takes the engine out of the table; an entry that a failed release left in is taken
  // out here, so the loops always end.
  while (table_.has_sinks()) {
    // The entry is looked up afresh in each round because a release may change the table. With
    // sinks numbered 0 and 2 and producers 1 and 3, the releases run 2, 0, 1, 3.
    auto [engine, order] = table_.last_sink();
    engine->release();
    table_.drop_sink(order);
  }
  while (table_.has_producers()) {
    auto [engine, dst] = table_.first_producer();
    engine->release();
    table_.drop_producer(dst, engine);
  }
  return true;
}

}  // namespace zot
