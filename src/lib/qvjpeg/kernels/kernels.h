// The JPEG kernels as the JPEG decoding library sees them: status codes, the Huffman decoding records,
// the six-slot dispatch tables of every kernel family, the entries that jump by `cpu_variant`, and the
// library's jdl_ forwarders. This is the one header the library includes for its kernel path.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zot {

// The result of every kernel: 0 success, positive a warning (outputs complete), negative an error.
using kernel_status = int32_t;
inline constexpr kernel_status kernel_ok = 0;
inline constexpr kernel_status kernel_zero_divisor = 6;       // a division by 0 got a fixed result
inline constexpr kernel_status kernel_cpu_unidentified = 20;  // no CPUID, or not "GenuineIntel"
inline constexpr kernel_status kernel_bad_index = -2;         // a zig-zag position outside the table
inline constexpr kernel_status kernel_bad_value = -5;         // an argument value outside its range
inline constexpr kernel_status kernel_bad_count = -6;         // a length, width or count below 1
inline constexpr kernel_status kernel_bad_category = -7;      // encoding statistics: category above 16
inline constexpr kernel_status kernel_null_pointer = -8;
inline constexpr kernel_status kernel_bad_step = -14;    // a row step below 1
inline constexpr kernel_status kernel_data_ended = -62;  // entropy data ended before the bits needed
inline constexpr kernel_status kernel_no_code = -63;     // no code matches, or a marker stopped input
inline constexpr kernel_status kernel_bad_table = -64;   // inconsistent Huffman counts or codes

// The Huffman decoding table of one DC or AC table, built by huff_dec_table_init and only read by the
// decoders. The caller allocates huff_dec_table_size() bytes; the record has no pointers, so its size is
// the same on every platform.
struct huff_dec_table {
  uint16_t values[256];  // HUFFVAL in stream order; 0 past the last value
  uint32_t prefix[256];  // by the next 8 bits: (length << 16) | value of a code of 1..8 bits, else 0
  int16_t mincode[18];   // [L]: first code of length L (read as unsigned 16 bits)
  int16_t maxcode[18];   // [L]: last code of length L, -1 when there is none; [17] is -1
  int16_t valptr[18];    // [L]: index in values of the first code of length L
};
static_assert(sizeof(huff_dec_table) == 1644);

// The bit state of one entropy decoder, carried from call to call within a scan or restart interval.
struct huff_dec_state {
  uint32_t bit_buffer;  // the low bit_count bits are unconsumed, the most significant of them first
  int32_t reserved0;
  int32_t bit_count;  // 0..32
  int32_t reserved1;
  int32_t block_positions;  // zig-zag positions the last block used (huff_decode_block)
  int32_t reserved2;        // never touched by a kernel
};
static_assert(sizeof(huff_dec_state) == 24);

// The dequantisation table dequantize_idct takes: 64 signed 16-bit quantisers (1..255) in natural order
// (8 x row + column), one per quantisation table of the stream.
using kernel_quant_table = int16_t[64];

// Records of the encoding families; their layouts belong to the encoding kernels (encode/huffenc.h).
struct huff_enc_table;
struct huff_enc_state;

// ---- the signatures of the thirty families, in the order their tables are kept

using huff_code_lengths_fn = kernel_status (*)(const int32_t* counts, uint8_t* bits, uint8_t* values);
using huff_enc_table_size_fn = kernel_status (*)(int32_t* size);
using huff_enc_table_init_fn = kernel_status (*)(const uint8_t* bits, const uint8_t* values,
                                                 huff_enc_table* table);
using huff_enc_state_size_fn = kernel_status (*)(int32_t* size);
using huff_enc_state_init_fn = kernel_status (*)(huff_enc_state* state);
using huff_encode_block_fn = kernel_status (*)(const int16_t* block, uint8_t* output, int32_t length,
                                               int32_t* position, int16_t* last_dc,
                                               const huff_enc_table* dc_table, const huff_enc_table* ac_table,
                                               huff_enc_state* state, int32_t flush);
