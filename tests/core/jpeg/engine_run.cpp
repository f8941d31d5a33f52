// One JPEG stream through table info, stream information, option and decode engine.
#include "engine_run.h"

#include "core/jpeg/decodejpegengine.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/engine/enginecreator.h"
#include "support/memorystorage.h"
#include "support/pipeline.h"

namespace zot::test {

jpeg_samples engine_run::image() const {
  jpeg_samples s;
  s.width = static_cast<int>(width);
  s.height = static_cast<int>(height);
  s.components = samples;
  s.samples = rows;
  return s;
}

bool run_engine(CountingManager& m, const std::vector<uint8_t>& stream, const engine_options& o,
                engine_run* out) {
  MemoryInput input(&m, stream);
  ZOT_Engine* engine = nullptr;
  {
    // As in the TIFF reader, the table info, stream information and option end before the rows are
    // pulled: the engine's share keeps the contexts alive.
    ZOT_JPEGTableInfo tables(&m);
    if (o.tables != nullptr) {
      MemoryInput table_input(&m, *o.tables);
      if (!tables.load(table_input.get())) return false;
    }
    ZOT_JPEGInfo info(&m);
    ZOT_DecodeJPEGOption option(&m, o.tables != nullptr ? &tables : nullptr,
                                static_cast<int32_t>(o.strip_rows), o.scale);
    out->loaded = info.load(input.get(), o.colour, option.tables(), o.strip_rows);
    if (!out->loaded) return false;
    ZOT_DstBufferProxy* proxy = m.create_dst_buffer_proxy();
    if (proxy == nullptr) return false;
    auto* decoder =
        create<ZOT_DecodeJPEGEngine>(&m, input.get(), &info, proxy, option.scale(), o.luminance_only);
    engine = ZOT_EngineCreator(&m).connect_engine(decoder, nullptr, proxy);
  }
  out->built = engine != nullptr;
  if (engine == nullptr) return false;
  const ZOT_Header* h = engine->header();
  out->width = h->width();
  out->height = h->height();
  out->bits = h->bits_per_sample();
  out->samples = h->samples_per_pixel();
  out->colour = h->color_type();
  // The engine ends once it has delivered its last row.
  const uint64_t expected = h->line_bytes() * h->height();
  out->pulled = pull(engine, &out->rows) && m.ok() && out->rows.size() == expected;
  return out->pulled;
}

engine_run run_engine(const std::vector<uint8_t>& stream, const engine_options& options) {
  engine_run run;
  {
    CountingManager m;
    run_engine(m, stream, options, &run);
    run.status = m.status().code();
    run.where = m.status().function();
    m.finish();
    run.outstanding = m.memory().outstanding();
  }
  return run;
}

}  // namespace zot::test
