// Test engines and helpers shared by the pipeline tests of every subsystem: a source that delivers
// bytes from memory, and a pull of an engine's whole output into a vector.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot::test {

// A header for raw samples.
void describe(ZOT_Header& header, uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
              const ZOT_ColorType* colour, const ZOT_DataType* data = ZOT_DataType::u_integer);

// A source engine that delivers `bytes` in units of `unit` bytes (one raw line of the header when 0),
// the last unit possibly shorter. The bytes are copied into the manager's memory.
ZOT_Engine* memory_source(ZOT_Manager* manager, const ZOT_Header& header, const std::vector<uint8_t>& bytes,
                          uint32_t unit = 0);

// A raw source of one line per unit whose bytes may end before the header's lines: asked for a line
// past them, it reports damaged data (0x80400000), as a decoder whose data ran out does.
ZOT_Engine* cut_source(ZOT_Manager* manager, const ZOT_Header& header, const std::vector<uint8_t>& bytes);

// A raw source whose line y holds `lines[y]`.
ZOT_Engine* raster_source(ZOT_Manager* manager, const ZOT_Header& header, const std::vector<uint8_t>& bytes);

// Reads the engine's whole output through a reader with units of `unit` bytes (the producer's unit
// when 0); false when the reader could not be made. Skips every `skip_every`-th unit when not 0.
bool pull(ZOT_Engine* engine, std::vector<uint8_t>* out, uint32_t unit = 0, uint32_t skip_every = 0);

}  // namespace zot::test