using huff_block_statistics_fn = kernel_status (*)(const int16_t* block, int32_t* dc_counts,
                                                   int32_t* ac_counts, int16_t* last_dc);
using huff_encode_value_fn = kernel_status (*)(const int16_t* value, uint8_t* output, int32_t length,
                                               int32_t* position, const huff_enc_table* table,
                                               huff_enc_state* state, int32_t flush);
using huff_encode_lossless_row_fn = kernel_status (*)(const int16_t* const* rows, int32_t count,
                                                      int32_t components, uint8_t* output, int32_t length,
                                                      int32_t* position, const huff_enc_table* const* tables,
                                                      huff_enc_state* state, int32_t flush);
using huff_value_statistics_fn = kernel_status (*)(const int16_t* value, int32_t* counts);
using huff_dec_table_size_fn = kernel_status (*)(int32_t* size);
using huff_dec_table_init_fn = kernel_status (*)(const uint8_t* bits, const uint8_t* values,
                                                 huff_dec_table* table);
using huff_dec_state_size_fn = kernel_status (*)(int32_t* size);
using huff_dec_state_init_fn = kernel_status (*)(huff_dec_state* state);
using huff_decode_block_fn = kernel_status (*)(const uint8_t* data, int32_t length, int32_t* position,
                                               int16_t* coefficients, int16_t* dc, int32_t* marker,
                                               const huff_dec_table* dc_table, const huff_dec_table* ac_table,
                                               huff_dec_state* state);
using huff_decode_value_fn = kernel_status (*)(const uint8_t* data, int32_t length, int32_t* position,
                                               int16_t* value, int32_t* marker, const huff_dec_table* table,
                                               huff_dec_state* state);
using huff_decode_lossless_row_fn = kernel_status (*)(const uint8_t* data, int32_t length, int32_t* position,
                                                      int16_t* const* rows, int32_t width, int32_t components,
                                                      int32_t* marker, const huff_dec_table* const* tables,
                                                      huff_dec_state* state);
using quant_table_prepare_fn = kernel_status (*)(const uint8_t* quantisers, uint16_t* reciprocals);
using mcu_convert_fn = kernel_status (*)(const uint8_t* pixels, int32_t row_step, int16_t* const* blocks);
using fdct_quantize_fn = kernel_status (*)(int16_t* block, const uint16_t* reciprocals);
using dequantize_idct_fn = kernel_status (*)(const int16_t* coefficients, int16_t* output,
                                             const int16_t* quantisers);
using lossless_diff_first_row_fn = kernel_status (*)(const uint16_t* samples, uint16_t* differences,
                                                     int32_t count, int32_t precision,
                                                     int32_t point_transform);
using lossless_diff_row_fn = kernel_status (*)(const uint16_t* samples, const uint16_t* above,
                                               uint16_t* differences, int32_t count, int32_t predictor);
using lossless_recon_first_row_fn = kernel_status (*)(const uint16_t* differences, uint16_t* output,
                                                      int32_t count, int32_t precision,
                                                      int32_t point_transform);
using lossless_recon_row_fn = kernel_status (*)(const uint16_t* differences, const uint16_t* previous,
                                                uint16_t* output, int32_t count, int32_t predictor);

// One family's implementations, indexed by cpu_variant; constant after load.
template <class Fn>
using kernel_dispatch_table = std::array<Fn, 6>;

