// Symbol statistics for optimal Huffman tables: the DC and AC symbols one block of a sequential scan
// will produce, and the magnitude category of one lossless difference.
#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"
#include "lib/qvjpeg/kernels/encode/huffenc.h"
#include "lib/qvjpeg/kernels/zigzag.h"

namespace zot {
namespace {

// Turns coefficients into symbol tallies without producing any bits. Counts are added to the
// caller's arrays and are not cleared here, so totals build up over many calls. The DC predictor
// travels from block to block through last_dc, which means the blocks of one component must come
// in coding order. Both dispatch tables lead to the same two bodies whichever slot is taken.
ZOT_KERNEL_BODY kernel_status block_statistics(const int16_t* block, int32_t* dc_counts, int32_t* ac_counts,
                                               int16_t* last_dc) {
  if (block == nullptr || dc_counts == nullptr || ac_counts == nullptr || last_dc == nullptr)
    return kernel_null_pointer;
  // The old predictor has to be read before the next line replaces it: with 50 stored and block[0]
  // at 47 the difference is -3, category 2.
  const int32_t difference = int32_t{block[0]} - *last_dc;
  *last_dc = block[0];
  const int dc_category = magnitude_category(difference);
  // Two 16-bit values can differ by up to 65535, which needs 16 bits. On this return last_dc has
  // already moved on, but nothing has been counted.
  if (dc_category > 15) return kernel_no_code;
  ++dc_counts[dc_category];
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int32_t v = block[kernel_zigzag_natural[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    // Long runs are split only once a nonzero coefficient follows. After 35 zeros, two 0xF0
    // symbols are counted and run drops to 3; a value of 5 (category 3) then counts symbol 0x33.
    for (; run > 15; run -= 16) ++ac_counts[0xF0];
    const int category = magnitude_category(v);
    if (category > 14) return kernel_no_code;
    ++ac_counts[run * 16 + category];
    run = 0;
  }
  // Trailing zeros of whatever length cost one end-of-block symbol; a nonzero last coefficient
  // leaves run at 0 and needs none.
  if (run > 0) ++ac_counts[0x00];
  return kernel_ok;
}

kernel_status block_statistics_generic(const int16_t* block, int32_t* dc_counts, int32_t* ac_counts,
                                       int16_t* last_dc) {
  return block_statistics(block, dc_counts, ac_counts, last_dc);
}

ZOT_KERNEL_BODY kernel_status value_statistics(const int16_t* value, int32_t* counts) {
  if (value == nullptr || counts == nullptr) return kernel_null_pointer;
  ++counts[magnitude_category(*value)];
  return kernel_ok;
}

kernel_status value_statistics_generic(const int16_t* value, int32_t* counts) {
  return value_statistics(value, counts);
}

}  // namespace

#if ZOT_JPEG_X86
constinit const kernel_dispatch_table<huff_block_statistics_fn> huff_block_statistics_table{
    block_statistics_generic,
    block_statistics_generic,
    kernel_level::sse2<block_statistics>::run,
    kernel_level::sse2<block_statistics>::run,
    kernel_level::ssse3<block_statistics>::run,
    kernel_level::ssse3<block_statistics>::run};
constinit const kernel_dispatch_table<huff_value_statistics_fn> huff_value_statistics_table{
    value_statistics_generic,
    value_statistics_generic,
    kernel_level::sse2<value_statistics>::run,
    kernel_level::sse2<value_statistics>::run,
    kernel_level::sse2<value_statistics>::run,
    kernel_level::sse2<value_statistics>::run};
#else
constinit const kernel_dispatch_table<huff_block_statistics_fn> huff_block_statistics_table{
    block_statistics_generic, block_statistics_generic, block_statistics_generic,
    block_statistics_generic, block_statistics_generic, block_statistics_generic};
constinit const kernel_dispatch_table<huff_value_statistics_fn> huff_value_statistics_table{
    value_statistics_generic, value_statistics_generic, value_statistics_generic,
    value_statistics_generic, value_statistics_generic, value_statistics_generic};
#endif

}  // namespace zot
