// CCITT G4 decoding of fax documents, to packed rows and to run-length lines, beside libtiff decoding
// the same strips in the same run: a 10-page A4 letter at 300 dpi and an A3 page at 600 dpi, made by
// tests/fixtures/fax_document.py. Both read the file: libtiff through its own I/O, the library through
// a file storage with the window and buffer the TIFF reader puts over a strip and a storage read
// engine. Items are pages, bytes are decoded raw bytes.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ccitt/decodemmr.h"
#include "core/storage/readstorage.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/io/fileinputstorage.h"
#include "framework/io/mutexinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "support/pipeline.h"
#include "support/stripchain.h"

namespace {

struct Page {
  uint32_t width = 0, height = 0, rows_per_strip = 0;
  uint64_t offset = 0;  // of the page's one strip
  std::vector<uint32_t> counts;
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
  std::string command = "/usr/bin/python3 " ZOT_SOURCE_DIR "/tests/fixtures/fax_document.py " + doc.path +
                        " " + std::to_string(width) + " " + std::to_string(height) + " " +
                        std::to_string(pages) + " g4";
  if (std::system(command.c_str()) != 0) return doc;
  TIFF* tif = TIFFOpen(doc.path.c_str(), "r");
  if (tif == nullptr) return doc;
  do {
    Page p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &p.rows_per_strip);
    // The fixture writes one strip per page.
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (TIFFNumberOfStrips(tif) != 1 || !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts)) {
      doc.pages.clear();
      break;
    }
    p.offset = offsets[0];
    p.counts.push_back(static_cast<uint32_t>(counts[0]));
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

// One page from the file through the strip's storage chain, a storage read engine and the TIFF G4
// creator; every line is read and passed over.
template <class Creator>
uint64_t decode_zot(const std::string& path, const Page& page) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  zot::test::describe(h, page.width, page.height, 1, 1, zot::ZOT_ColorType::gray_reverse());
  h.encode_type(zot::ZOT_EncodeType::mmr());
  zot::ZOT_InputStorage* file = zot::ZOT_FileInputStorage::create(&m, path.c_str());
  zot::ZOT_InputStorage* shared = file != nullptr ? zot::ZOT_MutexInputStorage::create(&m, file) : nullptr;
  if (file != nullptr) file->release();
  zot::ZOT_InputStorage* strip = shared != nullptr
                                     ? zot::test::strip_storage(&m, shared, static_cast<int64_t>(page.offset),
                                                                page.counts[0], false, m.block_size())
                                     : nullptr;
  if (shared != nullptr) shared->release();
  zot::ZOT_Engine* e = strip != nullptr ? zot::ZOT_ReadStorage(&m).engine(strip, &h, 0, 0, 1) : nullptr;
  if (strip != nullptr) strip->release();
  zot::ZOT_Vector<unsigned int> counts(&m);
  counts.assign(page.counts.begin(), page.counts.end());
  zot::ZOT_DecodeMMROption option(&m);
  e = e != nullptr ? Creator(&m, option).engine(e, counts, page.rows_per_strip) : nullptr;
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

// The rows of the document's first page from both decoders are the same.
bool same_as_libtiff(const Document& doc) {
  TIFF* tif = TIFFOpen(doc.path.c_str(), "r");
  if (tif == nullptr) return false;
  std::vector<uint8_t> theirs(static_cast<size_t>(TIFFStripSize(tif)));
  TIFFReadEncodedStrip(tif, 0, theirs.data(), -1);
  TIFFClose(tif);
  const Page& page = doc.pages[0];
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  zot::test::describe(h, page.width, page.height, 1, 1, zot::ZOT_ColorType::gray_reverse());
  h.encode_type(zot::ZOT_EncodeType::mmr());
  std::vector<uint8_t> coded(page.counts[0]);
  FILE* f = std::fopen(doc.path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fseek(f, static_cast<long>(page.offset), SEEK_SET);
  const bool read = std::fread(coded.data(), 1, coded.size(), f) == coded.size();
  std::fclose(f);
  zot::ZOT_Engine* e = zot::ZOT_DecodeMMR(&m).engine(zot::test::memory_source(&m, h, coded, m.block_size()));
  std::vector<uint8_t> ours;
  const bool pulled = e != nullptr && zot::test::pull(e, &ours);
  m.finish();
  return read && pulled && ours == theirs;
}

template <class Creator>
void Zot(benchmark::State& state, const Document& doc) {
  if (doc.pages.empty()) {
    state.SkipWithError("no document (fixture script or libtiff failed)");
    return;
  }
  static const bool same = same_as_libtiff(doc);
  if (!same) {
    state.SkipWithError("the decoders disagree on the first page");
    return;
  }
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const Page& p : doc.pages) sum += decode_zot<Creator>(doc.path, p);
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
      if (static_cast<size_t>(TIFFStripSize(tif)) > strip.size())
        strip.resize(static_cast<size_t>(TIFFStripSize(tif)));
      for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) TIFFReadEncodedStrip(tif, s, strip.data(), -1);
    }
    benchmark::DoNotOptimize(strip.data());
  }
  TIFFClose(tif);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(doc.pages.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.raw_bytes));
}

void A4LetterG4_ZotRows(benchmark::State& s) {
  Zot<zot::ZOT_DecodeMMRForTIFF>(s, a4_letter());
}
void A4LetterG4_ZotRuns(benchmark::State& s) {
  Zot<zot::ZOT_DecodeMMRToQVRLEForTIFF>(s, a4_letter());
}
void A4LetterG4_Libtiff(benchmark::State& s) {
  Libtiff(s, a4_letter());
}
void A3Page600G4_ZotRows(benchmark::State& s) {
  Zot<zot::ZOT_DecodeMMRForTIFF>(s, a3_page());
}
void A3Page600G4_ZotRuns(benchmark::State& s) {
  Zot<zot::ZOT_DecodeMMRToQVRLEForTIFF>(s, a3_page());
}
void A3Page600G4_Libtiff(benchmark::State& s) {
  Libtiff(s, a3_page());
}

BENCHMARK(A4LetterG4_ZotRows)->Unit(benchmark::kMillisecond);
BENCHMARK(A4LetterG4_ZotRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(A4LetterG4_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(A3Page600G4_ZotRows)->Unit(benchmark::kMillisecond);
BENCHMARK(A3Page600G4_ZotRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(A3Page600G4_Libtiff)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
