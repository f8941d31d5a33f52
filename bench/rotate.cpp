// A bilevel A4 page at 600 dpi (4960 x 7016, text-like) turned by 90 degrees: the raw and the
// run-length rotation in process, beside ImageMagick `-rotate 90` and libvips `rot d90` on the same
// page as a PBM file. The peers run as processes; the same command without the turn measures their
// start and file reading, so the turn's own cost is the difference.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/rotate/rotate90.h"
#include "framework/manager/managerimpl.h"
#include "support/bilevel_pattern.h"
#include "support/file_bytes.h"
#include "support/pipeline.h"
#include "support/raster.h"
#include "support/runlength.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace {

constexpr uint32_t kWidth = 4960, kHeight = 7016;

struct Fixture {
  zot::test::temp_dir dir;
  zot::test::bilevel_image page = zot::test::text_like_page(kWidth, kHeight, 600);
  std::vector<uint8_t> runs;  // the page as run-length lines
  std::string pbm = dir.file("page.pbm");

  Fixture() {
    zot::test::Raster r(kWidth, kHeight, 1, 1);
    r.bytes = page.bits;
    runs = zot::test::run_bytes(zot::test::runs_of(r));
    zot::test::write_pbm(pbm, page);
    // ImageMagick's system policy caps its memory at 256 MiB, which sends this page's pixel cache to
    // disk (minutes instead of a second); a policy of our own lets it work in memory like the others.
    std::string policy =
        "<policymap><policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>"
        "<policy domain=\"resource\" name=\"map\" value=\"4GiB\"/></policymap>\n";
    zot::test::write_file_bytes(dir.file("policy.xml"), std::vector<uint8_t>(policy.begin(), policy.end()));
    setenv("MAGICK_CONFIGURE_PATH", dir.path().c_str(), 1);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The turned page: packed lines from the raw source, run-length lines from the run-length one.
std::vector<uint8_t> rotate_with_zot(bool run_length) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  zot::test::describe(h, kWidth, kHeight, 1, 1, zot::ZOT_ColorType::gray());
  zot::ZOT_Engine* source = nullptr;
  if (run_length) {
    h.encode_type(zot::ZOT_EncodeType::qv_rle());
    source = zot::test::memory_source(&m, h, fixture().runs, 4096);
  } else {
    source = zot::test::raster_source(&m, h, fixture().page.bits);
  }
  zot::ZOT_Engine* e = zot::ZOT_Rotate90(&m).engine(source, 90);
  std::vector<uint8_t> out;
  out.reserve(run_length ? fixture().runs.size() : fixture().page.bits.size());
  if (e != nullptr) zot::test::pull(e, &out);
  m.finish();
  return out;
}

void ZotRaw(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rotate_with_zot(false).size());
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(ZotRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

void ZotRunLength(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rotate_with_zot(true).size());
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(ZotRunLength)->Unit(benchmark::kMillisecond)->UseRealTime();

void run(benchmark::State& state, std::vector<std::string> command) {
  fixture();
  for (auto _ : state) {
    if (zot::test::run_tool(command) != 0) {
      state.SkipWithError(("failed: " + command[0]).c_str());
      break;
    }
  }
}

// ImageMagick reads the page and writes nothing, vips writes its own uncompressed format, so that
// output encoding does not hide the turn.
void ImageMagickRotate90(benchmark::State& state) {
  run(state, {"/usr/bin/convert", fixture().pbm, "-rotate", "90", "null:"});
}
BENCHMARK(ImageMagickRotate90)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
void ImageMagickReadOnly(benchmark::State& state) {
  run(state, {"/usr/bin/convert", fixture().pbm, "null:"});
}
BENCHMARK(ImageMagickReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
void VipsRot90(benchmark::State& state) {
  run(state, {"vips", "rot", fixture().pbm, fixture().dir.file("out.v"), "d90"});
}
BENCHMARK(VipsRot90)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
void VipsReadOnly(benchmark::State& state) {
  run(state, {"vips", "copy", fixture().pbm, fixture().dir.file("out.v")});
}
BENCHMARK(VipsReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Both results must be the pixels vips gives for the same page (counters 1 when they are).
void AgreementWithVips(benchmark::State& state) {
  const std::string turned = fixture().dir.file("vips.pbm");
  std::optional<zot::test::bilevel_image> vips;
  if (zot::test::run_tool({"vips", "rot", fixture().pbm, turned, "d90"}) == 0)
    vips = zot::test::read_pbm(turned);
  std::vector<uint8_t> raw = rotate_with_zot(false);
  std::vector<zot::test::Runs> lines;
  zot::test::Raster painted;
  bool runs_ok =
      zot::test::parse_runs(rotate_with_zot(true), &lines) && zot::test::raster_of(lines, kHeight, &painted);
  for (auto _ : state) benchmark::DoNotOptimize(raw.data());
  state.counters["raw_equals_vips"] = vips && raw == vips->bits;
  state.counters["runs_equal_vips"] = vips && runs_ok && painted.bytes == vips->bits;
  double black = 0;
  for (uint8_t b : fixture().page.bits) black += __builtin_popcount(b);
  state.counters["black_percent"] = 100.0 * black / (double(kWidth) * kHeight);
  state.counters["run_bytes"] = static_cast<double>(fixture().runs.size());
}
BENCHMARK(AgreementWithVips)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
