// What the scaling tests share: images of any sample type as plain integers for the models, running a
// chain built on a memory source, naming the engines of a chain, and the bridges to the shared packed
// rasters (run-length lines, ImageMagick).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/engine/engine.h"
#include "framework/manager/manager.h"
#include "support/raster.h"
#include "support/runlength.h"

namespace zot::test {

// A raw image with its samples as int64 (pixel bits for 1-bit images), line by line, pixel by pixel.
struct SampleRaster {
  uint32_t width = 0, height = 0;
  uint16_t bits = 8, spp = 1;
  bool is_signed = false;
  std::vector<int64_t> s;

  int64_t& at(uint32_t x, uint32_t y, uint32_t c) { return s[(size_t{y} * width + x) * spp + c]; }
  int64_t at(uint32_t x, uint32_t y, uint32_t c) const { return s[(size_t{y} * width + x) * spp + c]; }
  int64_t min() const { return is_signed ? -(int64_t{1} << (bits - 1)) : 0; }
  int64_t max() const { return is_signed ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1; }
  bool operator==(const SampleRaster&) const = default;
};

SampleRaster make_raster(uint32_t w, uint32_t h, uint16_t bits, uint16_t spp, bool is_signed, uint32_t seed);
// Random values, but in smooth patches, so scalers see edges and flat areas alike.
SampleRaster make_smooth_raster(uint32_t w, uint32_t h, uint16_t bits, uint16_t spp, bool is_signed,
                                uint32_t seed);
SampleRaster like(const SampleRaster& r, uint32_t w, uint32_t h);

std::vector<uint8_t> pack(const SampleRaster& r);
SampleRaster unpack(const std::vector<uint8_t>& bytes, const ZOT_Header& header);
void describe(ZOT_Header& header, const SampleRaster& r);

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
Outcome run_raster(const SampleRaster& in, const ChainBuilder& build, uint32_t skip_every = 0);

// Class names of the engines between src and last, short: "ZOT_ScaleWidthCCEngine<uint8,fixed>".
std::vector<std::string> chain_names(ZOT_Manager* m, ZOT_Engine* last, ZOT_Engine* src);

// The same image packed as the library packs lines, and back.
Raster packed(const SampleRaster& r);
SampleRaster from_packed(const Raster& r, bool is_signed);
// ImageMagick applied to an 8-bit gray or RGB image (see support/imagemagick.h).
bool imagemagick(const SampleRaster& in, const std::string& operation, SampleRaster* out);
// `in` scaled to w x h by the chain (ours) and by ImageMagick's `operation` followed by "WxH!"
// (theirs); false, after a test failure, when either could not be made.
bool scale_beside_imagemagick(const SampleRaster& in, uint32_t w, uint32_t h, const ChainBuilder& build,
                              const std::string& operation, SampleRaster* ours, SampleRaster* theirs);

}  // namespace zot::test

namespace zot::test {
// Where two rasters first differ, or "" when they are equal.
std::string first_difference(const SampleRaster& got, const SampleRaster& want);
// Trunc of the running centre position of each target pixel: p = step / 2, then p += step.
std::vector<uint32_t> centres(uint32_t source, uint32_t target);
}  // namespace zot::test

namespace zot::test {
// The chain built on `in` must deliver `want` byte for byte (unused bits 0), also when every third
// output line is skipped, and the request must end without error or leak.
void expect_scaled(const SampleRaster& in, const SampleRaster& want, const ChainBuilder& build,
                   const std::string& what);
// The fixed-point rules written out for the models: from double, halves away from zero; a raw sum
// to an integer, halves away from zero.
int64_t model_fixed(double x);
int64_t model_round(int64_t raw);
}  // namespace zot::test
