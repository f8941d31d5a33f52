// Quantisation table preparation: DQT step sizes (zig-zag order, 8 bits) into the natural-order 16-bit
// reciprocals round(32768 / q) that the forward DCT's quantiser multiplies by.
#include "lib/qvjpeg/kernels/encode/quanttable.h"

#include "lib/qvjpeg/kernels/decode/vecmemory.h"
#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"
#include "lib/qvjpeg/kernels/zigzag.h"

namespace zot {
namespace {

// How a level widens bytes: a plain loop (generic), streaming stores always (level 1), or streaming
// stores only for runs too large for the caches (levels 2 and 3 from 699051 elements in one run or
// 1398101 in all with rows wider than 512; levels 4 and 5 at twice those sizes).
enum class widening { plain, streaming, large_runs, larger_runs };

// `total` and `width` describe the whole region rather than this run; only the large-run rules
// look at them.
template <widening Rule>
ZOT_KERNEL_BODY void widen(const uint8_t* source, int16_t* destination, int32_t count, int64_t total,
                           int32_t width) {
  if constexpr (Rule == widening::plain) {
    for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
  } else if constexpr (Rule == widening::streaming) {
    vec_convert_8u16s(source, destination, count, true);
  } else {
    constexpr int64_t run = Rule == widening::large_runs ? 699050 : 1398101;
    // With large_runs, rows of 1000 bytes stream once the region passes 1398100 elements, although
    // each run is far below 699050; rows of 512 or fewer never stream on the total alone.
    const bool streaming = count > run || (total > 2 * run && width > 512);
    vec_convert_8u16s(source, destination, count, streaming);
  }
}

template <widening Rule>
ZOT_KERNEL_BODY kernel_status convert_2d(const uint8_t* source, int32_t source_step, int16_t* destination,
                                         int32_t destination_step, int32_t width, int32_t height) {
  if (source == nullptr || destination == nullptr) return kernel_null_pointer;
  if (width < 1 || height < 1) return kernel_bad_count;
  if (source_step < 1 || destination_step < 1) return kernel_bad_step;
  const int64_t total = int64_t{width} * height;
  // Both images are free of row padding, so the region is one run: width 8 with steps 8 and 16
  // becomes a single call for 64 elements. The 64-bit arithmetic keeps the doubled step and the
  // product from overflowing, and the last test keeps `total` within the 32-bit count.
  if (int64_t{destination_step} == 2 * int64_t{source_step} && source_step == width && total <= INT32_MAX) {
    widen<Rule>(source, destination, static_cast<int32_t>(total), total, width);
    return kernel_ok;
  }
  for (int32_t y = 0; y < height; ++y) {
    widen<Rule>(source, destination, width, total, width);
    source += source_step;
    // Steps are in bytes, so the pointer advances as a byte pointer; adding to the int16_t pointer
    // would move twice as far.
    destination = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(destination) + destination_step);
  }
  return kernel_ok;
}

ZOT_KERNEL_BODY kernel_status zigzag_to_natural(const int16_t* source, int16_t* destination) {
  if (source == nullptr || destination == nullptr) return kernel_null_pointer;
  // Index 8 (row 1, column 0) reads position 2. In place, that entry would already have been
  // overwritten when n was 2, hence the separate buffers.
  for (int32_t n = 0; n < 64; ++n) destination[n] = source[natural_to_zigzag[n]];
  return kernel_ok;
}

// The buffer is both divisor and result, so each step size is replaced by its reciprocal.
template <bool Float>
ZOT_KERNEL_BODY kernel_status reciprocal_inplace(uint16_t value, uint16_t* buffer, int32_t count) {
  if (buffer == nullptr) return kernel_null_pointer;
  if (count < 1) return kernel_bad_count;
  return Float ? vec_reciprocal_16_float(buffer, value, buffer, count)
               : vec_reciprocal_16(buffer, value, buffer, count);
}

// Widens into a local block, reorders into the caller's table, then inverts there. The table
// therefore holds plain step sizes until the last step, whose status, warnings included, is the
// result.
template <widening Rule, bool Float>
ZOT_KERNEL_BODY kernel_status prepare(const uint8_t* quantisers, uint16_t* reciprocals) {
  if (quantisers == nullptr || reciprocals == nullptr) return kernel_null_pointer;
  int16_t zigzag[64];
  // These steps take the single-run path with 64 elements, so the large-run rules never stream
  // here.
  kernel_status s = convert_2d<Rule>(quantisers, 8, zigzag, 16, 8, 8);
  if (s != kernel_ok) return s;
  s = zigzag_to_natural(zigzag, reinterpret_cast<int16_t*>(reciprocals));
  if (s != kernel_ok) return s;
  // A step size of 16 gives 2048 and 3 gives 10923; 1 gives 32768, which fits only because the
  // table is unsigned.
  return reciprocal_inplace<Float>(32768, reciprocals, 64);
}

kernel_status prepare_generic(const uint8_t* quantisers, uint16_t* reciprocals) {
  return prepare<widening::plain, false>(quantisers, reciprocals);
}

}  // namespace

kernel_status convert_8u16s_2d(const uint8_t* source, int32_t source_step, int16_t* destination,
                               int32_t destination_step, int32_t width, int32_t height) {
  return convert_2d<widening::plain>(source, source_step, destination, destination_step, width, height);
}

kernel_status zigzag_to_natural_16s(const int16_t* source, int16_t* destination) {
  return zigzag_to_natural(source, destination);
}

kernel_status reciprocal_16_inplace(uint16_t value, uint16_t* buffer, int32_t count) {
  return reciprocal_inplace<false>(value, buffer, count);
}

#if ZOT_JPEG_X86
// Slots are indexed by `cpu_variant`, so their order is fixed. Level 1 keeps the integer
// reciprocal; the floating-point one starts at level 2.
constinit const kernel_dispatch_table<quant_table_prepare_fn> quant_table_prepare_table{
    prepare_generic,
    kernel_level::sse<prepare<widening::streaming, false>>::run,
    kernel_level::sse2<prepare<widening::large_runs, true>>::run,
    kernel_level::sse3<prepare<widening::large_runs, true>>::run,
    kernel_level::ssse3<prepare<widening::larger_runs, true>>::run,
    kernel_level::sse41<prepare<widening::larger_runs, true>>::run};
#else
constinit const kernel_dispatch_table<quant_table_prepare_fn> quant_table_prepare_table =
    kernel_level::levels<quant_table_prepare_fn, prepare_generic, prepare_generic>();
#endif

}  // namespace zot