// The thirty tables, each defined beside its family's code (decode/ and encode/).
extern const kernel_dispatch_table<huff_code_lengths_fn> huff_code_lengths_table;
extern const kernel_dispatch_table<huff_enc_table_size_fn> huff_enc_table_size_table;
extern const kernel_dispatch_table<huff_enc_table_init_fn> huff_enc_table_init_table;
extern const kernel_dispatch_table<huff_enc_state_size_fn> huff_enc_state_size_table;
extern const kernel_dispatch_table<huff_enc_state_init_fn> huff_enc_state_init_table;
extern const kernel_dispatch_table<huff_encode_block_fn> huff_encode_block_table;
extern const kernel_dispatch_table<huff_block_statistics_fn> huff_block_statistics_table;
extern const kernel_dispatch_table<huff_encode_value_fn> huff_encode_value_table;
extern const kernel_dispatch_table<huff_encode_lossless_row_fn> huff_encode_lossless_row_table;
extern const kernel_dispatch_table<huff_value_statistics_fn> huff_value_statistics_table;
extern const kernel_dispatch_table<huff_dec_table_size_fn> huff_dec_table_size_table;
extern const kernel_dispatch_table<huff_dec_table_init_fn> huff_dec_table_init_table;
extern const kernel_dispatch_table<huff_dec_state_size_fn> huff_dec_state_size_table;
extern const kernel_dispatch_table<huff_dec_state_init_fn> huff_dec_state_init_table;
extern const kernel_dispatch_table<huff_decode_block_fn> huff_decode_block_table;
extern const kernel_dispatch_table<huff_decode_value_fn> huff_decode_value_table;
extern const kernel_dispatch_table<huff_decode_lossless_row_fn> huff_decode_lossless_row_table;
extern const kernel_dispatch_table<quant_table_prepare_fn> quant_table_prepare_table;
extern const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_to_ycc_444_table;
extern const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_to_ycc_422_table;
extern const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_to_ycc_420_table;
extern const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_level_shift_444_table;
extern const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_level_shift_422_table;
extern const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_level_shift_420_table;
extern const kernel_dispatch_table<fdct_quantize_fn> fdct_quantize_table;
extern const kernel_dispatch_table<dequantize_idct_fn> dequantize_idct_table;
extern const kernel_dispatch_table<lossless_diff_first_row_fn> lossless_diff_first_row_table;
extern const kernel_dispatch_table<lossless_diff_row_fn> lossless_diff_row_table;
extern const kernel_dispatch_table<lossless_recon_first_row_fn> lossless_recon_first_row_table;
extern const kernel_dispatch_table<lossless_recon_row_fn> lossless_recon_row_table;

// The implementation level every family runs: 0 generic, 1 SSE, 2 SSE2, 3 SSE3, 4 SSSE3, 5 SSE4.1.
// 0 until jdl_cpu_init identifies the processor; written once, then only read (relaxed loads).
extern std::atomic<int32_t> cpu_variant;

// An entry: jumps to the slot of its family's table that cpu_variant selects, passing the arguments
// and the result through unchanged.
template <class Fn>
struct kernel_entry;
template <class... A>
struct kernel_entry<kernel_status (*)(A...)> {
  const kernel_dispatch_table<kernel_status (*)(A...)>& table;
  kernel_status operator()(A... a) const { return table[cpu_variant.load(std::memory_order_relaxed)](a...); }
};

// The sixteen entries.
inline constexpr kernel_entry<huff_dec_table_size_fn> huff_dec_table_size{huff_dec_table_size_table};
inline constexpr kernel_entry<huff_dec_table_init_fn> huff_dec_table_init{huff_dec_table_init_table};
inline constexpr kernel_entry<huff_dec_state_size_fn> huff_dec_state_size{huff_dec_state_size_table};
inline constexpr kernel_entry<huff_dec_state_init_fn> huff_dec_state_init{huff_dec_state_init_table};
inline constexpr kernel_entry<huff_decode_block_fn> huff_decode_block{huff_decode_block_table};
inline constexpr kernel_entry<huff_decode_lossless_row_fn> huff_decode_lossless_row{
    huff_decode_lossless_row_table};
inline constexpr kernel_entry<quant_table_prepare_fn> quant_table_prepare{quant_table_prepare_table};
inline constexpr kernel_entry<mcu_convert_fn> mcu_rgb_to_ycc_444{mcu_rgb_to_ycc_444_table};
inline constexpr kernel_entry<mcu_convert_fn> mcu_rgb_to_ycc_422{mcu_rgb_to_ycc_422_table};
inline constexpr kernel_entry<mcu_convert_fn> mcu_rgb_to_ycc_420{mcu_rgb_to_ycc_420_table};
inline constexpr kernel_entry<mcu_convert_fn> mcu_rgb_level_shift_444{mcu_rgb_level_shift_444_table};
inline constexpr kernel_entry<mcu_convert_fn> mcu_rgb_level_shift_422{mcu_rgb_level_shift_422_table};
inline constexpr kernel_entry<mcu_convert_fn> mcu_rgb_level_shift_420{mcu_rgb_level_shift_420_table};
inline constexpr kernel_entry<dequantize_idct_fn> dequantize_idct{dequantize_idct_table};
inline constexpr kernel_entry<lossless_recon_first_row_fn> lossless_recon_first_row{
    lossless_recon_first_row_table};
