// Whole decodings through the JPEG decoding library and counted allocations.
#include "jdl_decoding.h"

#include <cstdlib>

namespace zot::test {

namespace {

void* counted_allocate(void* user, size_t bytes) {
  auto* a = static_cast<counting_allocator*>(user);
  ++a->calls;
  if (a->fail_at != 0 && a->calls == a->fail_at) return nullptr;
  void* p = std::malloc(bytes > 0 ? bytes : 1);
  if (p != nullptr) ++a->outstanding;
  return p;
}

void counted_free(void* user, void* memory) {
  auto* a = static_cast<counting_allocator*>(user);
  if (memory != nullptr) --a->outstanding;
  std::free(memory);
}

}  // namespace

counting_allocator::counting_allocator() : allocator{counted_allocate, counted_free} {}

jdl_source memory_source(const std::vector<uint8_t>& bytes) {
  jdl_source source{};
  jdl_memory_source(nullptr, bytes.data(), static_cast<int>(bytes.size()), &source);
  return source;
}

jdl_run jdl_decode(const std::vector<uint8_t>& stream, const jdl_run_options& options) {
  jdl_run run;
  const jdl_allocator* allocator = options.allocator != nullptr ? &options.allocator->allocator : nullptr;
  void* user = options.allocator;
  int error = 0;
  jdl_context* tables = nullptr;
  if (options.tables != nullptr) {
    // The memory source's state comes from the C heap, so its context must use the C heap as well.
    jdl_source source = memory_source(*options.tables);
    tables = jdl_create(&source, nullptr, nullptr, &error);
    jdl_read_header(tables, jdl_color_ycbcr, 0, nullptr);
  }
  jdl_source source = memory_source(stream);
  // The context frees the source's state through its own allocator: count it as the allocator's.
  if (options.allocator != nullptr) ++options.allocator->outstanding;
  jdl_context* c = jdl_create(&source, allocator, user, &error);
  if (c == nullptr) {
    run.header = error;
    std::free(source.handle);
    if (options.allocator != nullptr) --options.allocator->outstanding;
    jdl_destroy(tables);
    return run;
  }
  run.header = jdl_read_header(c, options.wanted, 0, tables);
  if (run.header > 0) {
    jdl_set_strip_rows(c, options.strip_rows);
    jdl_set_scale(c, options.scale);
    jdl_set_luminance_only(c, options.luminance_only ? 1 : 0);
    run.start = jdl_start(c);
  }
  if (run.header > 0 && run.start > 0) {
    run.output_color = jdl_output_color(c);
    run.image.width = jdl_width(c);
    run.image.height = jdl_height(c);
    run.image.components = jdl_color_channels(run.output_color);
    const size_t row_bytes = static_cast<size_t>(run.image.width) * run.image.components;
    run.image.samples.assign(row_bytes * run.image.height, 0);
    for (int y = 0; y < run.image.height; ++y) {
      const jdl_result r = jdl_read_rows(c, run.image.samples.data() + row_bytes * y);
      run.rows.push_back(r);
      if (r <= 0) {
        run.failure = r;
        break;
      }
    }
  }
  jdl_destroy(c);
  jdl_destroy(tables);
  return run;
}

}  // namespace zot::test
