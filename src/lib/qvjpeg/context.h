// The context of the JPEG decoding library and the records it holds: frame, components, tables, scan,
// entropy-decoder state, output geometry and the operation slots the decoding paths fill at start.
// Internal to the library; callers use jdl.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "lib/qvjpeg/jdl.h"

namespace zot {

struct jdl_context;
struct jdl_block;
struct jdl_plane;
struct jdl_local_plane;
struct jdl_scan_list;

// Per-value code of a Huffman table: length 0 means the value is not coded.
struct jdl_huff_code {
  int length;
  int code;
};

// One entry of a look-ahead table: a code length (above the look-ahead bits for the prefix of a longer
// code, 0 where no code starts) and its value.
struct jdl_lookahead_entry {
  int length;
  int value;
};

// A DC (or lossless) or AC Huffman table as the DHT segment defined it, with what decoding derives.
struct jdl_huff_table {
  jdl_huff_code* codes;  // value_limit entries
  uint8_t* bits;         // 16 counts of codes of lengths 1 to 16
  uint8_t* huffval;      // the values in code order
  int total;             // sum of bits
  // Indexed by code length 1 to 16: codes shorter than the length, smallest and largest code of the
  // length (0 and -1 when there is none).
  int value_index[17];
  int min_code[17];
  int max_code[17];
  int value_limit;  // 17 for DC tables, 256 for AC tables
  jdl_lookahead_entry* lookahead;
  // Codes, bits and huffval belong to the tables-only context this table was borrowed from; a DHT for
  // this table number gives the context its own copies instead of changing the lender's.
  int shared;
};

// A quantisation table in natural (row-major) order.
struct jdl_quant_table {
  int32_t values[64];
  void* reciprocal;  // kept for the encoding side; 0 while decoding
  // The DQT segment gave this table number a 16-bit table, which decoding refuses.
  int high_precision;
};

// The SOF segment as read.
struct jdl_frame_header {
  uint16_t length;
  uint8_t precision;
  uint16_t lines;
  uint16_t samples_per_line;
  uint8_t components;
  uint8_t spec[4][3];  // identifier, H << 4 | V, Tq
};

// The SOS segment as read; length 0 until a scan header has been read.
struct jdl_scan_header {
  uint16_t length;
  uint8_t components;
  uint8_t selectors[4][2];  // Cs, Td << 4 | Ta
  uint8_t ss;
  uint8_t se;
  uint8_t ahal;
};

// One block of an MCU: 64 coefficients in natural order that become samples minus 128 in place.
struct jdl_block {
  int32_t* coef;
  int16_t* coef16;  // the 16-bit coefficient area of the dispatched path (16-byte aligned)
  int end_index;    // zig-zag position after the last AC coefficient decoded, 64 without EOB
  void* reserved[2];
};

// The per-component band buffer of the output stage.
struct jdl_plane {
  int width;   // padded image width W
  int rows;    // band height R
  int stride;  // bytes from one buffer row to the next
  uint8_t* buffer;
  uint8_t* read_row;  // the next row the row writer takes
  void* spare;
  int size;  // bytes of the buffer
  uint8_t* row1;
  uint8_t* row2;
  void* raw;  // unaligned allocation of the shared buffer of the dispatched path
};

// Where the producer writes one component while it fills a band.
struct jdl_local_plane {
  int width;
  int rows;
  int stride;
  uint8_t* position;
};

// The rows a lossless row decoder works on: one per component (fused decoders: the destination first).
struct jdl_row_job {
  void* rows[4];
};

// Operation slots the decoding paths fill when decoding starts.
using jdl_hook = jdl_result (*)(jdl_context*);
using jdl_block_decoder = jdl_result (*)(jdl_context*, jdl_block*, int component);
using jdl_row_decoder = jdl_result (*)(jdl_context*, jdl_row_job*, int component);
using jdl_reconstruct = jdl_result (*)(jdl_context*, int16_t* const* differences,
                                       const uint16_t* const* previous, uint16_t* const* output,
                                       int components, const int* widths, int* first_row);
using jdl_predictor_row = void (*)(const int16_t* differences, const uint16_t* previous, uint16_t* output,
                                   int width);
using jdl_marker_reader = jdl_result (*)(jdl_context*);
using jdl_resync = jdl_result (*)(jdl_context*, int n);
using jdl_producer = jdl_result (*)(jdl_context*);
using jdl_row_writer = void (*)(jdl_context*, uint8_t* row);
using jdl_block_store = void (*)(jdl_local_plane*, jdl_context*, jdl_block*);
using jdl_idct = void (*)(jdl_context*, jdl_block*, int component);
// In-place resampling of one component's band: the compact samples (rows x width at `stride`) become
// `out_rows` rows of full width at `out_stride`.
using jdl_upsampler = void (*)(uint8_t* buffer, int width, int rows, int stride, int h, int v, int out_stride,
                               int out_rows);

// A frame component: what the SOF segment gives and what decoding derives from it.
struct jdl_component {
  int id;
  uint8_t h_ratio;  // Hmax / H: the horizontal up-sampling ratio
  uint8_t v_ratio;
  // Blocks across and down in one MCU, their product, and the MCU size in samples.
  int h_blocks;
  int v_blocks;
  int blocks_per_mcu;
  int mcu_width;
  int mcu_height;
  int reduction;  // 1, 2, 4, 8: how much smaller than 8x8 the inverse DCT's output is
  // The up-sampling ratios at reduced scales: what the transform's size leaves of h_ratio and v_ratio.
  uint8_t reduced_h_ratio;
  uint8_t reduced_v_ratio;
  jdl_idct idct;
  jdl_upsampler upsample;
};

inline constexpr int jdl_max_components = 4;
inline constexpr int jdl_max_tables = 4;
inline constexpr int jdl_input_buffer_size = 8192;
// Input states: bytes can be read; the input ended; a marker was met (it is the pending marker).
inline constexpr int jdl_input_open = 1;
inline constexpr int jdl_input_ended = -1;

// A context started for encoding (see jdl_encoding) never decodes rows.
enum jdl_state : int {
  jdl_state_created = 0,
  jdl_state_header = 1,
  jdl_state_started = 2,
  jdl_state_encoding = 3
};

// The encoding side: mode 1 of the start operations prepares the context for encoding a frame like the
// one its header describes. Nothing in the library sets these fields; an encoder built on the library
// sets the mode, quality and options before jdl_start.
struct jdl_reciprocal_record;
// One caller row into the component buffers; 1, or -2 when the band has no room for it.
using jdl_row_feeder = jdl_result (*)(jdl_context*, const uint8_t* row);
// One MCU of level-shifted 16-bit blocks from planes whose buffers start at the MCU's first sample.
using jdl_mcu_builder = void (*)(const jdl_plane* planes, jdl_context*, jdl_block* blocks);
// Box averages of one band: `out_rows` rows of `out_width` samples at the destination's buffer (which
// may be the source's: the output never overtakes what is still to be read).
using jdl_downsampler = void (*)(const jdl_plane* source, jdl_plane* destination, int h, int v, int out_width,
                                 int out_rows);

struct jdl_encoding {
  int mode;             // 1: jdl_start prepares encoding instead of decoding
  int quality;          // quality index of the quantisation tables, 0 to 100
  int two_tables;       // luminance and chrominance tables instead of one
  int color_transform;  // three-component RGB rows become YCbCr while blocks are built
  int whole_image;      // a lossless component buffer holds the whole image plus two rows
  jdl_reciprocal_record* reciprocal_record;  // receives the forward DCT's reciprocal tables
  uint16_t* reciprocal_block;                // the block handed to the record; released with the tables
  jdl_row_feeder feeder;
  jdl_mcu_builder mcu_builder;
  jdl_downsampler downsample[jdl_max_components];
  int downsample_width[jdl_max_components];
  int downsample_rows[jdl_max_components];
};

// What decoding a band changes and the next band goes on from: the bit reader, the input's state, the
// predictions, the restart and MCU-row counters and the markers last met. One value, so that a band start
// is saved and put back whole; the read-ahead buffer's bytes stay outside (going back re-reads them from
// the source). Without padding, so that two states compare as bytes.
struct jdl_entropy_state {
  uint64_t bit_buffer;  // bits enter at the bottom
  int64_t unfetched;    // bytes of the stream not yet fetched; negative: until the source ends
  int bits_available;
  int padded_bits;  // zero bits added after the data ended, since the last reset
  int input_state;  // jdl_input_open, jdl_input_ended, or jdl_marker_met with the pending marker
  int pending_marker;
  int decode_status;
  int dc_prediction[jdl_max_components];
  int eob_run;       // blocks of a progressive AC scan still to pass over
  int restart_mcus;  // MCUs decoded in the current restart interval
  int next_restart;  // number of the RST marker expected after the current interval
  int skip_carry;    // MCUs still to skip after a resynchronisation
  int mcu_row;
  int last_marker;
  int last_restart_marker;  // the marker that ended the last interval
};
static_assert(std::has_unique_object_representations_v<jdl_entropy_state>);

// How the strips of an old-style frame (see jdl_set_strip_rows) are read: following one another in the
// source, each at a byte boundary; each from its own first byte; all as one stream.
enum jdl_strip_mode : int { jdl_strips_follow = 0, jdl_strips_apart = 1, jdl_strips_through = 2 };

struct jdl_context {
  // Output and frame summary.
  jdl_color output_color;
  jdl_color stream_color;  // 0 until an APP segment declares one
  uint32_t container_bits;
  uint32_t output_components;
  uint32_t component_count;
  uint32_t precision;
  uint16_t width;  // the reduced output size once a scale above 1 has been started
  uint16_t height;
  int density_unit;
  int x_density;
  int y_density;

