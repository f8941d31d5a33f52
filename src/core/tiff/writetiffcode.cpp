// Building the writer's chain: the strips checked against the option, then the code engine, which builds
// each strip as it writes it, and the dummy engine the caller pulls.
#include "core/tiff/writetiffcode.h"

#include "core/tiff/stripsequence.h"
#include "core/tiff/tiffstrip.h"
#include "core/tiff/writetiffcodeengine.h"
#include "core/tiff/writetiffoption.h"
#include "core/tiff/writetiffstorage.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

const char* const kText = "ZOT_WriteTIFFCode::engine()";

// Strips built before the writer was, each handed to it as it asks (those it never takes end with the
// request, as they were built). Their rows are noted at the start: the writer asks for them after taking
// a strip.
class EngineList final : public ZOT_StripSet {
 public:
  explicit EngineList(ZOT_Manager* manager) : ZOT_StripSet(manager), engines_(manager), rows_(manager) {}

  bool initiate(const ZOT_Vector<ZOT_Engine*>& engines) {
    if (!engines_.assign(engines.begin(), engines.end()) || !rows_.reserve(engines.size())) return false;
    for (const ZOT_Engine* e : engines_)
      rows_.push_back(e != nullptr && e->header() != nullptr ? e->header()->height() : 0);
    return true;
  }
  bool on_end() override { return true; }

  ZOT_Engine* strip(uint32_t index) override {
    ZOT_Engine* e = index < engines_.size() ? engines_[index] : nullptr;
    if (e == nullptr) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
      return nullptr;
    }
    engines_[index] = nullptr;
    return e;
  }
  uint32_t count() const override { return static_cast<uint32_t>(engines_.size()); }
  uint32_t rows(uint32_t index) override { return index < rows_.size() ? rows_[index] : 0; }

 private:
  ZOT_Vector<ZOT_Engine*> engines_;
  ZOT_Vector<uint32_t> rows_;
};

}  // namespace

ZOT_Engine* ZOT_WriteTIFFCode::engine(ZOT_Engine* strip, ZOT_WriteTIFFStorage* storage,
                                      const ZOT_WriteTIFFOption* option) {
  ZOT_Vector<ZOT_Engine*> strips(manager());
  if (!strips.push_back(strip)) return nullptr;
  return engine(strips, storage, option);
}

ZOT_Engine* ZOT_WriteTIFFCode::engine(ZOT_Engine* strip, ZOT_OutputStorage* storage,
                                      const ZOT_WriteTIFFOption* option) {
  ZOT_Vector<ZOT_Engine*> strips(manager());
  if (!strips.push_back(strip)) return nullptr;
  return engine(strips, storage, option);
}

ZOT_Engine* ZOT_WriteTIFFCode::engine(const ZOT_Vector<ZOT_Engine*>& strips, ZOT_OutputStorage* storage,
                                      const ZOT_WriteTIFFOption* option) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return nullptr;
  }
  ZOT_WriteTIFFStorage* tiff = ZOT_WriteTIFFStorage::create_on_storage(manager(), storage);
  if (tiff == nullptr) return nullptr;
  ZOT_Engine* e = engine(strips, tiff, option);
  // The engines hold the storage now.
  tiff->release();
  return e;
}

ZOT_Engine* ZOT_WriteTIFFCode::engine(const ZOT_Vector<ZOT_Engine*>& strips, ZOT_WriteTIFFStorage* storage,
                                      const ZOT_WriteTIFFOption* option) {
  if (strips.empty() || strips[0] == nullptr || strips[0]->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return nullptr;
  }
  EngineList* list = create<EngineList>(manager(), strips);
  if (list == nullptr) return nullptr;
  ZOT_Engine* e = engine(list, storage, option);
  // The writer holds the list now.
  list->release();
  return e;
}

ZOT_Engine* ZOT_WriteTIFFCode::engine(ZOT_StripSet* strips, ZOT_WriteTIFFStorage* storage,
                                      const ZOT_WriteTIFFOption* option) {
  if (strips == nullptr || strips->count() == 0 || storage == nullptr || storage->is_closed() ||
      option == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return nullptr;
  }
  const auto* page_option = dynamic_cast<const ZOT_WriteTIFFCodeOption*>(option);
  if (page_option != nullptr && !page_option->copied()) {
    // The option could not take the page's tags over; its constructor has reported why.
    if (manager()->ok()) ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, kText);
    return nullptr;
  }
  ZOT_WriteTIFFCodeOption copy(manager());
  if (!copy.copy(*option)) return nullptr;
  const uint32_t count = strips->count();
  bool fits = true;
  if (copy.from_page != 0) {
    // The strips delivered are the ones the page needs (an old-style JPEG page's pieces: its stream and
    // the strips it reads); StripOffsets entries beyond them hold nothing of the page and are not written.
    const bool old_jpeg = copy.compression == ZOT_TIFFAttributes::compression_old_jpeg;
    const std::size_t needed = old_jpeg ? copy.old_jpeg_pieces.offsets.size() : count;
    if (needed < copy.strip_byte_counts.size()) {
      fits = copy.strip_byte_counts.resize(needed) && copy.strip_offsets.resize(needed);
    }
    fits = fits && needed == copy.strip_byte_counts.size() &&
           (!old_jpeg || count == tiff_old_jpeg_piece_count(copy.old_jpeg_pieces));
  } else if (copy.write_encode_type() == ZOT_EncodeType::jpeg() && copy.jpeg_form == 6) {
    fits = count == 1;
  }
  if (!fits) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return nullptr;
  }

  ZOT_DstBufferProxy* proxy = manager()->create_dst_buffer_proxy();
  if (proxy == nullptr) return nullptr;
  ZOT_WriteTIFFCodeEngine* code = create<ZOT_WriteTIFFCodeEngine>(manager(), strips, proxy, storage, &copy);
  if (code != nullptr) code->hide_header();
  ZOT_Engine* connected = connect_engine(code, nullptr, proxy);
  if (connected == nullptr) return nullptr;
  code->restore_header();
  ZOT_SrcBuffer* reader = connected->src_buffer();
  ZOT_WriteTIFFCodeEngineDummy* dummy =
      reader != nullptr
          ? create<ZOT_WriteTIFFCodeEngineDummy>(manager(), connected->header(), reader, storage)
          : nullptr;
  return connect_engine(dummy, reader, nullptr);
}

}  // namespace zot
