// Engine bases: output and input halves, sinks.
#include "framework/engine/engine.h"

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/engine/nop.h"
#include "framework/manager/manager.h"

namespace zot {

// ---- ZOT_Engine

bool ZOT_Engine::release() {
  // An engine that was not initiated skips unregistering and counts as success here. The result is
  // kept in a local so that the base release below runs even when unregistering fails.
  bool unregistered = !initiated() || manager()->unregister_engine(this);
  return ZOT_Object::release() && unregistered;
}

bool ZOT_Engine::ok() const { return manager()->ok(); }

// ---- ZOT_BufferOutputEngine

bool ZOT_BufferOutputEngine::initiate(const ZOT_Header* header, ZOT_DstBuffer* dst) {
  if (!ok()) return false;
  if (header == nullptr || dst == nullptr || !header->is_valid()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_BufferOutputEngine::initiate()");
    return false;
  }
  // The engine works from its own header, and dst_ is stored only after that assignment succeeds,
  // so a failed call does not take over the buffer.
  if (!header_.assign(*header)) return false;
  dst_ = dst;
  return true;
}

bool ZOT_BufferOutputEngine::release() {
  // The buffer hears of the producer's release before the base class acts on it, while dst_ is
  // still set.
  if (dst_ != nullptr) dst_->on_producer_release();
  return ZOT_Engine::release();
}

bool ZOT_BufferOutputEngine::on_end() {
  if (!initiated() || dst_ == nullptr) return true;
  ZOT_DstBuffer* dst = dst_;
  // Cleared before the release, so a repeated call finds null and does not release the buffer
  // twice.
  dst_ = nullptr;
  return dst->release();
}

ZOT_SrcBuffer* ZOT_BufferOutputEngine::src_buffer() { return dst_ != nullptr ? dst_->create_src_buffer() : nullptr; }

// Gives either n engines, one per reader, or an empty vector. Each engine is built by nop from
// this engine's header and one reader of the shared output.
ZOT_Vector<ZOT_Engine*> ZOT_BufferOutputEngine::branch(uint32_t n) {
  ZOT_Vector<ZOT_Engine*> engines(manager());
  if (dst_ == nullptr) return engines;
  ZOT_Vector<ZOT_SrcBuffer*> readers = dst_->create_src_buffer(n);
  // Space for all n pointers is reserved before any engine exists, so the push_back() calls below
  // need no further memory. On a shortfall the readers that were made go back.
  if (readers.size() != n || !engines.reserve(n)) {
    for (ZOT_SrcBuffer* r : readers) r->release();
    return engines;
  }
  ZOT_Nop nop(manager());
  for (uint32_t i = 0; i < n; ++i) {
    ZOT_Engine* e = nop.engine(&header_, readers[i]);
    if (e == nullptr) {
      // The connect step released this reader; the ones not yet used go back here. Engines already
      // made stay registered and end with the request.
      for (uint32_t k = i + 1; k < n; ++k) readers[k]->release();
      engines.clear();
      return engines;
    }
    engines.push_back(e);
  }
  return engines;
}

// ---- ZOT_BufferInputEngine

bool ZOT_BufferInputEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src) {
  if (header == nullptr || src == nullptr || !header->is_valid()) {
    ZOT_REPORT(input_manager_, ZOT_StatusCode::error_invalid_argument, "ZOT_BufferInputEngine::initiate()");
    return false;
  }
  src_ = src;
  return true;
}

bool ZOT_BufferInputEngine::on_end(bool initiated) {
  if (!initiated || src_ == nullptr) return true;
  ZOT_SrcBuffer* src = src_;
  src_ = nullptr;
  return src->release();
}

// ---- ZOT_NBuffersInputEngine

ZOT_NBuffersInputEngine::ZOT_NBuffersInputEngine(ZOT_Manager* manager)
    : input_manager_(manager), headers_(manager), srcs_(manager) {}

bool ZOT_NBuffersInputEngine::initiate(const ZOT_Vector<const ZOT_Header*>& headers,
                                       ZOT_Vector<ZOT_SrcBuffer*>& srcs) {
  bool valid = !headers.empty() && headers.size() == srcs.size();
  // The loop stops at the first bad pair, and an empty list or unequal sizes keep it from
  // starting, so srcs[i] stays in range.
  for (std::size_t i = 0; valid && i < headers.size(); ++i) {
    valid = headers[i] != nullptr && srcs[i] != nullptr && headers[i]->is_valid();
  }
  if (!valid) {
    ZOT_REPORT(input_manager_, ZOT_StatusCode::error_invalid_argument, "ZOT_NBuffersInputEngine::initiate()");
    return false;
  }
  // Sources are kept as pointers, headers as copies made one by one. A failure midway leaves the
  // copies made so far in headers_, where on_end() releases them.
  if (!srcs_.assign(srcs.begin(), srcs.end()) || !headers_.reserve(headers.size())) return false;
  for (const ZOT_Header* h : headers) {
    ZOT_Header* copy = ZOT_Header::create(input_manager_, *h);
    if (copy == nullptr) return false;
    headers_.push_back(copy);
  }
  return srcs_.size() == srcs.size();
}

// The header copies belong to this object and are released even after a failed initiate(); the
// sources are released only when initiation succeeded.
bool ZOT_NBuffersInputEngine::on_end(bool initiated) {
  bool result = true;
  // release() stands left of && so that it runs for each header even after an earlier one has
  // failed.
  for (ZOT_Header* h : headers_) result = h->release() && result;
  headers_.clear();
  if (initiated) {
    for (ZOT_SrcBuffer* s : srcs_) result = s->release() && result;
    srcs_.clear();
  }
  return result;
}

// ---- ZOT_NoOutputEngine

bool ZOT_NoOutputEngine::skip() {
  // A sink has no output to skip, describe or read, so this call and the three below report a
  // state error and return an empty result.
  ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_NoOutputEngine::skip()");
  return false;
}

const ZOT_Header* ZOT_NoOutputEngine::header() const {
  ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_NoOutputEngine::header()");
  return nullptr;
}

ZOT_SrcBuffer* ZOT_NoOutputEngine::src_buffer() {
  ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_NoOutputEngine::src_buffer()");
  return nullptr;
}

ZOT_Vector<ZOT_Engine*> ZOT_NoOutputEngine::branch(uint32_t) {
  ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_NoOutputEngine::branch()");
  return ZOT_Vector<ZOT_Engine*>(manager());
}

}  // namespace zot
