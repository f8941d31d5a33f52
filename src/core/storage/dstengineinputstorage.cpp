// Lazy production of an engine's output for readers that want a storage.
#include "core/storage/dstengineinputstorage.h"

#include "core/storage/writestorage.h"
#include "framework/base/create.h"
#include "framework/engine/engine.h"
#include "framework/io/memoryoutputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {
// Serves storage reads from an engine's output that is produced on demand. Each read works out how
// far it must reach, produce_until() steps the write engine until the memory storage holds that
// much, and the call is then passed on to in_, which reads what the writer put into out_.
// Production has ended once writer_ is null, so later reads go straight to the bytes held. close()
// clears all three pointers, after which the readers answer as an empty storage would.
constexpr int64_t kBlockBytes = 0x2000;
}

ZOT_DstEngineInputStorage* ZOT_DstEngineInputStorage::create(ZOT_Manager* manager, ZOT_Engine* engine) {
  return zot::create<ZOT_DstEngineInputStorage>(manager, engine);
}

bool ZOT_DstEngineInputStorage::initiate(ZOT_Engine* engine) {
  if (engine == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_DstEngineInputStorage::initiate()");
    return false;
  }
  out_ = ZOT_MemoryOutputStorage::create(manager(), kBlockBytes);
  if (out_ == nullptr) return false;
  // Start, padding and gap are 0, so the engine's units lie back to back, and the final 1 leaves
  // the samples in host order.
  writer_ = ZOT_WriteStorage(manager()).engine(engine, out_, 0, 0, 0, 1);
  if (writer_ == nullptr || !depend(writer_)) return false;
  in_ = out_->create_input();
  return in_ != nullptr;
}

// The writer is registered like every engine, so the relation's finish may release it before this
// storage ends (a request that stops early ends its sinks first). Whichever comes first releases it,
// once; the dependency keeps it alive until this storage has ended either way.
bool ZOT_DstEngineInputStorage::release_writer() {
  // The member is cleared before anything else, so a second call finds null and returns true. A
  // false answer from unregister_engine() is taken to mean that the relation has ended the writer,
  // and end() is not run again.
  ZOT_Engine* writer = writer_;
  writer_ = nullptr;
  if (writer == nullptr || !manager()->unregister_engine(writer)) return true;
  return manager()->end(writer);
}

bool ZOT_DstEngineInputStorage::close() {
  bool result = release_writer();
  // release() stands left of && so that it runs even when an earlier step has failed.
  if (in_ != nullptr) result = in_->release() && result;
  if (out_ != nullptr) result = out_->release() && result;
  in_ = nullptr;
  out_ = nullptr;
  return result;
}

bool ZOT_DstEngineInputStorage::is_closed() const {
  // Also true before initiate() has succeeded, since in_ is the last member it sets.
  return in_ == nullptr || in_->is_closed();
}

void ZOT_DstEngineInputStorage::produce_until(int64_t pos) {
  // The size is read anew after every step. With 64-byte lines and pos 100 it goes 0, 64, 128, so
  // two steps run.
  while (writer_ != nullptr && in_ != nullptr && in_->size() < pos) {
    // The step that finds the end counts too: three raw lines read to the end make four.
    ++executes_;
    // Everything is produced: the writer leaves the relation now.
    if (!writer_->execute()) release_writer();
  }
}

void ZOT_DstEngineInputStorage::ensure(int64_t n) {
  int64_t p = position();
  // Clamped because p + n could overflow a signed integer; INT64_MAX as a target means the whole
  // output.
  produce_until(n > INT64_MAX - p ? INT64_MAX : p + n);
}

int ZOT_DstEngineInputStorage::get() {
  ensure(1);
  return in_ != nullptr ? in_->get() : -1;
}

int64_t ZOT_DstEngineInputStorage::read(void* data, int64_t n) {
  if (n <= 0) return 0;
  ensure(n);
  return in_ != nullptr ? in_->read(data, n) : 0;
}

int64_t ZOT_DstEngineInputStorage::read_at(int64_t pos, void* data, int64_t n) {
  if (n <= 0 || pos < 0) return 0;
  produce_until(pos > INT64_MAX - n ? INT64_MAX : pos + n);
  return in_ != nullptr ? in_->read_at(pos, data, n) : 0;
}

int64_t ZOT_DstEngineInputStorage::skip(int64_t n) {
  if (n <= 0) return 0;
  ensure(n);
  return in_ != nullptr ? in_->skip(n) : 0;
}

int64_t ZOT_DstEngineInputStorage::move(int64_t offset) {
  // A backward move lands on bytes that were produced already, so only a forward one has to run
  // the engine.
  if (offset > 0) ensure(offset);
  return in_ != nullptr ? in_->move(offset) : 0;
}

bool ZOT_DstEngineInputStorage::seek(int64_t pos) {
  produce_until(pos);
  return in_ != nullptr && in_->seek(pos);
}

bool ZOT_DstEngineInputStorage::at_end() {
  produce_until(INT64_MAX);
  return in_ == nullptr || in_->at_end();
}

int64_t ZOT_DstEngineInputStorage::size() {
  produce_until(INT64_MAX);
  return in_ != nullptr ? in_->size() : 0;
}

bool ZOT_DstEngineInputStorage::seek_from_end(int64_t offset) {
  produce_until(INT64_MAX);
  return in_ != nullptr && in_->seek_from_end(offset);
}

bool ZOT_DstEngineInputStorage::to_end() {
  produce_until(INT64_MAX);
  return in_ != nullptr && in_->to_end();
}

int64_t ZOT_DstEngineInputStorage::position() {
  return in_ != nullptr ? in_->position() : 0;
}

bool ZOT_DstEngineInputStorage::to_begin() {
  return in_ != nullptr && in_->to_begin();
}

}  // namespace zot