  // Band and output.
  uint16_t band_rows_left;
  jdl_plane* planes;
  jdl_row_writer row_writer;

  // MCU layout.
  int mcus_per_row;
  int mcu_rows;
  int blocks_in_mcu;
  int block_cursor;
  int block_count;
  jdl_block* blocks;
  void* block_memory;
  int band_height;
  jdl_block_store block_store;

  // Tables and scan selectors.
  int quant_selector[jdl_max_components];
  int quant_count;
  int quant_high_precision;
  jdl_quant_table* quant;
  int restart_interval;
  int component_id[jdl_max_components];
  int dc_selector[jdl_max_components];
  int ac_selector[jdl_max_components];
  int dc_count;
  int ac_count;
  jdl_huff_table* dc_tables;
  jdl_huff_table* ac_tables;

  // Entropy decoder.
  jdl_entropy_state entropy;
  jdl_hook restart_hook;
  const uint8_t* zigzag;

  // Ownership flags and comment.
  int huff_borrowed;
  int quant_borrowed;
  char* comment;

  // Operation slots.
  jdl_producer producer;
  jdl_block_decoder block_decoder;
  jdl_row_decoder row_decoder;
  jdl_reconstruct reconstruct;
  jdl_predictor_row predictor_row;

  // Scan and frame copies.
  jdl_scan_header scan;
  int in_scan[jdl_max_components];
  int sof;  // second byte of the SOF marker, 0 before one is read
  jdl_frame_header frame;

