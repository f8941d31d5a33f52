// LZW and Deflate decoding of an A4 page at 300 dpi in RGB (2480 x 3508, 16 rows per strip, with and
// without the predictor): zot's decoding chains beside libtiff's TIFFReadEncodedStrip on the same
// file in memory, in the same run, and beside zlib's own uncompress for Deflate. Every page is
// checked to be libtiff's; all deliver the rows with the predictor undone (for zot's Deflate chain
// by the 8-bit reconstruction engine, standing in for the reader's later stage). The scanned page
// has a little noise everywhere, so that LZW finds mostly short strings; the same page made clean
// (lzw_clean) gives the long strings of a page drawn by a program.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/flate/decodeflate.h"
#include "core/lzw/decodelzw.h"
#include "core/storage/readstorage.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/io/bytearrayinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "support/bilevel_pattern.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace {

using zot::test::byte_vector;

constexpr uint32_t kWidth = 2480, kHeight = 3508, kRowsPerStrip = 16;

// A scanned-looking page: paper with a little noise, a photograph of smooth colour, and text; or,
// not scanned, the same without the noise.
byte_vector page_rows(bool scanned) {
  const zot::test::bilevel_image text = zot::test::text_like_page(kWidth, kHeight, 77);
  byte_vector rows(size_t{kWidth} * 3 * kHeight);
  uint64_t state = 99;
  auto noise = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return scanned ? static_cast<int>((state >> 59) & 7) - 3 : 0;
  };
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &rows[(size_t{y} * kWidth + x) * 3];
      const bool photo = x > 300 && x < 2100 && y > 400 && y < 1700;
      for (int c = 0; c < 3; ++c) {
        int v;
        if (photo) {
          v = static_cast<int>(128 + 90 * std::sin(x / (60.0 + 25 * c)) * std::cos(y / (80.0 + 10 * c))) + noise();
        } else if (text.pixel(x, y)) {
          v = 25 + noise();
        } else {
          v = 238 - c * 4 + noise();
        }
        p[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return rows;
}

struct coded_page {
  const char* name;
  const char* method;
  byte_vector file;
  std::optional<zot::test::tiff_strip_layout> layout;
  byte_vector expected;  // libtiff's rows
};

// libtiff reading a file held in memory (mapped, so strips are read in place).
struct memory_file {
  const byte_vector* bytes;
  toff_t position = 0;
};

tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<memory_file*>(h);
  const toff_t left = f->bytes->size() - std::min<toff_t>(f->position, f->bytes->size());
  const tsize_t k = static_cast<tsize_t>(std::min<toff_t>(left, static_cast<toff_t>(n)));
  std::memcpy(buf, f->bytes->data() + f->position, static_cast<size_t>(k));
  f->position += k;
  return k;
}
tsize_t mem_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<memory_file*>(h);
  f->position = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->position + off : f->bytes->size() + off;
  return f->position;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<memory_file*>(h)->bytes->size(); }
int mem_map(thandle_t h, tdata_t* base, toff_t* size) {
  auto* f = static_cast<memory_file*>(h);
  *base = const_cast<uint8_t*>(f->bytes->data());
  *size = f->bytes->size();
  return 1;
}
void mem_unmap(thandle_t, tdata_t, toff_t) {}

