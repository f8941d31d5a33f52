// The output of lossless frames: planes, row writers and row producers.
#include "lib/qvjpeg/losslessoutput.h"

#include <cstring>

#include "lib/qvjpeg/lossless.h"
#include "lib/qvjpeg/output.h"

namespace zot {

namespace {

constexpr uint8_t kFailedRow = 0x80;

inline const uint16_t* samples(const jdl_plane& p) {
  return reinterpret_cast<const uint16_t*>(p.read_row);
}

// Components interleaved, each sample shifted by the point transform; N = 0 takes the count at run time.
template <int N, bool Wide>
void write_interleaved(jdl_context* c, uint8_t* row) {
  const int n = N > 0 ? N : static_cast<int>(c->component_count);
  const int shift = jdl_scan_al(c);
  const int width = c->width;
  for (int k = 0; k < n; ++k) {
    const uint16_t* in = samples(c->planes[k]);
    for (int x = 0; x < width; ++x) {
      const auto v = static_cast<uint16_t>(static_cast<uint32_t>(in[x]) << shift);
      const size_t at = static_cast<size_t>(x) * n + k;
      if constexpr (Wide) {
        std::memcpy(row + 2 * at, &v, 2);
      } else {
        row[at] = static_cast<uint8_t>(v);
      }
    }
  }
}

size_t output_row_bytes(const jdl_context* c) {
  if (c->subimage_index >= 0) return size_t{c->width} * 2;
  return size_t{c->width} * c->output_components * (c->container_bits / 8);
}

enum class producer_kind { fused, planes, sub };

// One row: decode (fused rows write the destination themselves), the marker after a completed restart
// interval, reconstruction and output. A row whose decoding failed reads 0x80 in every byte; so does one
// whose interval marker was missing and could not be found again.
template <producer_kind Kind>
jdl_result produce(jdl_context* c) {
  const int n = static_cast<int>(c->component_count);
  const int selected = Kind == producer_kind::sub ? jdl_lossless_selected(c) : -1;
  int* first_row = &c->entropy.dc_prediction[selected < 0 ? 0 : selected];
  if (c->entropy.mcu_row == 0) *first_row = 1;
  // Rows of the intervals a resynchronisation passed over are not decoded.
  if (c->entropy.skip_carry > 0) {
    c->entropy.skip_carry -= c->width;
    std::memset(c->lossless_destination, kFailedRow, output_row_bytes(c));
    ++c->entropy.mcu_row;
    return jdl_warning_data_ended;
  }

  jdl_row_job job{};
  if constexpr (Kind == producer_kind::fused) {
    job.rows[0] = c->lossless_destination;
  } else {
    for (int k = 0; k < n; ++k) {
      if (selected < 0 || k == selected) job.rows[k] = c->planes[k].buffer;
    }
  }
  bool failed = c->row_decoder(c, &job, selected < 0 ? n : selected) <= 0;
  jdl_result result = failed ? jdl_warning_data_ended : jdl_ok;

  bool interval_ended = false;
  if (c->restart_interval > 0) {
    c->entropy.restart_mcus += c->width;
    if (c->entropy.restart_mcus >= c->restart_interval) {
      c->entropy.restart_mcus = 0;
      interval_ended = true;
      // No interval follows the image's last row: what comes after it (EOI, DNL, or nothing in a cut
      // stream) says nothing about the rows.
      if (c->entropy.mcu_row + 1 < c->height) {
        c->restart_hook(c);
        if (c->read_marker(c) > 0) {
          // Any marker that ends the interval keeps the rows in step, whatever its number.
          c->entropy.next_restart = (c->entropy.next_restart + 1) & 7;
        } else {
          result = jdl_warning_data_ended;
          if (c->resync(c, 1) > 0) {
            // The number of the marker found tells how many intervals were passed over.
            const int found = c->entropy.last_restart_marker - 0xD0;
            c->entropy.skip_carry = ((found - c->entropy.next_restart) & 7) * c->restart_interval;
            c->entropy.next_restart = (found + 1) & 7;
          } else {
            failed = true;
          }
        }
      }
    }
  }

  if constexpr (Kind != producer_kind::fused) {
    if (!failed) {
      int16_t* differences[jdl_max_components] = {};
      const uint16_t* previous[jdl_max_components] = {};
      uint16_t* output[jdl_max_components] = {};
      int widths[jdl_max_components] = {};
      for (int k = 0; k < n; ++k) {
        widths[k] = c->width;
        if (job.rows[k] == nullptr) continue;
        jdl_plane& p = c->planes[k];
        differences[k] = reinterpret_cast<int16_t*>(p.buffer);
        previous[k] = reinterpret_cast<const uint16_t*>(p.row1);
        output[k] = reinterpret_cast<uint16_t*>(p.row2);
      }
      c->reconstruct(c, differences, previous, output, n, widths, first_row);
    }
    // The row just made becomes the row above the next one, and the row written out.
    for (int k = 0; k < n; ++k) {
      if (job.rows[k] == nullptr) continue;
      jdl_plane& p = c->planes[k];
      if (failed) std::memset(p.row2, kFailedRow, static_cast<size_t>(p.size));
      uint8_t* made = p.row2;
      p.row2 = p.row1;
      p.row1 = made;
      p.read_row = made;
    }
    if (!failed) c->row_writer(c, c->lossless_destination);
  }
  if (failed) std::memset(c->lossless_destination, kFailedRow, output_row_bytes(c));

  // A new interval starts a new prediction.
  if (interval_ended) *first_row = 1;
  ++c->entropy.mcu_row;
  return result;
}

}  // namespace

jdl_result jdl_setup_lossless_planes(jdl_context* c) {
  const int n = static_cast<int>(c->component_count);
  jdl_release_planes(c);
  c->planes = static_cast<jdl_plane*>(jdl_calloc(c, static_cast<size_t>(n), sizeof(jdl_plane)));
  if (c->planes == nullptr) return jdl_error_memory;
  const size_t row = size_t{c->width} * 2;
  for (int i = 0; i < n; ++i) {
    jdl_plane& p = c->planes[i];
    p.width = c->width;
    p.rows = 1;
    p.stride = static_cast<int>(row);
    p.size = static_cast<int>(row);
    p.buffer = static_cast<uint8_t*>(jdl_calloc(c, 3, row));
    if (p.buffer == nullptr) return jdl_error_memory;
    p.row1 = p.buffer + row;
    p.row2 = p.buffer + 2 * row;
    p.read_row = p.row1;
  }
  return jdl_ok;
}

jdl_result jdl_choose_lossless_row_writer(jdl_context* c) {
  const int n = static_cast<int>(c->component_count);
  const bool wide = c->container_bits == 16;
  if (c->subimage_index >= 0) {
    c->row_writer = jdl_write_row_lossless_sub;
  } else if (n == 1) {
    c->row_writer = wide ? jdl_write_row_lossless_1_16 : jdl_write_row_lossless_1;
  } else if (n == 3) {
    c->row_writer = wide ? jdl_write_row_lossless_3_16 : jdl_write_row_lossless_3;
  } else if (n == 4) {
    c->row_writer = wide ? jdl_write_row_lossless_4_16 : jdl_write_row_lossless_4;
  } else {
    c->row_writer = jdl_write_row_lossless_n;
  }
  return jdl_setup_lossless_planes(c);
}

void jdl_choose_lossless_producer(jdl_context* c) {
  const int n = static_cast<int>(c->component_count);
  const bool main = c->subimage_index < 0;
  if (c->fused_output) {
    if (n == 1) {
      c->producer = jdl_produce_lossless_fused_1;
    } else if (!main) {
      c->producer = jdl_produce_lossless_sub;
    } else {
      c->producer = n == 3 ? jdl_produce_lossless_fused_3 : jdl_produce_lossless_fused_4;
    }
  } else if (n == 1 && c->container_bits == 16) {
    c->producer = jdl_produce_lossless_1_16;
  } else {
    c->producer = main ? jdl_produce_lossless : jdl_produce_lossless_sub;
  }
}

void jdl_write_row_lossless_1(jdl_context* c, uint8_t* row) {
  write_interleaved<1, false>(c, row);
}

void jdl_write_row_lossless_1_16(jdl_context* c, uint8_t* row) {
  write_interleaved<1, true>(c, row);
}

void jdl_write_row_lossless_3(jdl_context* c, uint8_t* row) {
  write_interleaved<3, false>(c, row);
}

void jdl_write_row_lossless_3_16(jdl_context* c, uint8_t* row) {
  write_interleaved<3, true>(c, row);
}

void jdl_write_row_lossless_4(jdl_context* c, uint8_t* row) {
  write_interleaved<4, false>(c, row);
}

void jdl_write_row_lossless_4_16(jdl_context* c, uint8_t* row) {
  write_interleaved<4, true>(c, row);
}

void jdl_write_row_lossless_n(jdl_context* c, uint8_t* row) {
  if (c->container_bits == 16) {
    write_interleaved<0, true>(c, row);
  } else {
    write_interleaved<0, false>(c, row);
  }
}

void jdl_write_row_lossless_sub(jdl_context* c, uint8_t* row) {
  const jdl_plane& p = c->planes[jdl_lossless_selected(c)];
  std::memcpy(row, p.read_row, static_cast<size_t>(p.size));
}

jdl_result jdl_produce_lossless_fused_1(jdl_context* c) {
  return produce<producer_kind::fused>(c);
}

jdl_result jdl_produce_lossless_fused_3(jdl_context* c) {
  return produce<producer_kind::fused>(c);
}

jdl_result jdl_produce_lossless_fused_4(jdl_context* c) {
  return produce<producer_kind::fused>(c);
}

jdl_result jdl_produce_lossless_1_16(jdl_context* c) {
  return produce<producer_kind::planes>(c);
}

jdl_result jdl_produce_lossless(jdl_context* c) {
  return produce<producer_kind::planes>(c);
}

jdl_result jdl_produce_lossless_sub(jdl_context* c) {
  return produce<producer_kind::sub>(c);
}

}  // namespace zot
