// Helpers of the scaling tests.
#include "scale_support.h"

#include <cxxabi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <typeinfo>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/blockworkflow.h"
#include "support/countingmanager.h"
#include "support/imagemagick.h"
#include "support/pipeline.h"

namespace zot::test {

// Draws samples evenly over the whole range of the format, both ends included. A seed repeats its
// raster with the same standard library; the standard leaves the algorithm of the distribution
// open, so values may differ between libraries.
SampleRaster make_raster(uint32_t w, uint32_t h, uint16_t bits, uint16_t spp, bool is_signed, uint32_t seed) {
  SampleRaster r;
  r.width = w, r.height = h, r.bits = bits, r.spp = spp, r.is_signed = is_signed;
  r.s.resize(size_t{w} * h * spp);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int64_t> d(r.min(), r.max());
  for (auto& v : r.s) v = d(rng);
  return r;
}

SampleRaster make_smooth_raster(uint32_t w, uint32_t h, uint16_t bits, uint16_t spp, bool is_signed,
                                uint32_t seed) {
  SampleRaster r = make_raster(w, h, bits, spp, is_signed, seed);
  // Patches of one value with noise, so both plateaus and edges occur.
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (uint32_t c = 0; c < spp; ++c) {
        // Two of three 3x2 blocks take the value of their 5x4 patch, and the rest keep their
        // noise; c shifts the choice between channels. At x = 7, y = 5, c = 0 the sum is 4, so the
        // sample comes from x = 1, y = 1. The source never lies after the sample being written, so
        // a patch reads one settled value even though the raster changes in place.
        if ((x / 3 + y / 2 + c) % 3 != 0)
          r.at(x, y, c) = r.s[((size_t{y / 4} * w + x / 5) * spp + c) % r.s.size()];
      }
    }
  }
  return r;
}

// Takes over the sample format but not the content: the new raster is zero throughout.
SampleRaster like(const SampleRaster& r, uint32_t w, uint32_t h) {
  SampleRaster o;
  o.width = w, o.height = h, o.bits = r.bits, o.spp = r.spp, o.is_signed = r.is_signed;
  o.s.assign(size_t{w} * h * r.spp, 0);
  return o;
}

