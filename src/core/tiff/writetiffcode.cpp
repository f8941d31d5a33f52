// Building the writer's chain: the strips checked against the option, their bit order and byte order put
// back as the file has them, then the code engine and the dummy engine the caller pulls.
#include "core/tiff/writetiffcode.h"

#include "core/convertendian/convertendian.h"
#include "core/tiff/writetiffcodeengine.h"
#include "core/tiff/writetiffoption.h"
#include "core/tiff/writetiffstorage.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/engine/engine.h"
#include "framework/io/bitreverse.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

const char* const kText = "ZOT_WriteTIFFCode::engine()";

bool same_but_size(const ZOT_Header& a, const ZOT_Header& b) {
  return a.bits_per_sample() == b.bits_per_sample() && a.samples_per_pixel() == b.samples_per_pixel() &&
         a.data_type() == b.data_type() && a.encode_type() == b.encode_type() &&
         a.color_type() == b.color_type() && a.palette() == b.palette();
}

// Strips whose bits the coded strip engines turned round for FillOrder 2 and that go out as the file
// had them: bilevel samples of the codings whose data is defined bit by bit.
bool keeps_fill_order(const ZOT_Header& h, const ZOT_EncodeType* type) {
  return h.bits_per_sample() == 1 &&
         (type == ZOT_EncodeType::raw() || type == ZOT_EncodeType::mh() || type == ZOT_EncodeType::mr() ||
          type == ZOT_EncodeType::mmr() || type == ZOT_EncodeType::jbig());
}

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
  const bool usable = !strips.empty() && storage != nullptr && !storage->is_closed() && option != nullptr &&
                      strips[0] != nullptr && strips[0]->header() != nullptr;
  if (!usable) {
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
  const bool from_page = copy.from_page != 0;
  bool fits = true;
  for (std::size_t i = 1; fits && strips.size() >= 3 && i + 1 < strips.size(); ++i) {
    fits = strips[i] != nullptr && strips[i]->header() != nullptr &&
           same_but_size(*strips[i]->header(), *strips[0]->header());
  }
  const ZOT_EncodeType* type = copy.write_encode_type();
  if (type == ZOT_EncodeType::jpeg() && copy.jpeg_form == 6) {
    fits = fits && strips.size() == 1;
  } else if (from_page) {
    // The coded strip engines deliver the strips the page needs; StripOffsets entries beyond them hold
    // nothing of the page and are not written.
    if (strips.size() < copy.strip_byte_counts.size()) {
      fits = fits && copy.strip_byte_counts.resize(strips.size()) && copy.strip_offsets.resize(strips.size());
    }
    fits = fits && strips.size() == copy.strip_byte_counts.size();
  }
  if (!fits) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return nullptr;
  }

  ZOT_Vector<const ZOT_Header*> headers(manager());
  ZOT_Vector<ZOT_SrcBuffer*> srcs(manager());
  auto fail = [&]() -> ZOT_Engine* {
    for (ZOT_SrcBuffer* s : srcs) s->release();
    return nullptr;
  };
  if (!headers.reserve(strips.size()) || !srcs.reserve(strips.size())) return nullptr;
  const bool reverse = copy.fill_order == ZOT_TIFFAttributes::fill_order_lsb_first;
  for (ZOT_Engine* strip : strips) {
    ZOT_Engine* e = strip;
    if (e != nullptr && e->header() != nullptr && reverse) {
      if (keeps_fill_order(*e->header(), type)) {
        e = ZOT_BitReverse(manager()).engine(e);
      } else {
        // Everything else goes out in the order the coded strip engines delivered it.
        copy.fill_order = ZOT_TIFFAttributes::fill_order_msb_first;
      }
    }
    if (e != nullptr && e->header() != nullptr && e->header()->is_raw() &&
        e->header()->bits_per_sample() == 16 && copy.byte_order != 1) {
      e = ZOT_ConvertEndian(manager()).engine(e, 0);
    }
    const ZOT_Header* h = e != nullptr ? e->header() : nullptr;
    ZOT_SrcBuffer* s = h != nullptr ? e->src_buffer() : nullptr;
    if (s == nullptr) {
      if (manager()->ok()) ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
      return fail();
    }
    headers.push_back(h);
    srcs.push_back(s);
  }

  ZOT_DstBufferProxy* proxy = manager()->create_dst_buffer_proxy();
  if (proxy == nullptr) return fail();
  ZOT_WriteTIFFCodeEngine* code =
      create<ZOT_WriteTIFFCodeEngine>(manager(), headers, srcs, proxy, storage, &copy);
  if (code != nullptr) code->hide_header();
  ZOT_Engine* connected = connect_engines(code, srcs, proxy);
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
