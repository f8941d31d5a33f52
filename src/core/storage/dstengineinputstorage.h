// An input storage whose bytes are an engine's output: it drives a write engine into a memory storage
// and produces only as far as a reader asks. Everything produced stays in memory until close. The
// storage depends on its write engine, so the engine outlives it whatever order a teardown takes.
#pragma once

#include <cstdint>

#include "framework/io/inputstorage.h"

namespace zot {

class ZOT_Engine;
class ZOT_MemoryOutputStorage;

class ZOT_DstEngineInputStorage final : public ZOT_InputStorage {
 public:
  explicit ZOT_DstEngineInputStorage(ZOT_Manager* manager) : ZOT_InputStorage(manager) {}

  static ZOT_DstEngineInputStorage* create(ZOT_Manager* manager, ZOT_Engine* engine);
  bool initiate(ZOT_Engine* engine);

  // Gives up the memory storages and the write engine.
  bool close() override;
  bool is_closed() const override;

  int get() override;
  int64_t read(void* data, int64_t n) override;
  int64_t read_at(int64_t pos, void* data, int64_t n) override;
  int64_t skip(int64_t n) override;
  int64_t move(int64_t offset) override;
  bool seek(int64_t pos) override;
  // These need all the data: the engine runs to its end first.
  bool at_end() override;
  int64_t size() override;
  bool seek_from_end(int64_t offset) override;
  bool to_end() override;
  // These produce nothing.
  int64_t position() override;
  bool to_begin() override;

  // Steps the write engine has run (for tests of laziness).
  uint64_t executes() const { return executes_; }

 private:
  // Runs the engine until the data reaches pos (or the engine ends).
  void produce_until(int64_t pos);
  // Until n bytes lie after the position.
  void ensure(int64_t n);
  // Gives up the storage's hold on the writer, unless the relation has released it already.
  bool release_writer();

  ZOT_Engine* writer_ = nullptr;
  ZOT_MemoryOutputStorage* out_ = nullptr;
  ZOT_InputStorage* in_ = nullptr;
  uint64_t executes_ = 0;
};

}  // namespace zot