std::vector<uint8_t> pack(const SampleRaster& r) {
  // Lines are padded to whole bytes: ten one-bit pixels take (10 + 7) / 8 = 2 bytes.
  size_t line = (size_t{r.bits} * r.spp * r.width + 7) / 8;
  std::vector<uint8_t> out(line * r.height, 0);
  for (uint32_t y = 0; y < r.height; ++y) {
    uint8_t* l = out.data() + line * y;
    for (size_t i = 0; i < size_t{r.width} * r.spp; ++i) {
      int64_t v = r.s[size_t{y} * r.width * r.spp + i];
      if (r.bits == 1) {
        // The first sample goes to the highest bit. Sample 9 sets 0x40 in the second byte.
        if (v) l[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
      } else if (r.bits == 8) {
        l[i] = static_cast<uint8_t>(v);
      } else {
        // Depths other than 1 and 8 are stored as 16 bits in the byte order of the machine. The
        // cast keeps the bit pattern of negative values, so -1 becomes 0xFFFF.
        uint16_t u = static_cast<uint16_t>(v);
        std::memcpy(l + 2 * i, &u, 2);
      }
    }
  }
  return out;
}

// The reverse of pack, with shape, signedness and line length taken from the header.
SampleRaster unpack(const std::vector<uint8_t>& bytes, const ZOT_Header& h) {
  SampleRaster r;
  r.width = h.width(), r.height = h.height(), r.bits = h.bits_per_sample(), r.spp = h.samples_per_pixel();
  r.is_signed = h.data_type() == ZOT_DataType::s_integer;
  size_t line = static_cast<size_t>(h.line_bytes());
  r.s.assign(size_t{r.width} * r.height * r.spp, 0);
  // Too little data gives a raster of zeros and no error, and surplus bytes are ignored. Callers
  // that care about the length must compare it themselves.
  if (bytes.size() < line * r.height) return r;
  for (uint32_t y = 0; y < r.height; ++y) {
    const uint8_t* l = bytes.data() + line * y;
    for (size_t i = 0; i < size_t{r.width} * r.spp; ++i) {
      int64_t& v = r.s[size_t{y} * r.width * r.spp + i];
      if (r.bits == 1) {
        v = (l[i / 8] >> (7 - i % 8)) & 1;
      } else if (r.bits == 8) {
        // Going through int8_t extends the sign: byte 0xFF reads as -1 when signed and as 255
        // otherwise.
        v = r.is_signed ? int64_t{static_cast<int8_t>(l[i])} : int64_t{l[i]};
      } else {
        uint16_t u;
        std::memcpy(&u, l + 2 * i, 2);
        v = r.is_signed ? int64_t{static_cast<int16_t>(u)} : int64_t{u};
      }
    }
  }
  return r;
}

void describe(ZOT_Header& header, const SampleRaster& r) {
  // Sample counts other than 1 and 3 have no colour type here and are described as unknown.
  const ZOT_ColorType* colour = r.spp == 3   ? ZOT_ColorType::s_rgb()
                                : r.spp == 1 ? ZOT_ColorType::gray()
                                             : ZOT_ColorType::unknown();
  test::describe(header, r.width, r.height, r.bits, r.spp, colour,
                 r.is_signed ? ZOT_DataType::s_integer : ZOT_DataType::u_integer);
}

// Walks from the last engine back towards src and returns the shortened type names in the order
// the data flows. The source itself is left out, so a chain that is only the source gives an empty
// list.
std::vector<std::string> chain_names(ZOT_Manager* m, ZOT_Engine* last, ZOT_Engine* src) {
  std::vector<std::string> names;
  for (ZOT_Engine* e = last; e != nullptr && e != src;) {
    int status = 0;
    // The demangled name is allocated with malloc and belongs to the caller, hence the free below.
    // On failure the result is null and the raw type name is used.
    char* full = abi::__cxa_demangle(typeid(*e).name(), nullptr, nullptr, &status);
    std::string name = full != nullptr ? full : typeid(*e).name();
    std::free(full);
    // The order matters: the fixed type must be matched before ", " is shortened, and the unsigned
    // names before the signed ones they contain. Otherwise "unsigned short" would turn into
    // "unsigned int16".
    for (auto [from, to] : {std::pair<std::string, std::string>{"zot::", ""},
                            {"ZOT_FixedRealImpl<int, 12>", "fixed"},
                            {"unsigned char", "uint8"},
                            {"unsigned short", "uint16"},
                            {"signed char", "int8"},
                            {"short", "int16"},
                            {"unsigned int", "uint32"},
                            {"unsigned long", "uint64"},
                            {"long", "int64"},
                            {" >", ">"},
                            {", ", ","}}) {
      // The search resumes behind the inserted text, so a replacement is not itself searched
      // again.
      for (size_t at = name.find(from); at != std::string::npos; at = name.find(from, at + to.size())) {
        name.replace(at, from.size(), to);
      }
    }
    names.insert(names.begin(), name);
    // The step upstream goes through the buffer the engine reads from: the manager knows which
    // engine produces it. An engine without such a buffer ends the walk.
    ZOT_DstBuffer* fed_by = ZOT_EngineMonitor(e).source_dst();
    e = fed_by != nullptr ? m->producer(fed_by) : nullptr;
  }
  return names;
}

// Builds the source, lets build attach the engines, pulls the output and gathers the results. If
// the source or the chain comes back null, built stays unset and only status, text and the leak
// count are filled in.
Outcome run_chain(const ZOT_Header& header, const std::vector<uint8_t>& bytes, const ChainBuilder& build,
                  uint32_t unit, uint32_t skip_every, uint64_t fail_at) {
  Outcome o;
  CountingManager m;
  {
    ZOT_Header h(&m);
    h.assign(header);
    ZOT_Engine* src = memory_source(&m, h, bytes, unit);
    // Armed only once the source exists, so the failure hits the chain under test and not its
    // setup.
    if (fail_at != 0) m.memory().fail_at(fail_at);
    ZOT_Engine* last = src != nullptr ? build(&m, src) : nullptr;
    if (last != nullptr) {
      o.built = true;
      o.engine_is_source = last == src;
      o.engines = chain_names(&m, last, src);
      const ZOT_Header* out = last->header();
      o.width = out->width(), o.height = out->height();
      o.bits = out->bits_per_sample(), o.spp = out->samples_per_pixel();
      // Only raw output has a fixed line length; for run-length output 0 is passed.
      uint32_t line = out->is_raw() ? static_cast<uint32_t>(out->line_bytes()) : 0;
      pull(last, &o.bytes, line, skip_every);
    }
    // The status is read before finish(), so it reflects building and pulling alone.
    o.status = m.status().code().value();
    o.text = m.status().function();
    m.finish();
  }
  // Counted after finish() and after the header's scope has closed, so memory they still held is
  // not taken for a leak.
  o.leaked = m.memory().outstanding();
  return o;
}

Outcome run_raster(const SampleRaster& in, const ChainBuilder& build, uint32_t skip_every) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, in);
  return run_chain(h, pack(in), build, 0, skip_every);
}

Raster packed(const SampleRaster& r) {
  Raster out(r.width, r.height, r.bits, r.spp);
  out.bytes = pack(r);
  return out;
}

// A packed raster does not record signedness, so the caller has to supply it.
SampleRaster from_packed(const Raster& r, bool is_signed) {
  ZOT_DefaultManager m;
  ZOT_Header h(&m);
  test::describe(h, r.width, r.height, r.bits, r.samples, ZOT_ColorType::unknown(),
                 is_signed ? ZOT_DataType::s_integer : ZOT_DataType::u_integer);
  return unpack(r.bytes, h);
}

