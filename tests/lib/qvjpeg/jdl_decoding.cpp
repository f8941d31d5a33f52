// Whole decodings through the JPEG decoding library and counted allocations.
#include "jdl_decoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "lib/qvjpeg/context.h"
#include "support/damaged_streams.h"

namespace zot::test {

namespace {

// Decodes whole in-memory streams and returns each outcome as a value, so that tests can check
// results, pixels and memory balance afterwards. jdl_decode picks a source, creates a context,
// reads the header, applies the options, starts and reads rows, in that order. The allocation
// callbacks find their counters through the context's user word: outstanding rises with a block
// handed out and falls with one freed, so 0 after the contexts are gone means nothing leaked. The
// robustness checks repeat jdl_decode with refused allocations or damaged bytes.
void* counted_allocate(void* user, size_t bytes) {
  auto* a = static_cast<counting_allocator*>(user);
  // Refused calls count too. With fail_at 3, calls 1 and 2 succeed, call 3 returns null and call 4
  // succeeds again; 0 refuses none.
  ++a->calls;
  if (a->fail_at != 0 && a->calls == a->fail_at) return nullptr;
  // malloc(0) may return null, which would pass for a refusal.
  void* p = std::malloc(bytes > 0 ? bytes : 1);
  if (p != nullptr) ++a->outstanding;
  return p;
}

void counted_free(void* user, void* memory) {
  auto* a = static_cast<counting_allocator*>(user);
  if (memory != nullptr) --a->outstanding;
  std::free(memory);
}

// A source over bytes that ends with a negative count and, once decoding has started, hands them out in
// short pieces (the header is read in whole segments).
struct piecewise {
  const std::vector<uint8_t>* bytes;
  size_t position;
  int piece;
  bool started;
};

int piecewise_getc(void* handle) {
  auto* p = static_cast<piecewise*>(handle);
  return p->position < p->bytes->size() ? (*p->bytes)[p->position++] : -1;
}

int piecewise_read(void* handle, void* buffer, int n) {
  auto* p = static_cast<piecewise*>(handle);
  // Reading and seeking both keep position at or below the size, so this unsigned subtraction
  // cannot wrap.
  const size_t left = p->bytes->size() - p->position;
  if (left == 0) return -7;
  size_t take = std::min(left, static_cast<size_t>(n > 0 ? n : 0));
  // With 10 bytes left, requests of 64 and a piece of 3, the reads return 3, 3, 3, 1 and then -7.
  if (p->started) take = std::min(take, static_cast<size_t>(p->piece));
  std::memcpy(buffer, p->bytes->data() + p->position, take);
  p->position += take;
  return static_cast<int>(take);
}

int piecewise_tell(void* handle) {
  return static_cast<int>(static_cast<piecewise*>(handle)->position);
}

int piecewise_seek(void* handle, int position) {
  auto* p = static_cast<piecewise*>(handle);
  p->position = std::min(static_cast<size_t>(position < 0 ? 0 : position), p->bytes->size());
  return static_cast<int>(p->position);
}

int piecewise_end(void* handle) {
  return static_cast<int>(static_cast<piecewise*>(handle)->bytes->size());
}

}  // namespace

counting_allocator::counting_allocator() : allocator{counted_allocate, counted_free} {}

void take_generic_path(jdl_context* c) {
  // The height must be known, so this comes after the header has been read.
  jdl_set_strip_rows(c, jdl_height(c) + 1);
}

jdl_run_options on_path(bool dispatched) {
  jdl_run_options options;
  options.generic_path = !dispatched;
  return options;
}

std::string path_name(bool dispatched) {
  return dispatched ? " (dispatched)" : " (generic)";
}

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
  piecewise pieces{&stream, 0, options.read_piece, false};
  if (options.read_piece > 0) {
    // The operations of a source other than the library's own get the context's user word.
    std::free(source.handle);
    source = {piecewise_getc, piecewise_read, piecewise_tell, piecewise_seek, piecewise_end, nullptr};
    user = &pieces;
    // The user word now points to the piecewise state, which the counting callbacks would misread
    // as their counters.
    allocator = nullptr;
  } else if (options.allocator != nullptr) {
    // The context frees the memory source's state through its own allocator: count it as the
    // allocator's.
    ++options.allocator->outstanding;
  }
  jdl_context* c = jdl_create(&source, allocator, user, &error);
  if (c == nullptr) {
    run.header = error;
    // Without a context nobody else releases the source's state. This free bypasses counted_free,
    // so the count is taken back by hand.
    if (options.read_piece == 0) std::free(source.handle);
    if (options.allocator != nullptr && options.read_piece == 0) --options.allocator->outstanding;
    jdl_destroy(tables);
    return run;
  }
  run.header = jdl_read_header(c, options.wanted, 0, tables);
  if (run.header > 0) {
    jdl_set_strip_rows(c, options.strip_rows);
    // Comes after the strip rows option because it overwrites the same setting.
    if (options.generic_path) take_generic_path(c);
    jdl_set_scale(c, options.scale);
    jdl_set_luminance_only(c, options.luminance_only ? 1 : 0);
    jdl_set_account_bytes(c, options.account_bytes ? 1 : 0);
    if (options.rgb_output) {
      c->output_color = jdl_color_rgb;
      c->output_components = 3;
    }
    run.start = jdl_start(c);
    pieces.started = true;
  }
  if (run.header > 0 && run.start > 0) {
    run.output_color = jdl_output_color(c);
    run.dispatched = c->dispatched;
    run.sampling_class = c->sampling_class;
    run.image.width = jdl_width(c);
    run.image.height = jdl_height(c);
    run.image.components = jdl_color_channels(run.output_color);
    const size_t row_bytes = static_cast<size_t>(run.image.width) * run.image.components;
    // Sized for the full frame in advance: after a failure the rows never reached stay 0.
    run.image.samples.assign(row_bytes * run.image.height, 0);
    for (int y = 0; y < run.image.height; ++y) {
      const jdl_result r = jdl_read_rows(c, run.image.samples.data() + row_bytes * y);
      // The failing result is recorded as well, so a failure at the fourth row leaves four
      // entries.
      run.rows.push_back(r);
      if (r <= 0) {
        run.failure = r;
        break;
      }
    }
  }
  // The borrowing context goes before the one that lent it tables.
  jdl_destroy(c);
  jdl_destroy(tables);
  return run;
}

