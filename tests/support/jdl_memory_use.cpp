// A counting allocator and a forwarding memory source for the JPEG decoding library.
#include "support/jdl_memory_use.h"

#include <cstdlib>

namespace zot::test {

namespace {

// Each allocation carries its size in front of it.
constexpr size_t kHeader = 16;

// The user word is the jdl_memory_use itself, as create passes `this`; any other pointer there
// would break the cast.
jdl_memory_use* owner(void* user) {
  return static_cast<jdl_memory_use*>(user);
}

}  // namespace

jdl_memory_use::jdl_memory_use(const std::vector<uint8_t>& stream) {
  jdl_memory_source(nullptr, stream.data(), static_cast<int>(stream.size()), &stream_);
}

jdl_memory_use::~jdl_memory_use() {
  // Contexts from create read through this handle, so they must be finished with before this
  // object goes.
  std::free(stream_.handle);
}

void* jdl_memory_use::allocate(void* user, size_t n) {
  auto* p = static_cast<uint8_t*>(std::malloc(n + kHeader));
  // A failed request leaves the counters as they were.
  if (p == nullptr) return nullptr;
  *reinterpret_cast<size_t*>(p) = n;
  jdl_memory_use* m = owner(user);
  // Counts the bytes asked for, without the header: a request of 100 takes 116 from malloc and
  // adds 100.
  m->bytes_ += n;
  if (m->bytes_ > m->peak_) m->peak_ = m->bytes_;
  return p + kHeader;
}

void jdl_memory_use::release(void* user, void* memory) {
  if (memory == nullptr) return;
  // Steps back over the header to the pointer malloc gave; the size stored there lowers the count,
  // while the peak stays.
  uint8_t* p = static_cast<uint8_t*>(memory) - kHeader;
  owner(user)->bytes_ -= *reinterpret_cast<size_t*>(p);
  std::free(p);
}

jdl_context* jdl_memory_use::create() {
  // The operations receive this object as the user word; the stream's own state stays ours.
  const jdl_source source{
      [](void* u) { return owner(u)->stream_.getc(owner(u)->stream_.handle); },
      [](void* u, void* buffer, int n) {
        return owner(u)->stream_.read(owner(u)->stream_.handle, buffer, n);
      },
      [](void* u) { return owner(u)->stream_.tell(owner(u)->stream_.handle); },
      [](void* u, int position) { return owner(u)->stream_.seek(owner(u)->stream_.handle, position); },
      [](void* u) { return owner(u)->stream_.end(owner(u)->stream_.handle); },
      nullptr};
  const jdl_allocator allocator{allocate, release};
  int error = 0;
  // One user word serves both the source and the allocator, which is why the stream's operations
  // need forwarders that put its own handle back in. The error code is not passed on to the
  // caller.
  return jdl_create(&source, &allocator, this, &error);
}

jdl_result jdl_decode_image(jdl_context* c, std::vector<uint8_t>* image) {
  jdl_result r = jdl_read_header(c, jdl_color_as_stored, 0, nullptr);
  if (r > 0) r = jdl_start(c);
  if (r <= 0) return r;
  // One byte per channel: 640 pixels of 3 channels make rows of 1920 bytes, and row y starts at y
  // * 1920.
  const size_t row = size_t{jdl_width(c)} * static_cast<size_t>(jdl_color_channels(jdl_output_color(c)));
  image->resize(row * jdl_height(c));
  for (int y = 0; y < jdl_height(c); ++y) {
    r = jdl_read_rows(c, image->data() + row * static_cast<size_t>(y));
    // Rows read before the failure stay in `image`, which already has its full size.
    if (r <= 0) return r;
  }
  return jdl_ok;
}

}  // namespace zot::test
