// JPEG streams around the encoding kernels' output, for independent decoders: DHT segments, SOF3
// (lossless) and SOF0 (baseline) streams, and dcmtk's dcmdjpeg as the decoder of lossless streams.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/entropywriter.h"

namespace zot::test {

// A DHT segment with one table (class 0 DC or lossless, 1 AC).
std::vector<uint8_t> dht_segment(int table_class, int id, const huffman_spec& spec);

struct stream_component {
  int h = 1, v = 1, quant_table = 0, dc_table = 0, ac_table = 0;
};

// SOI, SOF3, one DHT per component (table j for component j), SOS with the predictor and point
// transform, the entropy-coded data, EOI.
std::vector<uint8_t> lossless_stream(int precision, int width, int height, int predictor, int point_transform,
                                     const std::vector<huffman_spec>& tables,
                                     const std::vector<uint8_t>& entropy);

// SOI, DQT (tables in zig-zag order), SOF0, DHTs (dc[i] and ac[i] as table i), one interleaved SOS
// over every component, the entropy-coded data, EOI.
std::vector<uint8_t> baseline_stream(int width, int height, const std::vector<stream_component>& components,
                                     const std::vector<std::vector<uint8_t>>& quant_zigzag,
                                     const std::vector<huffman_spec>& dc, const std::vector<huffman_spec>& ac,
                                     const std::vector<uint8_t>& entropy);

// The samples (interleaved, row by row) that dcmtk's dcmdjpeg decodes from a lossless stream of 1 or 3
// components, wrapped in a DICOM file in `folder`; none when dcmtk is missing or refuses the stream.
std::optional<std::vector<uint16_t>> dcmtk_lossless_samples(const std::string& folder,
                                                            const std::vector<uint8_t>& stream, int precision,
                                                            int width, int height, int components);

}  // namespace zot::test
