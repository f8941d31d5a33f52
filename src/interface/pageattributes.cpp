// Loads one page's directory and fills the attribute block; nothing is decoded.
#include "interface/pageattributes.h"

#include <cstring>

#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "interface/openfile.h"
#include "interface/results.h"
#include "platform/mutex.h"
#include "qvextension/tifffx/tifffxinfo.h"

namespace zot {

namespace {

// The rational as whole units, truncated; no denominator, or a value beyond 32 bits, gives 0.
uint32_t whole_units(const ZOT_TIFFAttributes::Rational& r) {
  if (r.denominator == 0) return 0;
  // Integer division drops the fraction: 3001/10 gives 300.
  return r.numerator / r.denominator;
}

// Null gives an empty string, and longer text is cut to 511 bytes. Clearing the whole field first
// supplies the terminating zero and leaves no old bytes behind the text.
void copy_text(char (&to)[512], const char* from) {
  std::size_t n = from != nullptr ? std::strlen(from) : 0;
  if (n > sizeof to - 1) n = sizeof to - 1;
  std::memset(to, 0, sizeof to);
  if (n > 0) std::memcpy(to, from, n);
}

}  // namespace

// Types are matched by address, not by name or content, so this relies on each accessor returning
// the same object every time. A type not listed gives 0.
uint32_t compression_code(const ZOT_EncodeType* t) {
  if (t == ZOT_EncodeType::raw()) return 1;
  if (t == ZOT_EncodeType::mh()) return 2;
  if (t == ZOT_EncodeType::mr()) return 3;
  if (t == ZOT_EncodeType::mmr()) return 4;
  if (t == ZOT_EncodeType::jpeg()) return 5;
  if (t == ZOT_EncodeType::jbig() || t == ZOT_EncodeType::jbigcolor() || t == ZOT_EncodeType::jbig2())
    return 6;
  if (t == ZOT_EncodeType::pack_bits()) return 7;
  return 0;
}

uint32_t color_code(const ZOT_ColorType* c, uint16_t bits) {
  // The bit depth matters for gray alone: 1 bit gives 1, any other depth 2.
  if (c == ZOT_ColorType::gray() || c == ZOT_ColorType::gray_reverse()) return bits == 1 ? 1 : 2;
  if (c == ZOT_ColorType::s_rgb() || c == ZOT_ColorType::adobe_rgb()) return 3;
  if (c == ZOT_ColorType::icc_lab()) return 4;
  if (c == ZOT_ColorType::itu_lab()) return 5;
  if (c == ZOT_ColorType::ycbcr()) return 6;
  return 0;
}

ZOTIFResult get_page_attributes(ZOTIFThreadContext* context) {
  CIVRequest* request = context->request;
  if (request == nullptr) return ZOTIF_ERROR;
  uint32_t page = 0, rotation = 0, id = 0;
  {
    // The lock covers only the copying of the inputs; the page is loaded without it, from these
    // local values.
    std::lock_guard<sys::PlainMutex> lock(sys::interface_mutex());
    page = request->attributes.page;
    rotation = request->attributes.rotation;
    id = request->request_id;
  }
  ZOT_DefaultManager manager;
  ZOT_FileInputStorage* storage = open_context_storage(context, &manager);
  if (storage == nullptr) return ZOTIF_ERROR;
  storage->to_begin();
  // Filled locally and copied out only on success, so a failed call leaves the caller's attributes
  // as they were.
  CIVPageAttributes block{};
  {
    ZOT_TIFFFXInfo info(&manager);
    // Page 0 wraps to an index no file has. A page that cannot be loaded fails alone: the file stays
    // open for the others.
    if (!info.load(storage, page - 1)) {
      const ZOTIFResult r = page_load_result(status_word(manager.status().code()));
      manager.finish();
      return r;
    }
    const ZOT_Header* header = info.header();
    block.id = id;
    block.page = page;
    block.rotation = rotation;
    copy_text(block.format_name, info.format_key());
    block.compression = compression_code(header->encode_type());
    copy_text(block.encode_name, header->encode_type()->name());
    block.color = color_code(header->color_type(), header->bits_per_sample());
    copy_text(block.color_name, header->color_type()->name());
    copy_text(block.software, info.software.c_str());
    // Any other rotation, 180 included, keeps width and height in place; the value is echoed back
    // unchecked.
    const bool caller_turns = rotation == 90 || rotation == 270;
    // TIFF Orientations 5 to 8 show the stored rows as columns.
    const bool page_turns = info.orientation >= 5 && info.orientation <= 8;
    // Two quarter turns cancel out. A page stored 1700 x 2200 with Orientation 6 reports 2200 x
    // 1700 at rotation 0, but 1700 x 2200 at rotation 90.
    const bool quarter_turn = caller_turns != page_turns;
    const uint32_t x = whole_units(info.x_resolution), y = whole_units(info.y_resolution);
    // The resolutions swap together with the sides, so each side keeps the resolution it was
    // stored with.
    block.x_resolution = quarter_turn ? y : x;
    block.y_resolution = quarter_turn ? x : y;
    block.width = quarter_turn ? info.image_length : info.image_width;
    block.height = quarter_turn ? info.image_width : info.image_length;
    block.resolution_unit = static_cast<uint32_t>(info.resolution_unit);
  }
  {
    std::lock_guard<sys::PlainMutex> lock(sys::interface_mutex());
    // Replaces the whole attribute block, page and rotation included, with the values read at the
    // start.
    std::memcpy(&request->attributes, &block, sizeof block);
  }
  manager.finish();
  storage->to_begin();
  return ZOTIF_OK;
}

}  // namespace zot
