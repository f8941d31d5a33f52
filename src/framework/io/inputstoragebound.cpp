// Window arithmetic over the inner storage's own moves.
#include "framework/io/inputstoragebound.h"

#include <algorithm>

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

// Presents part of an inner storage as a storage of its own, with positions counted from the
// window's start. The inner storage's position is the shared state: it stands at end_ - remain_,
// and reads, skips and moves subtract from remain_ the distance the inner storage really covered.
// The window's position is derived from remain_, so moving the inner storage from outside breaks
// the count. The set_ methods change the window's edges after it was made.
ZOT_InputStorageBound* ZOT_InputStorageBound::create(ZOT_Manager* manager, ZOT_InputStorage* inner,
                                                     int64_t bound) {
  return zot::create<ZOT_InputStorageBound>(manager, inner, bound);
}

bool ZOT_InputStorageBound::initiate(ZOT_InputStorage* inner, int64_t bound) {
  if (!ZOT_InputStorageDecorator::initiate(inner)) return false;
  if (bound < 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_InputStreamBound::initiate()");
    return false;
  }
  start_ = inner_->position();
  // A closed file storage answers -1 as its position, which is refused here. The second test keeps
  // start_ + bound from overflowing.
  if (start_ < 0 || bound > INT64_MAX - start_) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_InputStreamBound::initiate()");
    return false;
  }
  remain_ = bound;
  end_ = start_ + bound;
  return true;
}

bool ZOT_InputStorageBound::initiate(ZOT_InputStorage* inner) {
  if (inner == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_InputStorageBound::initiate()");
    return false;
  }
  // An inner storage standing beyond its end, as after its data shrank, gives an empty window
  // instead of a negative bound that would be refused.
  return initiate(inner, std::max<int64_t>(inner->size() - inner->position(), 0));
}

bool ZOT_InputStorageBound::initiate(ZOT_InputStorage* inner, int64_t start, int64_t end) {
  if (!ZOT_InputStorageDecorator::initiate(inner)) return false;
  if (start < 0 || end < start) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_MovableInputStreamBound::initiate()");
    return false;
  }
  int64_t p = inner_->position();
  // Storages clamp their moves, so a shorter distance than asked means that start lies outside the
  // data. The end is not checked against the data here.
  if (p < 0 || inner_->move(start - p) != start - p) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_MovableInputStreamBound::initiate()");
    return false;
  }
  start_ = start;
  end_ = end;
  remain_ = end - start;
  return true;
}

int ZOT_InputStorageBound::get() {
  if (remain_ <= 0 || inner_ == nullptr) return -1;
  int byte = inner_->get();
  if (byte != -1) --remain_;
  return byte;
}

int64_t ZOT_InputStorageBound::read(void* data, int64_t n) {
  // A negative n stays negative through the minimum and is answered with 0 on the next line.
  n = std::min(n, remain_);
  if (n <= 0 || inner_ == nullptr) return 0;
  int64_t k = inner_->read(data, n);
  remain_ -= k;
  return k;
}

int64_t ZOT_InputStorageBound::read_at(int64_t pos, void* data, int64_t n) {
  if (pos < 0 || pos >= size()) return 0;
  // For the window [100, 150), 20 bytes asked at pos 40 are cut to 10 and read from inner offset
  // 140. remain_ stays as it is, since the reading place does not change.
  n = std::min(n, size() - pos);
  return ZOT_InputStorageDecorator::read_at(start_ + pos, data, n);
}

int64_t ZOT_InputStorageBound::skip(int64_t n) {
  n = std::min(n, remain_);
  if (n <= 0 || inner_ == nullptr) return 0;
  int64_t k = inner_->skip(n);
  remain_ -= k;
  return k;
}

int64_t ZOT_InputStorageBound::move(int64_t offset) {
  if (inner_ == nullptr) return 0;
  // At position 20 of a 50-byte window, remain_ is 30: an offset of -25 becomes -20, and 40
  // becomes 30.
  offset = std::clamp(offset, -position(), std::max<int64_t>(remain_, 0));
  if (offset == 0) return 0;
  int64_t moved = inner_->move(offset);
  remain_ -= moved;
  return moved;
}

