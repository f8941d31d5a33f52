// Forwarding of the input decorator base.
#include <framework/zot_inputstoragedecorator>

#include "framework/manager/manager.h"

namespace zot {

// Passes calls on to an inner storage that initiate attaches and close lets go. The methods share
// inner_: while it is null, reads and moves give 0, get and position give -1, and the bool
// positioning calls give false, so a closed decorator acts like an empty source. Derived classes
// override what they change and call these methods for the rest.
bool ZOT_InputStorageDecorator::initiate(ZOT_InputStorage* inner) {
  if (inner == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_InputStorageDecorator::initiate()");
    return false;
  }
  if (!depend(inner)) return false;
  inner_ = inner;
  return true;
}

bool ZOT_InputStorageDecorator::close() {
  // Drops only the pointer; the inner storage is not closed here.
  inner_ = nullptr;
  return true;
}

int ZOT_InputStorageDecorator::get() {
  return inner_ != nullptr ? inner_->get() : -1;
}

int64_t ZOT_InputStorageDecorator::read(void* data, int64_t n) {
  // Stops zero and negative counts, so the inner storage sees only n above 0.
  return inner_ != nullptr && n > 0 ? inner_->read(data, n) : 0;
}

int64_t ZOT_InputStorageDecorator::skip(int64_t n) {
  return inner_ != nullptr && n > 0 ? inner_->skip(n) : 0;
}

int64_t ZOT_InputStorageDecorator::position() {
  return inner_ != nullptr ? inner_->position() : -1;
}

int64_t ZOT_InputStorageDecorator::move(int64_t offset) {
  return inner_ != nullptr ? inner_->move(offset) : 0;
}

bool ZOT_InputStorageDecorator::at_end() {
  // Without an inner storage this is the end, so a loop that reads until at_end stops.
  return inner_ == nullptr || inner_->at_end();
}

bool ZOT_InputStorageDecorator::seek(int64_t pos) {
  return inner_ != nullptr && inner_->seek(pos);
}

bool ZOT_InputStorageDecorator::seek_from_end(int64_t offset) {
  return inner_ != nullptr && inner_->seek_from_end(offset);
}

int64_t ZOT_InputStorageDecorator::size() {
  return inner_ != nullptr ? inner_->size() : 0;
}

bool ZOT_InputStorageDecorator::to_begin() {
  return inner_ != nullptr && inner_->to_begin();
}

bool ZOT_InputStorageDecorator::to_end() {
  return inner_ != nullptr && inner_->to_end();
}

int64_t ZOT_InputStorageDecorator::read_at(int64_t pos, void* data, int64_t n) {
  return inner_ != nullptr && n > 0 ? inner_->read_at(pos, data, n) : 0;
}

bool ZOT_InputStorageDecorator::unget() {
  // Succeeds only when the move went back exactly one byte.
  return inner_ != nullptr && inner_->move(-1) == -1;
}

}  // namespace zot