void expect_allocation_failures_handled(const std::vector<uint8_t>& stream, bool dispatched) {
  // A first run without refusals counts the allocations; 12 calls there give 12 further runs, each
  // with a fresh allocator so that its counters start at 0.
  counting_allocator probe;
  jdl_run_options options = on_path(dispatched);
  options.allocator = &probe;
  ASSERT_EQ(jdl_decode(stream, options).failure, jdl_ok);
  for (int64_t k = 1; k <= probe.calls; ++k) {
    counting_allocator a;
    a.fail_at = k;
    options.allocator = &a;
    const jdl_run run = jdl_decode(stream, options);
    const bool failed =
        run.header == jdl_error_memory || run.start == jdl_error_memory || run.failure == jdl_error_memory;
    EXPECT_TRUE(failed || (run.start == jdl_ok && run.failure == jdl_ok)) << "allocation " << k;
    EXPECT_EQ(a.outstanding, 0) << "allocation " << k;
  }
}

void expect_damaged_copies_decode_safely(const std::vector<uint8_t>& stream, uint64_t seed) {
  for (const damaged_stream& d : damaged_copies(stream, seed, 60)) {
    const jdl_run run = jdl_decode(d.bytes);
    // A damaged copy may be refused at any stage; only a run without a failure owes every row.
    if (run.start > 0 && run.failure > 0) {
      EXPECT_EQ(run.rows.size(), static_cast<size_t>(run.image.height)) << d.what;
    }
  }
}

void expect_tolerance(const jpeg_samples& ours, const jpeg_samples& oracle, const std::string& what) {
  EXPECT_TRUE(within_decoder_tolerance(ours, oracle)) << what;
}

}  // namespace zot::test
