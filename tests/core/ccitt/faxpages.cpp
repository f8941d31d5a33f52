// Running the fax page script, reading its manifest and the strips, and decoding pages through the
// CCITT creators.
#include "faxpages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/ccitt/decodemh.h"
#include "core/ccitt/decodemmr.h"
#include "core/ccitt/decodemr.h"
#include "core/storage/readstorage.h"
#include "framework/io/bitreverse.h"
#include "framework/io/fileinputstorage.h"
#include "framework/io/memoryoutputstorage.h"
#include "framework/io/mutexinputstorage.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/stripchain.h"

namespace zot::test {
namespace {

// Turns the manifest written by a Python script into page descriptions and decodes their stored
// strips with the CCITT decoders. The page list is loaded once and shared, while coded bytes and
// reference rows are read from disk whenever asked for. A decode chains a source, bit reversal for
// fill order 2 and a decoder; collect then pulls the chain and paints run output, so both output
// kinds end as packed rows. One path feeds all strips as a single stream with their sizes, the
// other builds a chain per strip and appends to one result. Both finish the manager before
// checking for memory still outstanding.
std::vector<uint8_t> read_range(const std::string& path, uint64_t offset, uint64_t count) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // tellg gives -1 when the file did not open; clamping it to 0 makes a missing file an empty
  // result.
  const uint64_t size = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  // The length is cut at the end of the file: offset 90 and count 50 in a 100-byte file give 10
  // bytes, an offset at or past the end gives none.
  std::vector<uint8_t> bytes(offset < size ? std::min(count, size - offset) : 0);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// "12,5" gives {12, 5} and empty text an empty vector. An item that is not a number makes
// std::stoull throw.
template <class T>
std::vector<T> split_numbers(const std::string& text) {
  std::vector<T> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(static_cast<T>(std::stoull(item)));
  return out;
}

std::vector<FaxPage> load_pages() {
  const char* tmp = std::getenv("ZOT_TEST_TMP");
  std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/ccitt_pages";
  std::string command =
      "/usr/bin/python3 " ZOT_FIXTURE_SCRIPTS "/ccitt_pages.py '" + dir + "' " ZOT_CORPUS_DIR;
  std::vector<FaxPage> pages;
  // A failed script is reported here once and leaves the list empty, so tests that loop over pages
  // must also check that there were some.
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "fixture script failed: " << command;
    return pages;
  }
  std::ifstream manifest(dir + "/manifest.txt");
  std::string line;
  while (std::getline(manifest, line)) {
    std::stringstream in(line);
    FaxPage p;
    // Columns are split at whitespace and taken in a fixed order that the script must keep, so no
    // field may be empty or contain a space. page_index is read only to step past its column.
    std::string page_index, offsets, counts;
    in >> p.name >> p.path >> page_index >> p.width >> p.height >> p.rows_per_strip >> p.compression >>
        p.t4_options >> p.fill_order >> p.photometric >> offsets >> counts >> p.oracle_path;
    p.offsets = split_numbers<uint64_t>(offsets);
    p.counts = split_numbers<uint32_t>(counts);
    pages.push_back(p);
  }
  return pages;
}

}  // namespace

std::vector<uint8_t> FaxPage::strip(size_t i) const {
  return read_range(path, offsets[i], counts[i]);
}

// Bit i moves to bit 7 - i, so 0x16 becomes 0x68; reversing twice gives the original bytes back.
std::vector<uint8_t> reversed(std::vector<uint8_t> bytes) {
  for (uint8_t& b : bytes) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    b = r;
  }
  return bytes;
}

// Strips are joined without padding, so the counts alone tell a decoder where each one begins.
std::vector<uint8_t> FaxPage::coded() const {
  std::vector<uint8_t> all;
  for (size_t i = 0; i < offsets.size(); ++i) {
    std::vector<uint8_t> s = strip(i);
    all.insert(all.end(), s.begin(), s.end());
  }
  return all;
}

// The 4 GiB count is only a ceiling that read_range cuts to the file's size.
std::vector<uint8_t> FaxPage::oracle() const {
  return read_range(oracle_path, 0, uint64_t{1} << 32);
}

// Bit 0 of T4Options matters for Compression 3 only: options 5 there select MR, options 4 select
// MH. Compression 2 falls through to MH as well.
const ZOT_EncodeType* FaxPage::scheme() const {
  if (compression == 4) return ZOT_EncodeType::mmr();
  if (compression == 3 && (t4_options & 1) != 0) return ZOT_EncodeType::mr();
  return ZOT_EncodeType::mh();
}

