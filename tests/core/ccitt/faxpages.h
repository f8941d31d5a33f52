// The fax pages of the CCITT tests: made by tests/fixtures/ccitt_pages.py (once per run) from drawn
// pages and the corpus's fax files, each with libtiff's decoding as packed rows. Coded strips are read
// in place from the TIFF files at the offsets the script listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot::test {

struct FaxPage {
  std::string name;
  std::string path;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rows_per_strip = 0;
  uint32_t compression = 0;
  uint32_t t4_options = 0;
  uint32_t fill_order = 1;
  uint32_t photometric = 0;
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> counts;
  std::string oracle_path;

  // The strips one after another, as stored.
  std::vector<uint8_t> coded() const;
  // Strip i alone, as stored.
  std::vector<uint8_t> strip(size_t i) const;
  // libtiff's rows.
  std::vector<uint8_t> oracle() const;
  const ZOT_EncodeType* scheme() const;
};

// Every page of the manifest; empty (with a failed expectation) when the script could not run.
const std::vector<FaxPage>& fax_pages();
const FaxPage* fax_page(const std::string& name);

enum class Output { kRows, kRuns };

// The page's header for `height` lines, encode type from its Compression and T4Options.
void page_header(ZOT_Header& header, const FaxPage& page, uint32_t height);

// The source of a combined stream as the TIFF reader builds it: a storage read engine over stored
// bytes (a memory storage here), then bit reversal for fill order 2.
ZOT_Engine* coded_source(ZOT_Manager* m, const FaxPage& page, const std::vector<uint8_t>& stored,
                         uint32_t height);
// A source engine handing the coded bytes, already in fill order 1, out in units of `unit` bytes.
ZOT_Engine* unit_source(ZOT_Manager* m, const FaxPage& page, const std::vector<uint8_t>& coded, uint32_t unit,
                        uint32_t height);
// Bits reversed in every byte.
std::vector<uint8_t> reversed(std::vector<uint8_t> bytes);

// Appends the page's TIFF decoder (the options the TIFF reader chooses for its Compression and
// T4Options) with the given strip sizes and rows per strip.
ZOT_Engine* tiff_decoder(ZOT_Manager* m, ZOT_Engine* source, const FaxPage& page, Output output,
                         const std::vector<uint32_t>& strip_sizes, uint32_t rows_per_strip);

// Paints run-length lines into packed rows; false when the stream is not `height` well-formed lines
// of runs inside the width.
bool paint_runs(const std::vector<uint8_t>& runs, uint32_t width, uint32_t height,
                std::vector<uint8_t>* rows);

// The whole page decoded from one combined stream (the strips with their sizes and rows per strip)
// as packed rows, painted from run-length lines when `output` asks for them.
struct Decoded {
  std::vector<uint8_t> rows;
  int32_t status = 0;
  bool well_formed = true;
};
Decoded decode_combined(const FaxPage& page, Output output);
// Each strip through its own decoder (no strip information), the rows joined: the strip read in place
// from the TIFF file through the window, bit reversal and buffer the reader puts over a strip.
Decoded decode_per_strip(const FaxPage& page, Output output);

// "first differing row r, byte b" or "" when equal, for failure messages.
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             uint32_t row_bytes);

}  // namespace zot::test
