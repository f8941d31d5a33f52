// A single-scan baseline JPEG decoded through the kernels, block by block.
#include "support/jpeg_kernel_scan.h"

#include <algorithm>
#include <array>

namespace zot::test {
namespace {

// Turns a baseline stream into tables, block geometry and raw entropy-coded bytes, then feeds
// those bytes to the kernels of one variant. The reader must run first, because the decoder takes
// its Huffman tables, sampling factors and grid sizes from the filled scan. Decoding walks MCU by
// MCU and carries the byte position, pending marker, bit state and DC predictors from one block to
// the next. At each restart boundary the marker is passed and the state and predictors begin
// afresh. The first kernel that fails ends the walk with its status.
int be16(const std::vector<uint8_t>& s, size_t p) {
  return (s[p] << 8) | s[p + 1];
}

// Moves past the restart marker the decoder stopped at (or has already read).
bool skip_restart_marker(const std::vector<uint8_t>& data, int32_t* position, int32_t* marker) {
  // A pending marker code is judged without moving the position, and cleared so that the next
  // interval starts with none pending.
  if (*marker != 0) {
    const bool restart = *marker >= 0xD0 && *marker <= 0xD7;
    *marker = 0;
    return restart;
  }
  // With no pending marker, the search runs forward from the decoder's position and passes over
  // leftover entropy-coded bytes.
  size_t p = static_cast<size_t>(*position);
  while (p + 1 < data.size()) {
    if (data[p] != 0xFF) {
      ++p;
      continue;
    }
    const uint8_t next = data[p + 1];
    // FF 00 is a stuffed data byte, so both bytes are passed together.
    if (next == 0x00) {
      p += 2;
    } else if (next == 0xFF) {
      // Only one byte is passed, since the second FF may itself open the marker: FF FF D3 is found
      // as D3.
      ++p;
    } else {
      *position = static_cast<int32_t>(p + 2);
      // Another marker, such as EOI, gives false even though the position has already moved past
      // it.
      return next >= 0xD0 && next <= 0xD7;
    }
  }
  return false;
}

}  // namespace

// Walks the segments from SOI to the first SOS, filling the scan as tables and frame data turn up;
// segments it does not use are skipped by their length.
std::optional<jpeg_baseline_scan> read_baseline_scan(const std::vector<uint8_t>& s) {
  jpeg_baseline_scan scan;
  struct frame_component {
    int id, h, v, tq;
  };
  std::vector<frame_component> frame;
  if (s.size() < 4 || s[0] != 0xFF || s[1] != 0xD8) return std::nullopt;
  size_t p = 2;
  while (p + 4 <= s.size()) {
    if (s[p] != 0xFF) return std::nullopt;
    const int code = s[p + 1];
    // Extra FF bytes may pad the space before a marker, so one is dropped and the code is read
    // again.
    if (code == 0xFF) {
      ++p;
      continue;
    }
    const size_t length = static_cast<size_t>(be16(s, p + 2));
    // The length counts its own two bytes but not the marker: a DQT at 2 with length 67 has its
    // body at 6 and ends at 71, which leaves 65 bytes of payload.
    const size_t body = p + 4, end = p + 2 + length;
    if (end > s.size()) return std::nullopt;
    if (code == 0xC0) {
      scan.height = be16(s, body + 1);
      scan.width = be16(s, body + 3);
      for (int i = 0, n = s[body + 5]; i < n; ++i) {
        const size_t c = body + 6 + 3 * i;
        // One byte packs both sampling factors, so 0x21 gives h = 2 and v = 1.
        frame.push_back({s[c], s[c + 1] >> 4, s[c + 1] & 15, s[c + 2]});
      }
    } else if (code >= 0xC1 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      // C4, C8 and CC lie in the same code range but are not frame headers, so they must not be
      // refused here.
      return std::nullopt;
    } else if (code == 0xC4) {
      // One DHT segment may hold several tables, each a class and slot byte, 16 code counts and as
      // many values as the counts add up to.
      for (size_t q = body; q < end;) {
        const int kind = s[q] >> 4, slot = s[q] & 3;
        int total = 0;
        for (int i = 0; i < 16; ++i) total += scan.bits[kind][slot][i] = s[q + 1 + i];
        for (int i = 0; i < total; ++i) scan.values[kind][slot][i] = s[q + 17 + i];
        scan.table_present[kind][slot] = true;
        q += 17 + static_cast<size_t>(total);
      }
    } else if (code == 0xDB) {
      for (size_t q = body; q < end; q += 65) {
        static constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
        if (s[q] >> 4 != 0) return std::nullopt;  // 8-bit quantisers only
        // Quantisers arrive in zig-zag order and are stored in natural order, so k = 2 lands at
        // position 8.
        for (int k = 0; k < 64; ++k) scan.quant[s[q] & 3][kNatural[k]] = s[q + 1 + k];
      }
    } else if (code == 0xDD) {
      scan.restart_interval = be16(s, body);
    } else if (code == 0xDA) {
      const int n = s[body];
      // A scan with only some of the frame's components is refused, as is one that names
      // components before a frame was read.
      if (n != static_cast<int>(frame.size())) return std::nullopt;
      for (int i = 0; i < n; ++i) {
        const int id = s[body + 1 + 2 * i], tables = s[body + 2 + 2 * i];
        // Matching by id keeps the components in scan order, the order in which an MCU codes their
        // blocks.
        for (const frame_component& f : frame)
          if (f.id == id) {
            jpeg_scan_component c;
            c.h = f.h;
            c.v = f.v;
            c.quant_table = f.tq;
            c.dc_table = tables >> 4;
            c.ac_table = tables & 15;
            scan.components.push_back(c);
          }
      }
      scan.entropy.assign(s.begin() + static_cast<std::ptrdiff_t>(end), s.end());
      break;
    }
    p = end;
  }
  // Also catches a stream that ran out before its SOS, since components are added only there.
  if (scan.components.empty() || scan.width == 0 || scan.height == 0) return std::nullopt;
  for (const jpeg_scan_component& c : scan.components) {
    scan.max_h = std::max(scan.max_h, c.h);
    scan.max_v = std::max(scan.max_v, c.v);
  }
  scan.interleaved = scan.components.size() > 1;
  // Partial MCUs count as whole: width 17 with max_h 2 gives (17 + 15) / 16 = 2 columns.
  scan.mcu_columns = (scan.width + 8 * scan.max_h - 1) / (8 * scan.max_h);
  scan.mcu_rows = (scan.height + 8 * scan.max_v - 1) / (8 * scan.max_v);
  for (jpeg_scan_component& c : scan.components) {
    if (scan.interleaved) {
      c.width_in_blocks = scan.mcu_columns * c.h;
      c.height_in_blocks = scan.mcu_rows * c.v;
    } else {
      // A lone component is coded without MCU padding, so width 17 needs 3 blocks even when its h
      // is 2.
      c.width_in_blocks = ((scan.width * c.h + scan.max_h - 1) / scan.max_h + 7) / 8;
      c.height_in_blocks = ((scan.height * c.v + scan.max_v - 1) / scan.max_v + 7) / 8;
    }
  }
  return scan;
}

jpeg_kernel_result decode_baseline_scan(const jpeg_baseline_scan& scan, int variant, bool transform,
                                        bool keep) {
  jpeg_kernel_result result;
  std::array<std::array<huff_dec_table, 4>, 2> tables{};
  for (int kind = 0; kind < 2; ++kind)
    for (int slot = 0; slot < 4; ++slot)
      if (scan.table_present[kind][slot]) {
        const kernel_status s = huff_dec_table_init_table[variant](
            scan.bits[kind][slot], scan.values[kind][slot], &tables[kind][slot]);
        if (s != kernel_ok) {
          result.status = s;
          return result;
        }
      }
  const huff_decode_block_fn decode = huff_decode_block_table[variant];
  const dequantize_idct_fn idct = dequantize_idct_table[variant];
  const size_t n = scan.components.size();
  // The grids start zeroed, so after a failure the blocks not yet reached stay zero.
  if (keep)
    for (const jpeg_scan_component& c : scan.components)
      result.blocks.emplace_back(static_cast<size_t>(c.width_in_blocks) * c.height_in_blocks * 64);
  int16_t scratch[64];

  huff_dec_state state;
  huff_dec_state_init_table[variant](&state);
  int16_t dc[4] = {};
  int32_t position = 0, marker = 0;
  const int32_t length = static_cast<int32_t>(scan.entropy.size());
  // In a scan of one component an MCU is a single block, whatever its sampling factors.
  const int mcus = scan.interleaved
                       ? scan.mcu_columns * scan.mcu_rows
                       : scan.components[0].width_in_blocks * scan.components[0].height_in_blocks;
  for (int mcu = 0; mcu < mcus; ++mcu) {
    // No marker precedes the first interval, hence mcu > 0; an interval of 4 looks for one before
    // MCUs 4, 8 and so on.
    if (scan.restart_interval > 0 && mcu > 0 && mcu % scan.restart_interval == 0) {
      if (!skip_restart_marker(scan.entropy, &position, &marker)) {
        result.status = kernel_no_code;
        return result;
      }
      // Each restart interval is coded independently, so bits or DC predictors kept from the one
      // before would spoil its blocks.
      huff_dec_state_init_table[variant](&state);
      for (int16_t& d : dc) d = 0;
    }
    for (size_t ci = 0; ci < n; ++ci) {
      const jpeg_scan_component& c = scan.components[ci];
      const int blocks_h = scan.interleaved ? c.h : 1, blocks_v = scan.interleaved ? c.v : 1;
      for (int by = 0; by < blocks_v; ++by)
        for (int bx = 0; bx < blocks_h; ++bx) {
          // For 2x2 sampling and 4 MCU columns, MCU 5 with by 0 and bx 1 lands in row 2, column 3.
          const int row = scan.interleaved ? (mcu / scan.mcu_columns) * c.v + by : mcu / c.width_in_blocks;
          const int column = scan.interleaved ? (mcu % scan.mcu_columns) * c.h + bx : mcu % c.width_in_blocks;
          int16_t* block =
              keep ? result.blocks[ci].data() + (static_cast<size_t>(row) * c.width_in_blocks + column) * 64
                   : scratch;
          const kernel_status s = decode(scan.entropy.data(), length, &position, block, &dc[ci], &marker,
                                         &tables[0][c.dc_table], &tables[1][c.ac_table], &state);
          if (s != kernel_ok) {
            result.status = s;
            return result;
          }
          // The transform overwrites the coefficients, so kept blocks then hold its output
          // instead.
          if (transform) idct(block, block, scan.quant[c.quant_table]);
        }
    }
  }
  return result;
}

}  // namespace zot::test
