// JBIG decoding of an A4 page at 300 dpi (2480 x 3508: text-like, and noisy), zot's decoder (alone
// and through the pipeline's decoding engine) beside jbigkit's jbgtopbm on the same stream in the
// same run. jbgtopbm runs as a process; its start-up cost is measured on a one-pixel stream and
// reported, so that the ratio can be read with and without it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/storage/readstorage.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/io/bytearrayinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "qvextension/jbig/decodejbig.h"
#include "qvextension/jbig/jbig_decoder.h"
#include "support/bilevel_pattern.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace {

using zot::test::bilevel_image;

struct page_stream {
  std::string name;
  std::vector<std::string> encoder_args;
  std::string path;
  std::vector<uint8_t> bytes;
};

struct fixture {
  zot::test::temp_dir dir;
  std::vector<page_stream> streams;
  std::string tiny_path;
  bool ready = false;

  fixture() {
    if (!zot::test::tool_available("pbmtojbg") || !zot::test::tool_available("jbgtopbm")) return;
    const bilevel_image text = zot::test::text_like_page(2480, 3508, 2024);
    const bilevel_image noise = zot::test::random_noise(2480, 3508, 0.1, 2025);
    // T.85 fax profile (L0 128, TPBON, adaptive template up to 127), the two-line template, and a
    // noisy page where nearly every pixel goes through the arithmetic decoder.
    streams = {{"text_t85_profile", {"-f"}, "", {}},
               {"text_two_line_tpbon", {"-q", "-p", "72", "-s", "128"}, "", {}},
               {"noise_10_percent_t85_profile", {"-f"}, "", {}}};
    for (size_t i = 0; i < streams.size(); ++i) {
      page_stream& s = streams[i];
      const std::string pbm = dir.file(s.name + ".pbm");
      zot::test::write_pbm(pbm, i < 2 ? text : noise);
      s.path = dir.file(s.name + ".jbg");
      std::vector<std::string> command{"pbmtojbg"};
      command.insert(command.end(), s.encoder_args.begin(), s.encoder_args.end());
      command.insert(command.end(), {pbm, s.path});
      if (zot::test::run_tool(command) != 0) return;
      s.bytes = *zot::test::read_file_bytes(s.path);
    }
    tiny_path = dir.file("tiny.jbg");
    zot::test::write_pbm(dir.file("tiny.pbm"), bilevel_image(1, 1));
    if (zot::test::run_tool({"pbmtojbg", "-f", dir.file("tiny.pbm"), tiny_path}) != 0) return;
    ready = true;
  }
};

// The inputs, or null (and the benchmark marked skipped) when jbigkit's tools are missing.
const fixture* inputs(benchmark::State& state) {
  static fixture f;
  if (!f.ready) state.SkipWithError("pbmtojbg/jbgtopbm not available");
  return f.ready ? &f : nullptr;
}

struct memory_input {
  const std::vector<uint8_t>* data;
  size_t pos;
};

uint8_t next_byte(zot::jbig_decoder_context* context, void* user) {
  auto* in = static_cast<memory_input*>(user);
  if (in->pos >= in->data->size()) {
    zot::jbig_set_error(context, zot::jbig_error_input_ended);
    return 0;
  }
  return (*in->data)[in->pos++];
}

void* allocate(void*, size_t size) {
  return std::malloc(size);
}
void release(void*, void* memory, size_t) {
  std::free(memory);
}

// Decodes the whole page into rows, as the decoding engine does for a one-plane page.
bool decode_page(const std::vector<uint8_t>& stream, zot::jbig_decoder_context* cx,
                 std::vector<uint8_t>& page) {
  memory_input in{&stream, 0};
  zot::jbig_decoder_init(cx, zot::jbig_plane_mode_multi, zot::jbig_decoder_version,
                         zot::jbig_decoder_revision, sizeof *cx);
  zot::jbig_set_byte_input(cx, next_byte, &in);
  zot::jbig_set_allocator(cx, allocate, nullptr);
  zot::jbig_set_deallocator(cx, release, nullptr);
  int32_t error = zot::jbig_read_header(cx);
  if (error == zot::jbig_ok) error = zot::jbig_start(cx);
  const size_t row = (size_t{cx->xd} + 7) / 8;
  page.resize(row * cx->yd);
  for (uint32_t y = 0; error == zot::jbig_ok && y < cx->yd; ++y)
    error = zot::jbig_decode_line(cx, page.data() + y * row);
  zot::jbig_finish(cx);
  return error == zot::jbig_ok;
}