  // Luminance only, the look-ahead tables and the read-ahead buffer.
  int luminance_only;
  int lookahead_bits;
  int huff_changed;
  int buffer_count;  // bytes in the read-ahead buffer
  int buffer_pos;
  uint8_t* buffer;
  const int32_t* range_limit;  // entry 640 of the range-limit table
  jdl_quant_table* prepared;   // the AAN-scaled tables for full-size inverse DCTs

  // Output per component.
  jdl_component comp[jdl_max_components];
  uint32_t scale;

  // Strips.
  int32_t strip_rows;
  int32_t strip_countdown;
  int32_t strip_index;   // the strip being decoded, from 0
  jdl_strips strips;     // null to_strip: strips follow one another in the source
  int strip_mode;        // a jdl_strip_mode
  int band_ends_strip;   // the band being decoded ends a strip read apart from the next one
  int account_bytes;     // coded bytes left before an interval's marker count as data that ended early
  int strips_apart;      // the strips of a strip source are read apart (jdl_set_strips_apart)
  int bytes_after_rows;  // a strip read apart held bytes after the marker its rows ended at

  // Callers' words.
  void* user;
  void* source_handle;

  // Marker operations.
  jdl_marker_reader read_marker;
  jdl_resync resync;

  // Path flags.
  int dispatched;
  int fused_output;

  // Header arguments.
  jdl_color wanted_color;
  int32_t length;

  void* private_state;

  jdl_allocator allocator;
  jdl_source source;

  int state;
  jdl_result header_result;  // what jdl_read_header returned

  uint32_t app_count;
  jdl_app_segment app[jdl_max_app_segments];

  uint8_t* lossless_destination;

  // Sub-images.
  jdl_scan_list* scan_list;
  int subimage_index;  // -1 for a main context
  int32_t start_position;

  // Sampling factors as read from the SOF segment.
  uint8_t h_factor[jdl_max_components];
  uint8_t v_factor[jdl_max_components];

  int sampling_class;