inline constexpr kernel_entry<lossless_recon_row_fn> lossless_recon_row{lossless_recon_row_table};

// ---- what the JPEG decoding library calls

// Identifies the processor once per process (the first call sets the once-flag, then cpu_variant);
// always returns 1. The library's attach calls it under its library mutex.
int jdl_cpu_init();

// A forwarder: the library's own name for an entry, with the entry's arguments and result.
template <class Fn>
struct jdl_kernel_forwarder;
template <class... A>
struct jdl_kernel_forwarder<kernel_status (*)(A...)> {
  const kernel_entry<kernel_status (*)(A...)>& entry;
  kernel_status operator()(A... a) const { return entry(a...); }
};

inline constexpr jdl_kernel_forwarder<huff_dec_table_size_fn> jdl_huff_dec_table_size{huff_dec_table_size};
inline constexpr jdl_kernel_forwarder<huff_dec_table_init_fn> jdl_huff_dec_table_init{huff_dec_table_init};
inline constexpr jdl_kernel_forwarder<huff_dec_state_size_fn> jdl_huff_dec_state_size{huff_dec_state_size};
inline constexpr jdl_kernel_forwarder<huff_dec_state_init_fn> jdl_huff_dec_state_init{huff_dec_state_init};
inline constexpr jdl_kernel_forwarder<huff_decode_block_fn> jdl_huff_decode_block{huff_decode_block};
inline constexpr jdl_kernel_forwarder<huff_decode_lossless_row_fn> jdl_huff_decode_lossless_row{
    huff_decode_lossless_row};
inline constexpr jdl_kernel_forwarder<dequantize_idct_fn> jdl_dequantize_idct{dequantize_idct};
inline constexpr jdl_kernel_forwarder<lossless_recon_first_row_fn> jdl_lossless_recon_first_row{
    lossless_recon_first_row};
inline constexpr jdl_kernel_forwarder<lossless_recon_row_fn> jdl_lossless_recon_row{lossless_recon_row};
inline constexpr jdl_kernel_forwarder<quant_table_prepare_fn> jdl_quant_table_prepare{quant_table_prepare};
inline constexpr jdl_kernel_forwarder<mcu_convert_fn> jdl_mcu_rgb_to_ycc_444{mcu_rgb_to_ycc_444};
inline constexpr jdl_kernel_forwarder<mcu_convert_fn> jdl_mcu_rgb_to_ycc_422{mcu_rgb_to_ycc_422};
inline constexpr jdl_kernel_forwarder<mcu_convert_fn> jdl_mcu_rgb_to_ycc_420{mcu_rgb_to_ycc_420};
inline constexpr jdl_kernel_forwarder<mcu_convert_fn> jdl_mcu_rgb_level_shift_444{mcu_rgb_level_shift_444};
inline constexpr jdl_kernel_forwarder<mcu_convert_fn> jdl_mcu_rgb_level_shift_422{mcu_rgb_level_shift_422};
inline constexpr jdl_kernel_forwarder<mcu_convert_fn> jdl_mcu_rgb_level_shift_420{mcu_rgb_level_shift_420};

// ---- for tests and benchmarks

// True when slot `variant` of every family can run on this processor (always true for 0, and for every
// slot of a generic-only build, whose slots all hold the generic code).
bool kernel_variant_runs(int32_t variant);
// Makes every entry run slot `variant` from now on and returns the previous variant; refuses (and
// returns -1) a variant this processor cannot run. Tests use it to compare whole decodings per variant.
int32_t kernel_force_variant(int32_t variant);

}  // namespace zot