double run_jbgtopbm_seconds(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  if (zot::test::run_tool({"jbgtopbm", path, "/dev/null"}) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_zot_jbig_decode(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (!f) return;
  const page_stream& s = f->streams[static_cast<size_t>(state.range(0))];
  state.SetLabel(s.name);
  auto cx = std::make_unique<zot::jbig_decoder_context>();
  std::vector<uint8_t> page;
  for (auto _ : state) {
    std::memset(cx.get(), 0, sizeof *cx);
    if (!decode_page(s.bytes, cx.get(), page)) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(page.data());
  }
  state.SetItemsProcessed(state.iterations() * 2480 * 3508);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.bytes.size()));
  state.counters["stream_bytes"] = static_cast<double>(s.bytes.size());
}

// The same page through the pipeline as the TIFF-FX reader builds it: a storage read engine over the
// stream, the JBIG decoding engine, one row per execute into the page.
bool decode_page_through_engine(const std::vector<uint8_t>& stream, std::vector<uint8_t>& page) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  h.width(2480);
  h.height(3508);
  h.bits_per_sample(1);
  h.samples_per_pixel(1);
  h.color_type(zot::ZOT_ColorType::gray_reverse());
  h.encode_type(zot::ZOT_EncodeType::jbig());
  auto* storage = zot::ZOT_ByteArrayInputStorage::create(&m, stream.data(), static_cast<int64_t>(stream.size()));
  zot::ZOT_ReadStorage read(&m);
  zot::ZOT_Engine* e = read.engine(storage, &h, 0, 0, 1);
  storage->release();
  zot::ZOT_DecodeJBIG jbig(&m);
  e = jbig.engine(e);
  zot::ZOT_SrcBuffer* reader = e != nullptr ? e->src_buffer() : nullptr;
  if (reader == nullptr) return false;
  page.resize(size_t{310} * 3508);
  size_t at = 0;
  while (const uint8_t* row = reader->get()) {
    if (at + 310 > page.size()) break;
    std::memcpy(page.data() + at, row, 310);
    at += 310;
    reader->release_unit();
  }
  reader->release();
  return m.finish() && at == page.size();
}

void BM_zot_jbig_engine(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (!f) return;
  const page_stream& s = f->streams[static_cast<size_t>(state.range(0))];
  state.SetLabel(s.name);
  std::vector<uint8_t> page, direct;
  auto cx = std::make_unique<zot::jbig_decoder_context>();
  decode_page(s.bytes, cx.get(), direct);
  for (auto _ : state) {
    if (!decode_page_through_engine(s.bytes, page)) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(page.data());
  }
  if (page != direct) state.SkipWithError("the engine's page differs from the decoder's");
  state.SetItemsProcessed(state.iterations() * 2480 * 3508);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.bytes.size()));
}

void BM_jbgtopbm_process(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (!f) return;
  const page_stream& s = f->streams[static_cast<size_t>(state.range(0))];
  state.SetLabel(s.name);
  for (auto _ : state) {
    const double seconds = run_jbgtopbm_seconds(s.path);
    if (seconds < 0) {
      state.SkipWithError("jbgtopbm failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * 2480 * 3508);
}

// The fixed cost of starting jbgtopbm and writing a 1 x 1 PBM.
void BM_jbgtopbm_process_start(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (!f) return;
  for (auto _ : state) state.SetIterationTime(run_jbgtopbm_seconds(f->tiny_path));
}

BENCHMARK(BM_zot_jbig_decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zot_jbig_engine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jbgtopbm_process)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jbgtopbm_process_start)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
