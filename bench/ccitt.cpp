// CCITT G4 decoding of fax documents, to packed rows and to run-length lines, beside libtiff decoding
// the same strips in the same run: a 10-page A4 letter at 300 dpi and an A3 page at 600 dpi, made by
// tests/fixtures/fax_document.py. Items are pages, bytes are decoded raw bytes.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ccitt/decodemmr.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/managerimpl.h"
#include "support/pipeline.h"

namespace {

struct Page {
  uint32_t width = 0, height = 0, rows_per_strip = 0;
  std::vector<uint32_t> counts;
  std::vector<uint8_t> coded;
};

struct Document {
  std::string path;
  std::vector<Page> pages;
  uint64_t raw_bytes = 0;
};

// Makes the document with the fixture script and reads its strips as stored.
Document make_document(const char* name, uint32_t width, uint32_t height, int pages) {
  Document doc;
  const char* tmp = std::getenv("TMPDIR");
  doc.path = std::string(tmp != nullptr ? tmp : "/tmp") + "/zot_bench_" + name + ".tif";
  std::string command = "/usr/bin/python3 " ZOT_SOURCE_DIR "/tests/fixtures/fax_document.py " + doc.path + " " +
                        std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(pages) + " g4";
  if (std::system(command.c_str()) != 0) return doc;
  TIFF* tif = TIFFOpen(doc.path.c_str(), "r");
  if (tif == nullptr) return doc;
  do {
    Page p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &p.rows_per_strip);
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
      tmsize_t n = TIFFRawStripSize(tif, s);
      size_t at = p.coded.size();
      p.coded.resize(at + static_cast<size_t>(n));
      TIFFReadRawStrip(tif, s, p.coded.data() + at, n);
      p.counts.push_back(static_cast<uint32_t>(n));
    }
    doc.raw_bytes += uint64_t{(p.width + 7) / 8} * p.height;
    doc.pages.push_back(std::move(p));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return doc;
}

const Document& a4_letter() {
  static Document doc = make_document("a4_letter_g4", 2480, 3508, 10);
  return doc;
}

const Document& a3_page() {
  static Document doc = make_document("a3_600dpi_g4", 7016, 9921, 1);
  return doc;
}

// One page through a memory source and the TIFF G4 creator; every line is read and passed over.
template <class Creator>
uint64_t decode_zot(const Page& page) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  zot::test::describe(h, page.width, page.height, 1, 1, zot::ZOT_ColorType::gray_reverse());
  h.encode_type(zot::ZOT_EncodeType::mmr());
  zot::ZOT_Engine* e = zot::test::memory_source(&m, h, page.coded, m.block_size());
  zot::ZOT_Vector<unsigned int> counts(&m);
  counts.assign(page.counts.begin(), page.counts.end());
  zot::ZOT_DecodeMMROption option(&m);
  e = Creator(&m, option).engine(e, counts, page.rows_per_strip);
  uint64_t sum = 0;
  zot::ZOT_SrcBuffer* reader = e != nullptr ? e->src_buffer() : nullptr;
  if (reader != nullptr) {
    uint32_t length = 0;
    while (const uint8_t* line = reader->get(&length)) {
      sum += line[0] + length;
      reader->release_unit();
    }
    reader->release();
  }
  m.finish();
  return sum;
}

template <class Creator>
void Zot(benchmark::State& state, const Document& doc) {
  if (doc.pages.empty()) {
    state.SkipWithError("no document (fixture script or libtiff failed)");
    return;
  }
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const Page& p : doc.pages) sum += decode_zot<Creator>(p);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(doc.pages.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.raw_bytes));
}

// libtiff decoding every strip of every page of the same file into one strip buffer.
void Libtiff(benchmark::State& state, const Document& doc) {
  TIFF* tif = doc.pages.empty() ? nullptr : TIFFOpen(doc.path.c_str(), "r");
  if (tif == nullptr) {
    state.SkipWithError("no document");
    return;
  }
  std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(tif)) * 2);
  for (auto _ : state) {
    for (tdir_t d = 0; d < doc.pages.size(); ++d) {
      TIFFSetDirectory(tif, d);
      if (static_cast<size_t>(TIFFStripSize(tif)) > strip.size()) strip.resize(static_cast<size_t>(TIFFStripSize(tif)));
      for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) TIFFReadEncodedStrip(tif, s, strip.data(), -1);
    }
    benchmark::DoNotOptimize(strip.data());
  }
  TIFFClose(tif);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(doc.pages.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.raw_bytes));
}

void A4LetterG4_ZotRows(benchmark::State& s) { Zot<zot::ZOT_DecodeMMRForTIFF>(s, a4_letter()); }
void A4LetterG4_ZotRuns(benchmark::State& s) { Zot<zot::ZOT_DecodeMMRToQVRLEForTIFF>(s, a4_letter()); }
void A4LetterG4_Libtiff(benchmark::State& s) { Libtiff(s, a4_letter()); }
void A3Page600G4_ZotRows(benchmark::State& s) { Zot<zot::ZOT_DecodeMMRForTIFF>(s, a3_page()); }
void A3Page600G4_ZotRuns(benchmark::State& s) { Zot<zot::ZOT_DecodeMMRToQVRLEForTIFF>(s, a3_page()); }
void A3Page600G4_Libtiff(benchmark::State& s) { Libtiff(s, a3_page()); }

BENCHMARK(A4LetterG4_ZotRows)->Unit(benchmark::kMillisecond);
BENCHMARK(A4LetterG4_ZotRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(A4LetterG4_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(A3Page600G4_ZotRows)->Unit(benchmark::kMillisecond);
BENCHMARK(A3Page600G4_ZotRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(A3Page600G4_Libtiff)->Unit(benchmark::kMillisecond);

}  // namespace