bool ZOT_InputStorageBound::to_begin() {
  // The move is negative, so subtracting it makes remain_ grow: from position 20 of 50, moving by
  // -20 takes it from 30 to 50. If the inner storage moves less, the position stays above 0 and
  // the next test reports it.
  if (inner_ != nullptr) remain_ -= inner_->move(-position());
  if (position() != 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_InputStorageBound::to_begin()");
    return false;
  }
  return true;
}

bool ZOT_InputStorageBound::to_end() {
  if (inner_ != nullptr && remain_ > 0) remain_ -= inner_->move(remain_);
  if (remain_ != 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_InputStorageBound::to_end()");
    return false;
  }
  return true;
}

bool ZOT_InputStorageBound::seek(int64_t pos) {
  if (!to_begin()) return false;
  // The result is ignored on purpose of the clamping: pos 80 in a 50-byte window lands on 50 and
  // still answers true.
  move(pos);
  return true;
}

bool ZOT_InputStorageBound::seek_from_end(int64_t offset) {
  if (!to_end()) return false;
  // The window stands at its end here, so a positive offset moves nothing and -10 lands 10 bytes
  // before the end.
  move(offset);
  return true;
}

bool ZOT_InputStorageBound::set_remain(int64_t count) {
  if (count < 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_InputStreamBound::set_remain()");
    return false;
  }
  // end_ - remain_ is where the inner storage stands. For [100, 150) with 30 remaining that is
  // 120, so a count of 5 puts the end at 125 and the position stays 20. Whether the data reaches
  // that far is not checked.
  end_ = (end_ - remain_) + count;
  remain_ = count;
  return true;
}

bool ZOT_InputStorageBound::set_bound(int64_t length) {
  if (inner_ == nullptr || length < 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_MovableInputStreamBound::set_bound()");
    return false;
  }
  int64_t consumed = position();
  int64_t d = length - consumed;
  // Moving to the new end tests whether the data reaches it. In [100, 150) at position 20, a
  // length of 80 gives d = 60: the inner storage goes from 120 to 180 and later back, leaving 60
  // to read.
  int64_t moved = inner_->move(d);
  if (moved != d) {
    inner_->move(-moved);
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_MovableInputStreamBound::set_bound()");
    return false;
  }
  end_ = start_ + length;
  // The window was cut at or before the reading place, and the inner storage already stands at the
  // new end. A length of 15 at position 20 moved it back by 5, so nothing remains and no return
  // move is needed.
  if (length <= consumed) {
    remain_ = 0;
    return true;
  }
  if (inner_->move(-d) != -d) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_MovableInputStreamBound::set_bound()");
    remain_ = 0;
    return false;
  }
  remain_ = d;
  return true;
}

bool ZOT_InputStorageBound::set_remain(int64_t start, int64_t end) {
  if (inner_ == nullptr || start < 0 || end < start) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument,
               "ZOT_MovableInputStreamBound::set_remain()");
    return false;
  }
  const int64_t p = inner_->position();
  // The old window is saved because set_bound below changes the end and the remaining count, and a
  // failure has to put back all three numbers together with the inner position.
  const int64_t old_start = start_, old_end = end_, old_remain = remain_;
  auto fail = [&] {
    inner_->move(p - inner_->position());
    start_ = old_start;
    end_ = old_end;
    remain_ = old_remain;
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_MovableInputStreamBound::set_remain()");
    return false;
  };
  if (inner_->move(start - p) != start - p) return fail();
  // The inner storage stands at the new start: an empty window there, then grown to its length.
  start_ = start;
  end_ = start;
  remain_ = 0;
  if (!set_bound(end - start)) return fail();
  // The old reading place lies at or before the new start, so reading begins at the window's first
  // byte, where set_bound left the inner storage.
  if (start >= p) return true;
  // Back to the old reading place through the window's own move, so remain follows.
  int64_t target = std::min(p, end) - start;
  // With the inner storage at 120 before, the new window [90, 200) gives target 30, which is 120
  // again. For [100, 110) the place lies beyond the window, so target is 10, its end.
  return move(target) == target;
}

}  // namespace zot
