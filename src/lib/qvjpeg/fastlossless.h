// The fast lossless row decoder: lookup tables built from the DC tables of a lossless scan, and row
// decoders that turn its Huffman-coded differences into rows of differences, or into samples with
// predictor 1, without bounds checks (the caller keeps enough bytes readable after the input).
#pragma once

#include <cstdint>

namespace zot {

inline constexpr int lossless_max_tables = 16;
inline constexpr int lossless_max_symbols = 17;

// The lookup arrays of one DC table. Two-level kind: `total`, `category` and `difference` are indexed by
// the next 8 bits, `remaining` and `second_category` by the 8 bits after those (codes of 9 to 16 bits,
// which must share their first 8 bits). Direct kind: `total` and `category` indexed by the next 16 bits
// (65535 entries). A record of a slot without symbols is all zero.
struct lossless_table {
  int16_t* total;      // code length + category; 255 where no code of up to 8 bits starts (two-level)
  int16_t* category;   // extra bits after the code, 0 to 16 (16: the difference is 32768, no extra bits)
  int16_t* remaining;  // code length - 8 + category of a long code; 255 where none
  int16_t* second_category;  // 255 where no long code starts
  int16_t* difference;       // the decoded difference where total is at most 8
  void* reserved[2];
  int32_t* code_length;  // per symbol, in HUFFVAL order
  int32_t* code;
  void* reserved_end;
};

// The tables of one scan and the decoder's state between rows; the arrays follow the record in the
// same allocation.
struct lossless_table_block {
  lossless_table records[lossless_max_tables];  // record i holds DC table slot i
  const uint8_t* input;                         // the byte holding the next unread bit
  int32_t bits_left;                            // unread bits of that byte, 1 to 8
  int32_t first_sample;                         // first sample of the previous row, one component
  int32_t first_samples[4];                     // the same per component of interleaved rows
  // The record component k of an interleaved row decodes with: the builders set record k when it
  // holds a table and record 0 otherwise; lossless_select_tables sets the scan's own selectors.
  int32_t component_record[4];
};

// Bytes a block needs for `count` tables with nsym[i] symbols each.
int lossless_table_size(int count, const int* nsym);
int lossless_table_size_direct(int count, const int* nsym);

// Build the two-level or the direct kind into a zero-filled block of at least the size above: 0; -1 a
// null block; -2 counts that announce more codes than symbols, more than 16 tables or 17 symbols, or
// codes that overflow their lengths (or a 16-bit all-ones code); -3 a symbol value above 16, and for the
// two-level kind long codes that do not share their first 8 bits.
int lossless_table_build(int count, const int* nsym, const uint8_t* const* huffval,
                         const uint8_t* const* bits, lossless_table_block* block);
int lossless_table_build_direct(int count, const int* nsym, const uint8_t* const* huffval,
                                const uint8_t* const* bits, lossless_table_block* block);
// Component k of interleaved rows decodes with record records[k] (k below n); 0, or -2 for an index
// outside 0..15.
int lossless_select_tables(lossless_table_block* block, const int* records, int n);

// Where the caller hands the decoders their start and reads back where they stopped.
const uint8_t** lossless_input_slot(lossless_table_block* block);
// A whole byte next and the one-component first sample 0 (scan start and restarts): 0.
int lossless_reset_bits(lossless_table_block* block);

// The row decoders: 0, or -2 for a code with no table entry (the block is then left as it was). Each
// reads its start from the block's input slot and bit count and writes back where it stopped. `record` is
// the table of a one-component row; interleaved rows take their records from the block. Difference rows
// get width 16-bit differences per component (32768 as -32768); fused rows reconstruct with predictor 1
// and write width x n samples, components interleaved, as bytes or 16-bit values. `first_row` non-zero
// starts the row at 2^(P-1); it is cleared after the first pixel.
int lossless_decode_row_1(int width, int record, lossless_table_block* block, int16_t* row);
int lossless_decode_row_3(int width, lossless_table_block* block, int16_t* const* rows);
int lossless_decode_row_4(int width, lossless_table_block* block, int16_t* const* rows);
int lossless_decode_row_fused8_1(int width, int record, lossless_table_block* block, uint8_t* out,
                                 int* first_row);
int lossless_decode_row_fused8_3(int width, lossless_table_block* block, uint8_t* out, int* first_row);
int lossless_decode_row_fused8_4(int width, lossless_table_block* block, uint8_t* out, int* first_row);
int lossless_decode_row_fused16_1(int width, int record, lossless_table_block* block, uint8_t* out,
                                  int* first_row);
int lossless_decode_row_fused16_3(int width, lossless_table_block* block, uint8_t* out, int* first_row);
int lossless_decode_row_fused16_4(int width, lossless_table_block* block, uint8_t* out, int* first_row);
int lossless_decode_row_direct_1(int width, int record, lossless_table_block* block, int16_t* row);
int lossless_decode_row_direct_3(int width, lossless_table_block* block, int16_t* const* rows);
int lossless_decode_row_direct_4(int width, lossless_table_block* block, int16_t* const* rows);
int lossless_decode_row_direct_fused16_1(int width, int record, lossless_table_block* block, uint8_t* out,
                                         int* first_row);
int lossless_decode_row_direct_fused16_3(int width, lossless_table_block* block, uint8_t* out,
                                         int* first_row);
int lossless_decode_row_direct_fused16_4(int width, lossless_table_block* block, uint8_t* out,
                                         int* first_row);

}  // namespace zot
