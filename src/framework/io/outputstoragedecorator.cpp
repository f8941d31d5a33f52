// Forwarding of the output decorator base.
#include "framework/io/outputstoragedecorator.h"

#include "framework/manager/manager.h"

namespace zot {

// Hands output calls to an inner storage, which initiate accepts only while it is open. When
// inner_ is null, put and position give -1, counts and sizes give 0, create_input gives null and
// the bool positioning calls give false. Derived decorators add their own work and call these
// methods to reach the inner storage.
bool ZOT_OutputStorageDecorator::initiate(ZOT_OutputStorage* inner) {
  if (inner == nullptr || inner->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_OutputStorageDecorator::initiate()");
    return false;
  }
  if (!depend(inner)) return false;
  inner_ = inner;
  return true;
}

bool ZOT_OutputStorageDecorator::close() {
  // The inner storage is not closed here, so whoever holds it can go on using it.
  inner_ = nullptr;
  return true;
}

int ZOT_OutputStorageDecorator::put(int byte) {
  return inner_ != nullptr ? inner_->put(byte) : -1;
}

int64_t ZOT_OutputStorageDecorator::write(const void* data, int64_t n) {
  return inner_ != nullptr && n > 0 ? inner_->write(data, n) : 0;
}

int64_t ZOT_OutputStorageDecorator::move_filling(int64_t n) {
  return inner_ != nullptr ? inner_->move_filling(n) : 0;
}

ZOT_InputStorage* ZOT_OutputStorageDecorator::create_input() {
  // The new input is made by the inner storage itself, so a derived class that holds bytes back
  // must hand them over first.
  return inner_ != nullptr ? inner_->create_input() : nullptr;
}

int64_t ZOT_OutputStorageDecorator::move(int64_t offset) {
  return inner_ != nullptr ? inner_->move(offset) : 0;
}

bool ZOT_OutputStorageDecorator::seek(int64_t pos) {
  return inner_ != nullptr && inner_->seek(pos);
}

bool ZOT_OutputStorageDecorator::seek_from_end(int64_t offset) {
  return inner_ != nullptr && inner_->seek_from_end(offset);
}

int64_t ZOT_OutputStorageDecorator::position() {
  // Position 0 is valid, so absence needs -1; ZOT_OutputStorageBuffer::write checks for it before
  // gathering.
  return inner_ != nullptr ? inner_->position() : -1;
}

int64_t ZOT_OutputStorageDecorator::size() {
  return inner_ != nullptr ? inner_->size() : 0;
}

bool ZOT_OutputStorageDecorator::to_begin() {
  return inner_ != nullptr && inner_->to_begin();
}

bool ZOT_OutputStorageDecorator::to_end() {
  return inner_ != nullptr && inner_->to_end();
}

}  // namespace zot