const std::vector<FaxPage>& fax_pages() {
  // A function-local static runs the script at most once per process and keeps the pages in place,
  // so pointers from fax_page stay valid.
  static const std::vector<FaxPage> pages = load_pages();
  return pages;
}

const FaxPage* fax_page(const std::string& name) {
  for (const FaxPage& p : fax_pages()) {
    if (p.name == name) return &p;
  }
  ADD_FAILURE() << "no fax page " << name;
  return nullptr;
}

// Photometric 0 is TIFF's WhiteIsZero, hence the reversed gray.
void page_header(ZOT_Header& header, const FaxPage& page, uint32_t height) {
  describe(header, page.width, height, 1, 1,
           page.photometric == 0 ? ZOT_ColorType::gray_reverse() : ZOT_ColorType::gray());
  header.encode_type(page.scheme());
}

ZOT_Engine* coded_source(ZOT_Manager* m, const FaxPage& page, const std::vector<uint8_t>& stored,
                         uint32_t height) {
  // The size is raised to at least 1 so that a page without coded bytes still asks for a non-empty
  // storage.
  ZOT_MemoryOutputStorage* writer =
      ZOT_MemoryOutputStorage::create(m, std::max<int64_t>(1, int64_t(stored.size())));
  if (writer == nullptr) return nullptr;
  writer->write(stored.data(), static_cast<int64_t>(stored.size()));
  ZOT_InputStorage* input = writer->create_input();
  writer->release();
  if (input == nullptr) return nullptr;
  ZOT_Header h(m);
  page_header(h, page, height);
  ZOT_Engine* e = ZOT_ReadStorage(m).engine(input, &h, 0, 0, 1);
  // The local reference is dropped whether or not an engine was built; keeping it would show up as
  // outstanding memory in the decode functions.
  input->release();
  if (e != nullptr && page.fill_order == 2) e = ZOT_BitReverse(m).engine(e);
  return e;
}

// Unlike coded_source this ignores fill_order, so a caller with a fill order 2 page passes the
// bytes through reversed first.
ZOT_Engine* unit_source(ZOT_Manager* m, const FaxPage& page, const std::vector<uint8_t>& coded, uint32_t unit,
                        uint32_t height) {
  ZOT_Header h(m);
  page_header(h, page, height);
  return memory_source(m, h, coded, unit);
}

ZOT_Engine* tiff_decoder(ZOT_Manager* m, ZOT_Engine* source, const FaxPage& page, Output output,
                         const std::vector<uint32_t>& strip_sizes, uint32_t rows_per_strip) {
  ZOT_Vector<unsigned int> sizes(m);
  sizes.assign(strip_sizes.begin(), strip_sizes.end());
  const bool runs = output == Output::kRuns;
  const bool aligned = (page.t4_options & 4) != 0;
  // Schemes are compared by address, which relies on ZOT_EncodeType returning the same object at
  // each call.
  if (page.scheme() == ZOT_EncodeType::mmr()) {
    ZOT_DecodeMMROption option(m, true, false);
    if (runs) return ZOT_DecodeMMRToQVRLEForTIFF(m, option).engine(source, sizes, rows_per_strip);
    return ZOT_DecodeMMRForTIFF(m, option).engine(source, sizes, rows_per_strip);
  }
  if (page.scheme() == ZOT_EncodeType::mr()) {
    ZOT_DecodeMROption option(m, true, aligned, 4);
    if (runs) return ZOT_DecodeMRToQVRLEForTIFF(m, option).engine(source, sizes, rows_per_strip);
    return ZOT_DecodeMRForTIFF(m, option).engine(source, sizes, rows_per_strip);
  }
  ZOT_DecodeMHOption option(m);
  // Compression 2 has neither EOL codes nor an RTC and starts each row on a byte boundary.
  // Compression 3 expects both codes and is aligned only when bit 2 of T4Options is set.
  const bool rle = page.compression == 2;
  option.rtc(!rle);
  option.byte_aligned(rle || aligned);
  option.eol(!rle);
  if (runs) return ZOT_DecodeMHToQVRLEForTIFF(m, option).engine(source, sizes, rows_per_strip);
  return ZOT_DecodeMHForTIFF(m, option).engine(source, sizes, rows_per_strip);
}

