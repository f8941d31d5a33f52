// The JBIG decoder's operations: initialisation, the order of calls, callbacks, memory, and the
// rule that the first error stands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "jbig_stream.h"
#include "qvextension/jbig/jbig_decoder.h"

namespace zot::test {
namespace {

// A small stream: header (XD 16, YD 3, L0 2, no options), then two stripes that both end before
// their data starts (all pixels decode from zero bits).
bytes empty_stripes_stream() {
  jbig_header h;
  h.p = 1;
  h.xd = 16;
  h.yd = 3;
  h.l0 = 2;
  bytes s = header_bytes(h);
  s.insert(s.end(), {0xff, 0x02, 0xff, 0x02});
  return s;
}

// Feeds a decoder from memory and counts its allocations and releases. The static callbacks find
// the harness through the user pointer, which the constructor sets to this, so the object has to
// stay where it was built.
struct harness {
  bytes data;
  size_t pos = 0;
  int allocations = 0;
  int releases = 0;
  bool refuse_allocation = false;
  std::unique_ptr<jbig_decoder_context> context = std::make_unique<jbig_decoder_context>();
  // Members initialise in declaration order, so this has to come after context.
  jbig_decoder_context* cx = context.get();

  static uint8_t input(jbig_decoder_context* c, void* user) {
    auto* h = static_cast<harness*>(user);
    if (h->pos >= h->data.size()) {
      // The end of the data is reported through the context, because the returned 0 could equally
      // be a stream byte.
      jbig_set_error(c, jbig_error_input_ended);
      return 0;
    }
    return h->data[h->pos++];
  }
  static void* allocate(void* user, size_t size) {
    auto* h = static_cast<harness*>(user);
    // A refused request is not counted, so allocations holds only the blocks asked of malloc.
    if (h->refuse_allocation) return nullptr;
    ++h->allocations;
    return std::malloc(size);
  }
  static void release(void* user, void* memory, size_t) {
    ++static_cast<harness*>(user)->releases;
    std::free(memory);
  }

