// Building one strip's storage chain.
#include "support/stripchain.h"

#include "framework/io/bitreverseinput.h"
#include "framework/io/inputstoragebound.h"
#include "framework/io/moveinmoveoutinputstorage.h"

namespace zot::test {

ZOT_InputStorageBuffer* strip_storage(ZOT_Manager* manager, ZOT_InputStorage* shared, int64_t offset,
                                      int64_t length, bool reverse_bits, int64_t capacity) {
  ZOT_InputStorage* top = ZOT_MoveInMoveOutInputStorage::create(manager, shared);
  if (top == nullptr) return nullptr;
  if (!top->seek(offset)) {
    top->release();
    return nullptr;
  }
  // Each wrapper depends on what it wraps, so the builder gives up its own hold at once.
  auto wrap = [&](ZOT_InputStorage* next) {
    top->release();
    top = next;
    return next != nullptr;
  };
  if (!wrap(ZOT_InputStorageBound::create(manager, top, length))) return nullptr;
  if (reverse_bits && !wrap(ZOT_BitReverseInput::create(manager, top))) return nullptr;
  ZOT_InputStorageBuffer* buffer = ZOT_InputStorageBuffer::create(manager, top, capacity);
  wrap(buffer);
  return buffer;
}

}  // namespace zot::test