// The input is pairs of native 32-bit numbers, the first and last black pixel of a run, both
// inclusive; a pair of all ones ends a line. The rows get their full size before any check, so a
// rejected stream still leaves a buffer of the expected length.
bool paint_runs(const std::vector<uint8_t>& runs, uint32_t width, uint32_t height,
                std::vector<uint8_t>* rows) {
  const uint32_t row_bytes = (width + 7) / 8;
  rows->assign(size_t{row_bytes} * height, 0);
  if (runs.size() % 8 != 0) return false;
  const size_t pairs = runs.size() / 8;
  uint32_t y = 0;
  // Starting at -2 lets a line's first run begin at pixel 0. After a run ending at 5, a start of 6
  // is refused because the runs touch, and 7 is accepted.
  int64_t last_end = -2;
  for (size_t i = 0; i < pairs; ++i) {
    uint32_t start, end;
    std::memcpy(&start, runs.data() + 8 * i, 4);
    std::memcpy(&end, runs.data() + 8 * i + 4, 4);
    if (start == 0xFFFFFFFFu) {
      if (end != 0xFFFFFFFFu) return false;
      ++y;
      last_end = -2;
      continue;
    }
    // Runs ascend inside the width with at least one white pixel between them.
    if (y >= height || start > end || end >= width || int64_t{start} <= last_end + 1) return false;
    last_end = end;
    for (uint32_t x = start; x <= end; ++x)
      (*rows)[size_t{y} * row_bytes + x / 8] |= uint8_t(0x80u >> (x % 8));
  }
  // Too few line ends leave y short of the height and surplus ones carry it past, so both fail
  // here.
  return y == height;
}

namespace {

// Pulls the decoder's output into rows (painting run-length lines) and records the status.
void collect(ZOT_Manager* m, ZOT_Engine* e, const FaxPage& page, Output output, uint32_t height, Decoded* d) {
  std::vector<uint8_t> out;
  if (e != nullptr) pull(e, &out);
  // The first error is kept, so later strips cannot overwrite it.
  if (d->status == 0) d->status = m->status().code().value();
  if (output == Output::kRuns) {
    std::vector<uint8_t> rows;
    // paint_runs stands left of && so that it runs even after an earlier strip was malformed; the
    // other way round, this strip's rows would be missing.
    d->well_formed = paint_runs(out, page.width, height, &rows) && d->well_formed;
    out = std::move(rows);
  }
  d->rows.insert(d->rows.end(), out.begin(), out.end());
}

}  // namespace

Decoded decode_combined(const FaxPage& page, Output output) {
  Decoded d;
  CountingManager m;
  ZOT_Engine* e = coded_source(&m, page, page.coded(), page.height);
  e = e != nullptr ? tiff_decoder(&m, e, page, output, page.counts, page.rows_per_strip) : nullptr;
  collect(&m, e, page, output, page.height, &d);
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
  return d;
}

Decoded decode_per_strip(const FaxPage& page, Output output) {
  Decoded d;
  CountingManager m;
  ZOT_InputStorage* file = ZOT_FileInputStorage::create(&m, page.path.c_str());
  ZOT_InputStorage* shared = file != nullptr ? ZOT_MutexInputStorage::create(&m, file) : nullptr;
  if (file != nullptr) file->release();
  uint32_t left = page.height;
  for (size_t i = 0; shared != nullptr && i < page.offsets.size() && left != 0; ++i) {
    // The last strip may be shorter: 100 rows at 30 per strip give 30, 30, 30 and 10.
    const uint32_t rows = std::min(left, page.rows_per_strip);
    left -= rows;
    ZOT_InputStorage* strip = strip_storage(&m, shared, static_cast<int64_t>(page.offsets[i]), page.counts[i],
                                            page.fill_order == 2, 1024);
    ZOT_Header h(&m);
    page_header(h, page, rows);
    ZOT_Engine* e = strip != nullptr ? ZOT_ReadStorage(&m).engine(strip, &h, 0, 0, 1) : nullptr;
    if (strip != nullptr) strip->release();
    // Empty sizes and 0 rows per strip tell the decoder that its source is one undivided stream.
    e = e != nullptr ? tiff_decoder(&m, e, page, output, {}, 0) : nullptr;
    collect(&m, e, page, output, rows, &d);
  }
  if (shared != nullptr) shared->release();
  // When the file could not be opened the loop never runs, and this is the only place that picks
  // up the error.
  if (d.status == 0) d.status = m.status().code().value();
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
  return d;
}

std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             uint32_t row_bytes) {
  if (a == b) return "";
  // Only the common length is compared byte by byte; if that agrees, the sizes must differ and are
  // reported instead. With 4 bytes per row, index 9 is row 2, byte 1.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      std::ostringstream s;
      s << "first difference at row " << i / row_bytes << " byte " << i % row_bytes << " (" << int(a[i])
        << " vs " << int(b[i]) << ")";
      return s.str();
    }
  }
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

}  // namespace zot::test