  jdl_encoding encoding;
};

// The sub-image scan list: the identifier of the component of each single-component scan, in order.
struct jdl_scan_list {
  uint8_t* data;
  int size;
  int* scan_components;
  jdl_context** subdecoders;
  uint32_t count;
  void (*release)(jdl_context* owner, jdl_scan_list* list);
};

// Source and allocator wrappers.
int jdl_src_getc(jdl_context* c);
int jdl_src_read(jdl_context* c, void* buffer, int n);
int jdl_src_read_u16(jdl_context* c);
int jdl_src_tell(jdl_context* c);
int jdl_src_seek(jdl_context* c, int position);
int jdl_src_remaining(jdl_context* c);
void* jdl_alloc(jdl_context* c, size_t bytes);
void* jdl_calloc(jdl_context* c, size_t count, size_t size);
void jdl_free(jdl_context* c, void* memory);

// The zig-zag to natural order table of T.81.
const uint8_t* jdl_zigzag();

// Internal accessors used by the decoding paths.
inline int jdl_dc_prediction(const jdl_context* c, int i) {
  return c->entropy.dc_prediction[i];
}
inline void jdl_set_dc_prediction(jdl_context* c, int i, int v) {
  c->entropy.dc_prediction[i] = v;
}
inline int* jdl_dc_predictions(jdl_context* c) {
  return c->entropy.dc_prediction;
}
inline int* jdl_dc_selectors(jdl_context* c) {
  return c->dc_selector;
}
inline int* jdl_ac_selectors(jdl_context* c) {
  return c->ac_selector;
}
inline int* jdl_quant_selectors(jdl_context* c) {
  return c->quant_selector;
}
inline int jdl_dc_table_count(const jdl_context* c) {
  return c->dc_count;
}
inline int jdl_ac_table_count(const jdl_context* c) {
  return c->ac_count;
}
inline int jdl_quant_table_count(const jdl_context* c) {
  return c->quant_count;
}
inline const uint8_t* jdl_dc_table_bits(const jdl_context* c, int i) {
  return i < c->dc_count ? c->dc_tables[i].bits : nullptr;
}
inline const uint8_t* jdl_dc_table_values(const jdl_context* c, int i) {
  return i < c->dc_count ? c->dc_tables[i].huffval : nullptr;
}
inline const uint8_t* jdl_ac_table_bits(const jdl_context* c, int i) {
  return i < c->ac_count ? c->ac_tables[i].bits : nullptr;
}
inline const uint8_t* jdl_ac_table_values(const jdl_context* c, int i) {
  return i < c->ac_count ? c->ac_tables[i].huffval : nullptr;
}
inline const jdl_quant_table* jdl_quant_table_at(const jdl_context* c, int i) {
  return i < c->quant_count ? &c->quant[i] : nullptr;
}
inline int jdl_scan_ss(const jdl_context* c) {
  return c->scan.ss;
}
inline int jdl_scan_al(const jdl_context* c) {
  return c->scan.ahal & 0x0F;
}
inline int jdl_pending_marker(const jdl_context* c) {
  return c->entropy.pending_marker;
}
inline void jdl_set_pending_marker(jdl_context* c, int m) {
  c->entropy.pending_marker = m;
}
inline void jdl_set_last_marker(jdl_context* c, int m) {
  c->entropy.last_marker = static_cast<uint8_t>(m);
}
inline void jdl_set_restart_marker(jdl_context* c, int m) {
  c->entropy.last_restart_marker = static_cast<uint8_t>(m);
}
inline void jdl_set_height(jdl_context* c, uint16_t h) {
  c->height = h;
}
inline void* jdl_private_state(const jdl_context* c) {
  return c->private_state;
}
inline void jdl_set_private_state(jdl_context* c, void* p) {
  c->private_state = p;
}
inline int jdl_sampling_mode(const jdl_context* c) {
  return c->sampling_class;
}
inline void jdl_set_restart_hook(jdl_context* c, jdl_hook f) {
  c->restart_hook = f;
}
inline void jdl_set_block_decoder(jdl_context* c, jdl_block_decoder f) {
  c->block_decoder = f;
}
inline void jdl_set_block_decoder(jdl_context* c, jdl_row_decoder f) {
  c->row_decoder = f;
}
inline void jdl_set_marker_reader(jdl_context* c, jdl_marker_reader f) {
  c->read_marker = f;
}
inline void jdl_set_resync(jdl_context* c, jdl_resync f) {
  c->resync = f;
}
inline void jdl_set_reconstruct(jdl_context* c, jdl_reconstruct f) {
  c->reconstruct = f;
}
inline void jdl_set_predictor_row(jdl_context* c, jdl_predictor_row f) {
  c->predictor_row = f;
}
inline void jdl_set_idct(jdl_context* c, int i, jdl_idct f) {
  c->comp[i].idct = f;
}
inline void jdl_set_fused_output(jdl_context* c) {
  c->fused_output = 1;
}

// The frame check run first by jdl_start: refuses frames no decoding path takes and decides the path.
jdl_result jdl_check_frame(jdl_context* c);
// The last steps of a start once the output geometry is set up: row writer and planes, up-samplers,
// the row producer, and the started state.
jdl_result jdl_start_rows(jdl_context* c, jdl_producer producer);

}  // namespace zot