  explicit harness(bytes stream, int32_t plane_mode = jbig_plane_mode_multi) : data(std::move(stream)) {
    // EXPECT and not ASSERT: the fatal form returns from the function, which a constructor does
    // not allow.
    EXPECT_EQ(jbig_decoder_init(cx, plane_mode, jbig_decoder_version, jbig_decoder_revision, sizeof *cx),
              jbig_ok);
    jbig_set_byte_input(cx, input, this);
    jbig_set_allocator(cx, allocate, this);
    jbig_set_deallocator(cx, release, this);
  }
  // Runs before the members are destroyed, so the context still exists. Tests that already called
  // jbig_finish get a second call here, whose result is dropped.
  ~harness() { jbig_finish(cx); }
};

TEST(JbigDecoderState, InitialisationChecksItsArguments) {
  auto cx = std::make_unique<jbig_decoder_context>();
  const size_t size = sizeof(jbig_decoder_context);
  EXPECT_EQ(jbig_decoder_init(nullptr, 3, 1, 5, size), jbig_error_arguments);
  struct args {
    int32_t mode, version, revision;
    size_t size;
  };
  // Each row departs from the accepted mode 3, version 1, revision 5 and full size in one
  // argument, so a refusal can be put down to that argument alone.
  for (const args& a : {args{3, 2, 5, size}, args{3, 1, 4, size}, args{3, 1, 5, size - 1},
                        args{4, 1, 5, size}, args{-1, 1, 5, size}}) {
    // Clears the error left by the previous row; otherwise the check of the stored error could
    // pass on the old value.
    std::memset(cx.get(), 0, sizeof *cx);
    EXPECT_EQ(jbig_decoder_init(cx.get(), a.mode, a.version, a.revision, a.size), jbig_error_arguments);
    EXPECT_EQ(jbig_error(cx.get()), jbig_error_arguments);
  }
  for (const int32_t mode : {0, 3}) {
    std::memset(cx.get(), 0, sizeof *cx);
    ASSERT_EQ(jbig_decoder_init(cx.get(), mode, 1, 5, size), jbig_ok);
    EXPECT_EQ(cx->state, jbig_state_initialised);
    EXPECT_EQ(jbig_planes(cx.get()), 1u);
    EXPECT_EQ(cx->xd, 1u);
    EXPECT_EQ(cx->yd, 1u);
    EXPECT_EQ(cx->l0, 128u);
    EXPECT_EQ(cx->order, mode == 3 ? jbig_order_ileave : 0);
    // Entry 35 is looked at although one plane is reported, which shows that initialisation
    // prepares entries beyond the current plane count.
    EXPECT_EQ(cx->planes[35].reset, 1);
    EXPECT_EQ(cx->planes[35].lntp, 1);
  }
}

TEST(JbigDecoderState, DecodesAndFinishes) {
  harness h(empty_stripes_stream());
  ASSERT_EQ(jbig_read_header(h.cx), jbig_ok);
  EXPECT_EQ(h.cx->state, jbig_state_header_read);
  ASSERT_EQ(jbig_start(h.cx), jbig_ok);
  EXPECT_EQ(h.allocations, 1);
  // XD 16 needs (16 + 7) / 8 = 2 bytes; the third is a guard that must keep its 0xaa.
  uint8_t line[3] = {0xaa, 0xaa, 0xaa};
  for (uint32_t y = 0; y < 3; ++y) {
    // Before each call the current line is the one about to be decoded, so after the last it
    // equals YD.
    EXPECT_EQ(jbig_current_line(h.cx), y);
    EXPECT_EQ(jbig_decode_line(h.cx, line), jbig_ok);
    EXPECT_EQ(line[2], 0xaa) << "wrote past (XD + 7) / 8 bytes";
  }
  EXPECT_EQ(jbig_current_line(h.cx), 3u);
  EXPECT_EQ(jbig_current_plane(h.cx), 1u);
  // Past the end nothing is decoded or written.
  line[0] = 0x55;
  // The result is still jbig_ok here, so a caller learns that the image is complete from the line
  // and plane counters, not from the return value.
  EXPECT_EQ(jbig_decode_line(h.cx, line), jbig_ok);
  EXPECT_EQ(line[0], 0x55);
  EXPECT_EQ(h.allocations, 1) << "no memory is taken after start";
  EXPECT_EQ(jbig_finish(h.cx), jbig_ok);
  EXPECT_EQ(h.cx->state, jbig_state_finished);
  EXPECT_EQ(h.releases, 1);
}

// Each case builds a new harness, because an error stays in its context and would hide the outcome
// of the next case.
TEST(JbigDecoderState, OperationsOutOfOrderAreStateErrors) {
  {
    harness h(empty_stripes_stream());
    // The null line is never reached: the state is tested before the buffer is used.
    EXPECT_EQ(jbig_decode_line(h.cx, nullptr), jbig_error_state);
  }
  {
    harness h(empty_stripes_stream());
    EXPECT_EQ(jbig_start(h.cx), jbig_error_state);
    EXPECT_EQ(h.allocations, 0);
  }
  {
    harness h(empty_stripes_stream());
    jbig_read_header(h.cx);
    EXPECT_EQ(jbig_read_header(h.cx), jbig_error_state);
  }
  {
    harness h(empty_stripes_stream());
    jbig_read_header(h.cx);
    EXPECT_EQ(jbig_set_byte_input(h.cx, harness::input, &h), jbig_error_state);
  }
  {
    harness h(empty_stripes_stream());
    jbig_read_header(h.cx);
    jbig_start(h.cx);
    EXPECT_EQ(jbig_start(h.cx), jbig_error_state);
    // The refused second start must not take another block, as the first one is still held.
    EXPECT_EQ(h.allocations, 1);
  }
  {
    harness h(empty_stripes_stream());
    jbig_read_header(h.cx);
    // A header alone is not enough to finish: jbig_start has to come in between.
    EXPECT_EQ(jbig_finish(h.cx), jbig_error_state);
  }
}

TEST(JbigDecoderState, FirstErrorStands) {
  bytes s = empty_stripes_stream();
  s[2] = 0;   // P = 0
  s[17] = 1;  // MY = 1 as well: the planes are tested first
  harness h(s);
  EXPECT_EQ(jbig_read_header(h.cx), jbig_error_planes);
  EXPECT_EQ(jbig_start(h.cx), jbig_error_planes);
  EXPECT_EQ(h.allocations, 0);
  EXPECT_EQ(jbig_decode_line(h.cx, nullptr), jbig_error_planes);
  EXPECT_EQ(jbig_current_line(h.cx), 0u);
  EXPECT_EQ(jbig_current_plane(h.cx), 0u);
  EXPECT_EQ(jbig_planes(h.cx), 0u);
  // A later error of another kind must not replace the recorded one, and jbig_finish returns the
  // recorded one too.
  jbig_set_error(h.cx, jbig_error_abort);
  EXPECT_EQ(jbig_error(h.cx), jbig_error_planes);
  EXPECT_EQ(jbig_finish(h.cx), jbig_error_planes);
}

TEST(JbigDecoderState, InputEndedStopsReading) {
  bytes s = empty_stripes_stream();
  // The header takes 20 bytes, so index 20 is the one data byte kept. It held 0xff, the first byte
  // of a marker, and is overwritten with an ordinary value.
  s.resize(21);  // the first stripe's data cut after one byte
  s[20] = 0x12;
  harness h(s);
  ASSERT_EQ(jbig_read_header(h.cx), jbig_ok);
  ASSERT_EQ(jbig_start(h.cx), jbig_ok);
  uint8_t line[2];
  EXPECT_EQ(jbig_decode_line(h.cx, line), jbig_error_input_ended);
  const size_t read = h.pos;
  EXPECT_EQ(jbig_decode_line(h.cx, line), jbig_error_input_ended);
  EXPECT_EQ(h.pos, read);
  EXPECT_EQ(jbig_finish(h.cx), jbig_error_input_ended);
  EXPECT_EQ(h.releases, 1) << "line memory is given back after an error too";
}

TEST(JbigDecoderState, MissingCallbacks) {
  {
    auto cx = std::make_unique<jbig_decoder_context>();
    jbig_decoder_init(cx.get(), 3, 1, 5, sizeof *cx);
    // With no input callback set, reading fails just as it does when a source runs dry.
    EXPECT_EQ(jbig_read_header(cx.get()), jbig_error_input_ended);
  }
  {
    harness h(empty_stripes_stream());
    jbig_set_allocator(h.cx, nullptr, nullptr);
    jbig_read_header(h.cx);
    EXPECT_EQ(jbig_start(h.cx), jbig_error_memory);
  }
  {
    harness h(empty_stripes_stream());
    h.refuse_allocation = true;
    jbig_read_header(h.cx);
    EXPECT_EQ(jbig_start(h.cx), jbig_error_memory);
  }
  {
    harness h(empty_stripes_stream());
    jbig_read_header(h.cx);
    jbig_start(h.cx);
    // Saved before finishing, since without a deallocator the test has to free the block itself.
    // It must be the very pointer that harness::allocate got from malloc.
    void* memory = h.cx->line_memory;
    // Unlike the byte input, the deallocator can still be changed after the header is read: a
    // state error here would stand and jbig_finish would return it instead of jbig_error_memory.
    jbig_set_deallocator(h.cx, nullptr, nullptr);
    EXPECT_EQ(jbig_finish(h.cx), jbig_error_memory);
    std::free(memory);
  }
}

}  // namespace
}  // namespace zot::test