bool imagemagick(const SampleRaster& in, const std::string& operation, SampleRaster* out) {
  Raster result;
  // Signed input is refused because the result is read back as unsigned. On failure *out is left
  // untouched.
  if (in.is_signed || !test::imagemagick(packed(in), operation, &result)) return false;
  *out = from_packed(result, false);
  return true;
}

}  // namespace zot::test

namespace zot::test {

bool scale_beside_imagemagick(const SampleRaster& in, uint32_t w, uint32_t h, const ChainBuilder& build,
                              const std::string& operation, SampleRaster* ours, SampleRaster* theirs) {
  Outcome o = run_raster(in, build);
  EXPECT_EQ(o.status, 0) << o.text;
  if (o.status != 0) return false;
  ZOT_DefaultManager m;
  ZOT_Header header(&m);
  describe(header, like(in, w, h));
  *ours = unpack(o.bytes, header);
  // The "!" makes ImageMagick scale to exactly this size; without it the aspect ratio would be
  // kept and the size could differ.
  bool made = imagemagick(in, operation + " " + std::to_string(w) + "x" + std::to_string(h) + "!", theirs);
  EXPECT_TRUE(made) << operation;
  // The sample counts must match before a caller compares the two rasters element by element.
  return made && theirs->s.size() == ours->s.size();
}

std::string first_difference(const SampleRaster& got, const SampleRaster& want) {
  std::ostringstream o;
  // Checking the shape first keeps the loops below inside both rasters. Signedness is not
  // compared.
  if (got.width != want.width || got.height != want.height || got.spp != want.spp || got.bits != want.bits) {
    o << "size " << got.width << "x" << got.height << "x" << got.spp << "@" << got.bits << " want "
      << want.width << "x" << want.height << "x" << want.spp << "@" << want.bits;
    return o.str();
  }
  for (uint32_t y = 0; y < got.height; ++y) {
    for (uint32_t x = 0; x < got.width; ++x) {
      for (uint32_t c = 0; c < got.spp; ++c) {
        if (got.at(x, y, c) != want.at(x, y, c)) {
          o << "(" << x << "," << y << "," << c << ") got " << got.at(x, y, c) << " want "
            << want.at(x, y, c);
          return o.str();
        }
      }
    }
  }
  return "";
}

std::vector<uint32_t> centres(uint32_t source, uint32_t target) {
  std::vector<uint32_t> v(target);
  // Starts half a step in, at the centre of the first target pixel. For 5 -> 2 the step is 2.5 and
  // p takes 1.25 and 3.75, giving 1 and 3. The sum gathers rounding errors, and the limit keeps
  // the last index inside the source.
  double step = static_cast<double>(source) / target, p = step * 0.5;
  for (uint32_t i = 0; i < target; ++i, p += step) v[i] = std::min(static_cast<uint32_t>(p), source - 1);
  return v;
}

}  // namespace zot::test

namespace zot::test {

// Checks one scaling twice, with the full output and with every third line skipped. The ASSERT
// macros need a void function and leave only this one, so the calling test goes on after a
// failure.
void expect_scaled(const SampleRaster& in, const SampleRaster& want, const ChainBuilder& build,
                   const std::string& what) {
  const std::vector<uint8_t> bytes = pack(want);
  const size_t line = want.height != 0 ? bytes.size() / want.height : 0;
  Outcome o = run_raster(in, build);
  ASSERT_TRUE(o.built) << what << " " << o.text;
  ASSERT_EQ(o.status, 0) << what << " " << o.text;
  EXPECT_EQ(o.leaked, 0) << what;
  ZOT_DefaultManager m;
  ZOT_Header h(&m);
  describe(h, want);
  EXPECT_EQ(first_difference(unpack(o.bytes, h), want), "") << what;
  // Unpacking overlooks padding bits and surplus bytes; comparing the bytes catches both, while
  // the check before it names the first wrong sample.
  EXPECT_EQ(o.bytes, bytes) << what;
  Outcome s = run_raster(in, build, 3);
  ASSERT_EQ(s.status, 0) << what << " skipping " << s.text;
  std::vector<uint8_t> kept;
  for (size_t y = 0; y < want.height; ++y) {
    if ((y + 1) % 3 != 0) kept.insert(kept.end(), bytes.begin() + y * line, bytes.begin() + (y + 1) * line);
  }
  EXPECT_EQ(s.bytes, kept) << what << " skipping every third line";
}

// Converts to fixed point with 12 fraction bits, rounding halves away from zero: 0.3 becomes
// trunc(1229.3) = 1229 and -0.3 becomes -1229.
int64_t model_fixed(double x) {
  return static_cast<int64_t>(x > 0 ? std::trunc(x * 4096 + 0.5) : std::trunc(x * 4096 - 0.5));
}

// Negative values are negated before the shift so that they mirror the positive ones: 6144, which
// is 1.5, gives 2 and -6144 gives -2. Adding 2048 and shifting directly would give -1.
int64_t model_round(int64_t v) {
  return v == 0 ? 0 : v > 0 ? (v + 2048) >> 12 : -((2048 - v) >> 12);
}

}  // namespace zot::test
