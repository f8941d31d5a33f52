// JBIG (T.82 / T.85) bi-level image decoder for the sequential, single-layer subset: plain operations
// over one context record, fed by a byte-input callback and given line memory by callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zot {

struct jbig_decoder_context;

// Returns the next byte of the stream. At the end of its data it stores jbig_error_input_ended
// (jbig_set_error) and returns 0.
using jbig_byte_input_function = uint8_t (*)(jbig_decoder_context* context, void* user);
using jbig_allocate_function = void* (*)(void* user, size_t size);
using jbig_release_function = void (*)(void* user, void* memory, size_t size);

inline constexpr int32_t jbig_decoder_version = 1;
inline constexpr int32_t jbig_decoder_revision = 5;

// Plane mode 3 decodes 1 to 35 bit planes; modes 0 to 2 take one plane only.
inline constexpr int32_t jbig_plane_mode_single = 0;
inline constexpr int32_t jbig_plane_mode_multi = 3;

inline constexpr uint32_t jbig_max_planes = 35;
inline constexpr uint32_t jbig_plane_slots = 36;
inline constexpr uint32_t jbig_max_atmoves = 64;
inline constexpr uint32_t jbig_pushback_size = 8;
// Zero bytes in front of every line: the template and the adaptive pixel (up to 127 pixels back)
// read there instead of testing x against 0.
inline constexpr uint32_t jbig_line_margin = 20;
// The most line memory jbig_start asks for; a larger XD or P is refused with jbig_error_memory
// before the allocation callback is called.
inline constexpr uint64_t jbig_max_line_memory = uint64_t{256} << 20;

enum jbig_error_code : int32_t {
  jbig_ok = 0,
  jbig_error_arguments = 1,
  jbig_error_state = 3,
  jbig_error_input_ended = 4,
  jbig_error_memory = 5,
  jbig_error_abort = 6,
  jbig_error_marker_expected = 8,
  jbig_error_atmove_count = 9,
  jbig_error_newlen = 10,
  jbig_error_dl = 11,
  jbig_error_d = 12,
  jbig_error_planes = 13,
  jbig_error_yd = 15,
  jbig_error_l0 = 16,
  jbig_error_mx = 17,
  jbig_error_my = 18,
  jbig_error_atmove_tx = 19,
  jbig_error_atmove_ty = 20,
};

enum jbig_stream_state : uint32_t {
  jbig_state_initialised = 0x4001,
  jbig_state_header_read = 0x4002,
  jbig_state_sdnorm = 0x4004,
  jbig_state_sdrst = 0x4008,
  jbig_state_stripe_data = 0x4010,
  jbig_state_finished = 0x4020,
};

// BIH option and order bits.
inline constexpr uint8_t jbig_option_lrltwo = 0x40;
inline constexpr uint8_t jbig_option_vlength = 0x20;
inline constexpr uint8_t jbig_option_tpdon = 0x10;
inline constexpr uint8_t jbig_option_tpbon = 0x08;
inline constexpr uint8_t jbig_option_dpon = 0x04;
inline constexpr uint8_t jbig_option_dppriv = 0x02;
inline constexpr uint8_t jbig_option_dplast = 0x01;
inline constexpr uint8_t jbig_order_hitolo = 0x08;
inline constexpr uint8_t jbig_order_seq = 0x04;
inline constexpr uint8_t jbig_order_ileave = 0x02;
inline constexpr uint8_t jbig_order_smid = 0x01;

struct jbig_atmove {
  uint32_t yat;
  int8_t tx;
  uint8_t ty;
};

struct jbig_plane_state {
  uint8_t reset;  // the next stripe starts afresh (first stripe, or the last one ended with SDRST)
  uint8_t lntp;   // typical prediction: 1 while the previous line was not typical
  uint8_t tx;     // adaptive pixel offset in effect; 0 = default position
  uint8_t ty;
  uint32_t atmove_count;
  jbig_atmove atmoves[jbig_max_atmoves];  // moves for the stripe being decoded, in YAT order
  uint8_t* previous_line;                 // line y - 1
  uint8_t* line_before;                   // line y - 2
  uint32_t a;
  uint32_t c;
  int32_t ct;
  uint8_t states[1024];  // per context: probability state in bits 0-6, MPS in bit 7
};

struct jbig_decoder_context {
  int32_t error;
  int32_t plane_mode;

  jbig_byte_input_function byte_input;
  void* byte_input_user;
  jbig_allocate_function allocate;
  void* allocate_user;
  jbig_release_function release;
  void* release_user;

  // The bi-level image header.
  uint8_t dl;
  uint8_t d;
  uint8_t p;
  uint32_t xd;
  uint32_t yd;
  uint32_t l0;
  uint8_t mx;
  uint8_t my;
  uint8_t order;
  uint8_t options;

  uint32_t pending_count;
  jbig_atmove pending[jbig_max_atmoves];  // read from the stream, taken by the next stripe

  uint8_t* line_memory;
  size_t line_memory_size;
  size_t line_bytes;      // (XD + 7) / 8
  uint8_t* current_line;  // the buffer the next line is decoded into

  uint32_t plane;
  uint32_t stripe;
  uint32_t y;

  jbig_plane_state planes[jbig_plane_slots];

  uint32_t state;
  uint32_t pushback_count;
  uint8_t pushback[jbig_pushback_size];
};

// Sets up a zeroed context; version, revision and record size must be jbig_decoder_version,
// jbig_decoder_revision and sizeof(jbig_decoder_context).
int32_t jbig_decoder_init(jbig_decoder_context* context, int32_t plane_mode, int32_t version,
                          int32_t revision, size_t record_size);
int32_t jbig_set_byte_input(jbig_decoder_context* context, jbig_byte_input_function input, void* user);
void jbig_set_allocator(jbig_decoder_context* context, jbig_allocate_function allocate, void* user);
void jbig_set_deallocator(jbig_decoder_context* context, jbig_release_function release, void* user);
// Stores code unless an error is stored already (the first error stands).
void jbig_set_error(jbig_decoder_context* context, int32_t code);

int32_t jbig_read_header(jbig_decoder_context* context);
int32_t jbig_start(jbig_decoder_context* context);
// Decodes the next line of the current plane into out ((XD + 7) / 8 bytes; out may be null to skip
// it). Once every line of every plane is done it returns 0 and writes nothing.
int32_t jbig_decode_line(jbig_decoder_context* context, uint8_t* out);
int32_t jbig_finish(jbig_decoder_context* context);

uint32_t jbig_current_line(const jbig_decoder_context* context);
uint32_t jbig_current_plane(const jbig_decoder_context* context);
uint32_t jbig_planes(const jbig_decoder_context* context);
int32_t jbig_error(const jbig_decoder_context* context);

}  // namespace zot