bool libtiff_decode(const byte_vector& file, byte_vector& page) {
  memory_file f{&file};
  TIFF* tif = TIFFClientOpen("page", "rm", &f, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
  if (tif == nullptr) return false;
  const tstrip_t strips = TIFFNumberOfStrips(tif);
  const tmsize_t strip_size = TIFFStripSize(tif);
  page.resize(size_t{kWidth} * 3 * kHeight);
  bool ok = true;
  for (tstrip_t s = 0; s < strips && ok; ++s) {
    const size_t at = size_t{s} * static_cast<size_t>(strip_size);
    ok = TIFFReadEncodedStrip(tif, s, page.data() + at, static_cast<tmsize_t>(page.size() - at)) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

// Pulls an engine's rows into the page.
bool pull_rows(zot::ZOT_Engine* e, uint8_t* out, size_t capacity, size_t* got) {
  zot::ZOT_SrcBuffer* reader = e != nullptr ? e->src_buffer() : nullptr;
  if (reader == nullptr) return false;
  uint32_t length = 0;
  while (const uint8_t* row = reader->get(&length)) {
    if (*got + length > capacity) break;
    std::memcpy(out + *got, row, length);
    *got += length;
    reader->release_unit();
  }
  reader->release();
  return true;
}

void describe(zot::ZOT_Header& h, uint32_t height, const zot::ZOT_EncodeType* type) {
  h.width(kWidth);
  h.height(height);
  h.bits_per_sample(8);
  h.samples_per_pixel(3);
  h.color_type(zot::ZOT_ColorType::s_rgb());
  h.data_type(zot::ZOT_DataType::u_integer);
  h.encode_type(type);
}

// The reader's LZW route for chunky pages: one stream over all strips, split by their sizes.
bool zot_lzw(const coded_page& p, byte_vector& page) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  describe(h, kHeight, zot::ZOT_EncodeType::raw());
  const uint32_t first = p.layout->offsets.front();
  auto* storage = zot::ZOT_ByteArrayInputStorage::create(&m, p.file.data() + first,
                                                         static_cast<int64_t>(p.file.size() - first));
  zot::ZOT_Vector<uint32_t> sizes(&m);
  sizes.assign(p.layout->counts.begin(), p.layout->counts.end());
  const bool predictor = p.layout->page.predictor == 2;
  zot::ZOT_DecodeLZWEngine* e = nullptr;
  {
    const zot::ZOT_DecodeLZWOption option(&m, 8, true, 0, predictor, kRowsPerStrip, &sizes);
    zot::ZOT_DstBufferProxy* proxy = m.create_dst_buffer_proxy();
    e = zot::create<zot::ZOT_DecodeLZWEngine>(&m, storage, &h, proxy, &option);
    storage->release();
    zot::ZOT_EngineCreator creator(&m);
    creator.connect_engine(e, nullptr, proxy);
  }
  zot::ZOT_Engine* last = e;
  if (predictor) {
    zot::ZOT_RecoverHorizontalDifference8 recover(&m);
    last = recover.engine(last);
  }
  size_t got = 0;
  const bool ok = pull_rows(last, page.data(), page.size(), &got);
  return m.finish() && ok && got == page.size();
}

// The reader's Deflate route: a storage read engine per strip, then the decoder.
bool zot_flate(const coded_page& p, byte_vector& page, bool undo_predictor) {
  zot::ZOT_DefaultManager m;
  size_t got = 0;
  bool ok = true;
  for (size_t s = 0; s < p.layout->offsets.size() && ok; ++s) {
    const uint32_t rows = std::min(kRowsPerStrip, kHeight - static_cast<uint32_t>(s) * kRowsPerStrip);
    zot::ZOT_Header h(&m);
    describe(h, rows, zot::ZOT_EncodeType::flate());
    auto* storage = zot::ZOT_ByteArrayInputStorage::create(&m, p.file.data() + p.layout->offsets[s], p.layout->counts[s]);
    zot::ZOT_ReadStorage read(&m);
    zot::ZOT_Engine* e = read.engine(storage, &h, 0, 0, 1);
    storage->release();
    zot::ZOT_DecodeFlate flate(&m);
    e = flate.engine(e);
    if (undo_predictor) {
      zot::ZOT_RecoverHorizontalDifference8 recover(&m);
      e = recover.engine(e);
    }
    ok = pull_rows(e, page.data(), page.size(), &got);
  }
  return m.finish() && ok && got == page.size();
}

struct fixture {
  zot::test::temp_dir dir;
  std::vector<coded_page> pages;
  bool ready = false;

  fixture() {
    if (!zot::test::tool_available("tiffcp")) return;
    zot::test::tiff_page_spec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.samples = 3;
    spec.photometric = 2;
    spec.rows_per_strip = kRowsPerStrip;
    const byte_vector scanned = zot::test::write_tiff_page(spec, zot::test::cut_into_strips(spec, page_rows(true)));
    const byte_vector clean = zot::test::write_tiff_page(spec, zot::test::cut_into_strips(spec, page_rows(false)));
    pages = {{"lzw", "lzw", {}, {}, {}},
             {"lzw_predictor", "lzw:2", {}, {}, {}},
             {"deflate", "zip", {}, {}, {}},
             {"deflate_predictor", "zip:2", {}, {}, {}},
             {"lzw_clean", "lzw", {}, {}, {}}};
    for (coded_page& p : pages) {
      const bool is_clean = &p == &pages.back();
      const auto f = zot::test::make_tiffcp_fixture(dir.path(), is_clean ? clean : scanned, {"-c", p.method});
      if (!f) return;
      p.file = f->coded;
      p.layout = f->layout;
      if (!libtiff_decode(p.file, p.expected)) return;
    }
    ready = true;
  }
};

const fixture* inputs(benchmark::State& state) {
  static fixture f;
  if (!f.ready) state.SkipWithError("tiffcp not available or failed");
  return f.ready ? &f : nullptr;
}

void report(benchmark::State& state, const coded_page& p) {
  state.SetLabel(p.name);
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.expected.size()));
  state.counters["coded_MB"] = static_cast<double>(p.file.size()) / 1e6;
}

void BM_zot(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (f == nullptr) return;
  const coded_page& p = f->pages[static_cast<size_t>(state.range(0))];
  const bool lzw = p.method[0] == 'l';
  const bool predictor = p.layout->page.predictor == 2;
  byte_vector page(p.expected.size());
  for (auto _ : state) {
    if (!(lzw ? zot_lzw(p, page) : zot_flate(p, page, predictor))) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(page.data());
  }
  if (page != p.expected) state.SkipWithError("zot's page differs from libtiff's");
  report(state, p);
}

// zlib's own inflate of every strip into the page (libtiff may use libdeflate instead): the floor
// under zot's Deflate chain, which calls zlib.
void BM_zlib_uncompress(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (f == nullptr) return;
  const coded_page& p = f->pages[static_cast<size_t>(state.range(0))];
  byte_vector page(p.expected.size());
  for (auto _ : state) {
    size_t at = 0;
    for (size_t s = 0; s < p.layout->offsets.size(); ++s) {
      uLongf size = static_cast<uLongf>(page.size() - at);
      if (uncompress(page.data() + at, &size, p.file.data() + p.layout->offsets[s], p.layout->counts[s]) != Z_OK) {
        state.SkipWithError("zlib failed");
        return;
      }
      at += size;
    }
    benchmark::DoNotOptimize(page.data());
  }
  report(state, p);
}

void BM_libtiff(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (f == nullptr) return;
  const coded_page& p = f->pages[static_cast<size_t>(state.range(0))];
  byte_vector page;
  for (auto _ : state) {
    if (!libtiff_decode(p.file, page)) {
      state.SkipWithError("libtiff failed");
      return;
    }
    benchmark::DoNotOptimize(page.data());
  }
  report(state, p);
}

BENCHMARK(BM_zot)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libtiff)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib_uncompress)->DenseRange(2, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
