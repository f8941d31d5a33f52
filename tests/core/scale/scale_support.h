// What the scaling tests share: rasters of any sample type as plain integers, running a chain built on
// a memory source, naming the engines of a chain, run-length lines made from pixels, and PNM files
// for ImageMagick.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot::test {

// A raw raster: samples as int64 (pixel bits for 1-bit images), line by line, pixel by pixel.
struct Raster {
  uint32_t width = 0, height = 0;
  uint16_t bits = 8, spp = 1;
  bool is_signed = false;
  std::vector<int64_t> s;

  int64_t& at(uint32_t x, uint32_t y, uint32_t c) { return s[(size_t{y} * width + x) * spp + c]; }
  int64_t at(uint32_t x, uint32_t y, uint32_t c) const { return s[(size_t{y} * width + x) * spp + c]; }
  int64_t min() const { return is_signed ? -(int64_t{1} << (bits - 1)) : 0; }
  int64_t max() const { return is_signed ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1; }
  bool operator==(const Raster&) const = default;
};

Raster make_raster(uint32_t w, uint32_t h, uint16_t bits, uint16_t spp, bool is_signed, uint32_t seed);
// Random values, but in smooth patches, so scalers see edges and flat areas alike.
Raster make_smooth_raster(uint32_t w, uint32_t h, uint16_t bits, uint16_t spp, bool is_signed, uint32_t seed);
Raster like(const Raster& r, uint32_t w, uint32_t h);

std::vector<uint8_t> pack(const Raster& r);
Raster unpack(const std::vector<uint8_t>& bytes, const ZOT_Header& header);
void describe(ZOT_Header& header, const Raster& r);

// The outcome of pulling a chain's whole output.
struct Outcome {
  bool built = false;
  int32_t status = 0;                // the request's first status word
  std::string text;                  // its function text
  std::vector<std::string> engines;  // engine classes from the source's reader to the last engine
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, spp = 0;
  std::vector<uint8_t> bytes;
  int64_t leaked = 0;  // allocations still held after the request's finish
  bool engine_is_source = false;
};

using ChainBuilder = std::function<ZOT_Engine*(ZOT_Manager*, ZOT_Engine*)>;

// Builds the chain on a memory source of `bytes` under `header` (units of `unit` bytes, one line when
// 0) and pulls its output; with skip_every, every skip_every-th output unit is skipped; with fail_at,
// the fail_at-th allocation after the source is made fails.
Outcome run_chain(const ZOT_Header& header, const std::vector<uint8_t>& bytes, const ChainBuilder& build,
                  uint32_t unit = 0, uint32_t skip_every = 0, uint64_t fail_at = 0);
Outcome run_raster(const Raster& in, const ChainBuilder& build, uint32_t skip_every = 0);

// Class names of the engines between src and last, short: "ZOT_ScaleWidthCCEngine<uint8,fixed>".
std::vector<std::string> chain_names(ZOT_Manager* m, ZOT_Engine* last, ZOT_Engine* src);

// Run-length lines: (start, end) runs of 1-pixels per line, and the qv_rle bytes of those lines.
using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
std::vector<Runs> runs_of(const Raster& bilevel);
std::vector<uint8_t> qvrle_bytes(const std::vector<Runs>& lines);
std::vector<Runs> parse_qvrle(const std::vector<uint8_t>& bytes, bool* ok);
Raster pixels_of(const std::vector<Runs>& lines, uint32_t width);

// ImageMagick: writes 8-bit PGM/PPM, runs /usr/bin/convert with `arguments` between input and output
// and reads the result; false when the tool is missing or fails.
bool have_imagemagick();
bool imagemagick(const Raster& in, const std::string& arguments, Raster* out);

}  // namespace zot::test

namespace zot::test {
// Where two rasters first differ, or "" when they are equal.
std::string first_difference(const Raster& got, const Raster& want);
// Trunc of the running centre position of each target pixel: p = step / 2, then p += step.
std::vector<uint32_t> centres(uint32_t source, uint32_t target);
}  // namespace zot::test

namespace zot::test {
// The chain built on `in` must deliver `want` byte for byte (unused bits 0), also when every third
// output line is skipped, and the request must end without error or leak.
void expect_scaled(const Raster& in, const Raster& want, const ChainBuilder& build, const std::string& what);
// The fixed-point rules written out for the models: from double, halves away from zero; a raw sum
// to an integer, halves away from zero.
int64_t model_fixed(double x);
int64_t model_round(int64_t raw);
}  // namespace zot::test
