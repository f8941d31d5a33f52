// The page road: page information, the reader's chain, the size decision, scaler, conversion to what a
// screen takes, mirror and rotation for the Orientation and the caller's rotation, the crop of a printed
// page, and the BMP writer assembling the file image in the very block handed to the caller. A chain
// that fails or ends early gives an error, never a partly filled image.
#include "interface/pageimage.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "core/bmp/writebmp.h"
#include "core/colorspace/colorspace.h"
#include "core/crop/crop.h"
#include "core/lut/lut.h"
#include "core/lut/lutdata.h"
#include "core/mirror/mirrorx.h"
#include "core/mirror/mirrory.h"
#include "core/rotate/rotate90.h"
#include "core/scale/expand_palette.h"
#include "core/scale/scale.h"
#include "core/scale/scale_nn.h"
#include "framework/io/bytearrayoutputstorage.h"
#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "interface/openfile.h"
#include "interface/pagesizing.h"
#include "interface/results.h"
#include "platform/mutex.h"
#include "qvextension/tifffx/readtifffx.h"
#include "qvextension/tifffx/tifffxinfo.h"

namespace zot {

namespace {

// The fields of the request the export reads, copied under the interface mutex.
struct ImageInputs {
  uint32_t kind = 0;
  uint32_t page = 0;
  int32_t rotation = 0;
  uint32_t box_width = 0;
  uint32_t box_height = 0;
  uint32_t use_geometry = 0;
  uint32_t size_mode = 0;
  double scale = 1.0;
  CIVPrintGeometry geometry{};
};

// The caller's BMP, assembled in place, until it is handed out; it outlives every manager, so it comes
// from the global allocation operator and goes back only through delete_page_image.
class CallerBytes {
 public:
  CallerBytes() = default;
  CallerBytes(const CallerBytes&) = delete;
  CallerBytes& operator=(const CallerBytes&) = delete;
  ~CallerBytes() { ::operator delete(bytes_, std::nothrow); }

  bool allocate(std::size_t n) {
    if (n > page_image_hooks().byte_limit) return false;
    bytes_ = static_cast<uint8_t*>(::operator new(n, std::nothrow));
    return bytes_ != nullptr;
  }
  uint8_t* get() const { return bytes_; }
  uint8_t* hand_out() {
    uint8_t* out = bytes_;
    bytes_ = nullptr;
    return out;
  }

 private:
  uint8_t* bytes_ = nullptr;
};

// Raster forms the BMP writer takes as they are.
bool bmp_ready(const ZOT_Header& h) {
  if (h.data_type() != ZOT_DataType::u_integer || !h.is_raw()) return false;
  const ZOT_ColorType* c = h.color_type();
  const bool palette = !h.palette().empty();
  if (palette && h.palette().bits() != 8) return false;
  if (h.bits_per_sample() == 1) {
    return h.samples_per_pixel() == 1 && (c == ZOT_ColorType::gray() || c == ZOT_ColorType::gray_reverse() ||
                                          (c == ZOT_ColorType::s_rgb() && palette));
  }
  if (h.bits_per_sample() != 8) return false;
  if (c == ZOT_ColorType::s_rgb())
    return (h.samples_per_pixel() == 1 && palette) || (h.samples_per_pixel() == 3 && !palette);
  return c == ZOT_ColorType::gray() && h.samples_per_pixel() == 1 && !palette;
}

// Signed and 16-bit samples become unsigned 8-bit ones (16-bit ranges scaled, signed values offset by
// half their range), which is all a screen shows and all the BMP writer takes. Palette indices of 16 bits
// are expanded to their colours first.
ZOT_Engine* to_unsigned_8_bits(ZOT_Manager* m, ZOT_Engine* e) {
  const ZOT_Header* h = e->header();
  if (!h->palette().empty() && h->bits_per_sample() == 16) {
    e = ZOT_ExpandPalette(m).engine(e);
    if (e == nullptr) return nullptr;
    h = e->header();
  }
  const uint16_t bits = h->bits_per_sample();
  const bool is_signed = h->data_type() == ZOT_DataType::s_integer;
  if ((bits != 16 && !(bits == 8 && is_signed)) || !h->palette().empty()) return e;
  const uint32_t entries = uint32_t{1} << bits;
  auto* table = static_cast<uint8_t*>(m->allocate(entries));
  if (table == nullptr) return nullptr;
  // The table's entry 0 stands for the smallest sample, 0 or the most negative; 16-bit ranges are
  // scaled to 8 bits with rounding, so that full scale stays full scale.
  for (uint32_t k = 0; k < entries; ++k)
    table[k] = static_cast<uint8_t>(bits == 8 ? k : (uint64_t{k} * 255 + 32767) / 65535);
  ZOT_LutData lut(m);
  lut.bits = 8;
  lut.channels = 1;
  lut.entries = entries;
  lut.data_type = ZOT_DataType::u_integer;
  const bool ok = lut.value(table, entries);
  m->deallocate(table);
  return ok ? ZOT_Lut(m).engine(e, &lut, nullptr) : nullptr;
}

// Scaler by the page's sample width: nearest neighbour keeps bilevel pages crisp; area scaling when a
// side shrinks; cubic convolution when both grow.
ZOT_Engine* scale(ZOT_Manager* m, ZOT_Engine* e, const ZOT_PageSizing& size, uint32_t page_width,
                  uint32_t page_length, uint16_t page_bits) {
  if (size.width == page_width && size.height == page_length) return e;
  if (page_bits == 1) return ZOT_ScaleNN(m).engine(e, size.width, size.height);
  if (size.width < size.src_width || size.height < size.src_height)
    return ZOT_ScalePP(m).engine(e, size.width, size.height);
  return ZOT_ScaleCC(m).engine(e, size.width, size.height);
}

// What the BMP writer cannot take is converted: palettes it cannot hold expanded, 8-bit gray with
// white at zero turned round, every other colour space to sRGB.
ZOT_Engine* screen_colours(ZOT_Manager* m, ZOT_Engine* e) {
  if (bmp_ready(*e->header())) return e;
  if (!e->header()->palette().empty()) {
    e = ZOT_ExpandPalette(m).engine(e);
    if (e == nullptr || bmp_ready(*e->header())) return e;
  }
  const ZOT_Header* h = e->header();
  const bool one_channel_gray =
      h->samples_per_pixel() == 1 && h->color_type() == ZOT_ColorType::gray_reverse();
  e = ZOT_ColorSpace(m).engine(e, one_channel_gray ? ZOT_ColorType::gray() : ZOT_ColorType::s_rgb());
  if (e != nullptr && !bmp_ready(*e->header())) {
    ZOT_REPORT(m, ZOT_StatusCode::error_unsupported, "ZOTIFThreadCreateImage()");
    return nullptr;
  }
  return e;
}

// Orientation 2, 5 and 7 are mirrored left to right, 4 top to bottom, before the rotation.
ZOT_Engine* mirror(ZOT_Manager* m, ZOT_Engine* e, uint32_t orientation) {
  if (orientation == 2 || orientation == 5 || orientation == 7) return ZOT_MirrorX(m).engine(e);
  if (orientation == 4) return ZOT_MirrorY(m).engine(e);
  return e;
}

// The chain's image, which must have the size decided for the page: an image of any other size (a
// page whose data does not make up its directory's size) is never handed out as the page.
ZOT_Engine* of_shown_size(ZOT_Manager* m, ZOT_Engine* e, uint32_t width, uint32_t height) {
  if (e->header()->width() == width && e->header()->height() == height) return e;
  ZOT_REPORT(m, ZOT_StatusCode::error_corrupt_data,
             "ZOTIFThreadCreateImage() - the page's data gives an image of another size than the page.");
  return nullptr;
}

// The code of a chain that could not be built or run, by the cause its first status names.
ZOTIFResult chain_failure(const ZOT_Manager& m) {
  return page_failure_result(status_word(m.status().code()));
}

// Every line of the writer's image must arrive: its execute is true once per line written.
bool write_all(ZOT_Engine* writer, uint32_t height) {
  uint32_t lines = 0;
  while (writer->execute()) ++lines;
  return lines == height;
}

ZOT_PageSizingInput sizing_input(const ImageInputs& in, const ZOT_TIFFFXInfo& info) {
  ZOT_PageSizingInput s;
  s.kind = in.kind;
  s.rotation = in.rotation;
  s.box_width = in.box_width;
  s.box_height = in.box_height;
  s.use_geometry = in.use_geometry;
  s.size_mode = in.size_mode;
  s.scale = in.scale;
  s.geometry = in.geometry;
  s.image_width = info.image_width;
  s.image_length = info.image_length;
  s.x_numerator = info.x_resolution.numerator;
  s.x_denominator = info.x_resolution.denominator;
  s.y_numerator = info.y_resolution.numerator;
  s.y_denominator = info.y_resolution.denominator;
  s.x_present = info.x_resolution.is_set != 0;
  s.y_present = info.y_resolution.is_set != 0;
  s.orientation = static_cast<uint32_t>(info.orientation);
  s.bits_per_sample = info.header()->bits_per_sample();
  return s;
}

// Where the caller puts the image and how large it draws it, from the shown size and the crops.
struct Placement {
  int64_t x = 0, y = 0;
  uint32_t full_width = 0, full_height = 0;
};

uint32_t less_crops(uint32_t full, uint32_t crops, double factor) {
  const uint32_t lost = unscaled_offset(crops, factor);
  return lost < full ? full - lost : 1;
}

}  // namespace

PageImageHooks& page_image_hooks() {
  static PageImageHooks hooks;
  return hooks;
}

ZOTIFResult create_page_image(ZOTIFThreadContext* context) {
  CIVRequest* request = context->request;
  if (request == nullptr) return ZOTIF_ERROR;
  ImageInputs in;
  {
    std::lock_guard<sys::PlainMutex> lock(sys::interface_mutex());
    in.kind = request->kind;
    in.page = request->attributes.page;
    in.rotation = static_cast<int32_t>(request->attributes.rotation);
    in.box_width = request->box_width;
    in.box_height = request->box_height;
    in.use_geometry = request->use_geometry;
    in.size_mode = request->size_mode;
    in.scale = request->scale;
    in.geometry = request->geometry;
  }
  // Thumbnails and page images only; a thumbnail record's scale fields are not its own.
  if (in.kind == CIVREQ_THUMBNAIL) {
    in.size_mode = 0;
    in.scale = 1.0;
  }

  ZOT_DefaultManager manager;
  ZOT_FileInputStorage* storage = open_context_storage(context, &manager);
  if (storage == nullptr) return ZOTIF_ERROR;
  storage->to_begin();

  CallerBytes bytes;
  uint32_t image_size = 0;
  Placement place;
  bool quarter_turn = false;
  double factor = 1.0;
  {
    ZOT_TIFFFXInfo info(&manager);
    // A page that cannot be loaded fails alone: the file stays open for the others.
    if (!info.load(storage, in.page - 1)) {
      const ZOTIFResult r = page_load_result(status_word(manager.status().code()));
      manager.finish();
      return r;
    }
    ZOT_PageSizing size;
    if (!compute_page_size(sizing_input(in, info), &size)) {
      manager.finish();
      return ZOTIF_BAD_RESOLUTION;
    }
    quarter_turn = size.quarter_turn();
    factor = size.factor;

    ZOT_Manager* m = &manager;
    ZOT_Engine* e = ZOT_ReadTIFFFX(m).engine(storage, &info);
    if (e != nullptr) e = to_unsigned_8_bits(m, e);
    if (e != nullptr)
      e = scale(m, e, size, info.image_width, info.image_length, info.header()->bits_per_sample());
    if (e != nullptr) e = screen_colours(m, e);
    if (e != nullptr) e = mirror(m, e, static_cast<uint32_t>(info.orientation));
    if (e != nullptr && size.angle != 0) e = ZOT_Rotate90(m).engine(e, size.angle);

    uint32_t shown_width = quarter_turn ? size.height : size.width;
    uint32_t shown_height = quarter_turn ? size.width : size.height;
    place.full_width = size.full_width;
    place.full_height = size.full_height;
    const CIVPrintGeometry& g = size.geometry;
    if (e != nullptr && size.use_geometry == 1) {
      const ZOT_PrintPlacement p = place_on_printer_page(g, shown_width, shown_height);
      place.x = p.x;
      place.y = p.y;
      if (p.cropped()) {
        if (p.crop_left >= shown_width || p.crop_top >= shown_height || p.visible_width == 0 ||
            p.visible_height == 0) {
          // The printable area and the centred image do not meet.
          manager.finish();
          return ZOTIF_ERROR;
        }
        e = ZOT_Crop(m).engine(e, p.crop_left, p.crop_top, p.visible_width, p.visible_height);
        shown_width = clipped_length(p.crop_left, p.visible_width, shown_width);
        shown_height = clipped_length(p.crop_top, p.visible_height, shown_height);
        // The full size is kept unrotated; horizontal crops of a turned page shorten its height.
        const uint32_t across = p.crop_left + p.crop_right, down = p.crop_top + p.crop_bottom;
        place.full_width = less_crops(place.full_width, quarter_turn ? down : across, factor);
        place.full_height = less_crops(place.full_height, quarter_turn ? across : down, factor);
      }
    } else if (in.use_geometry == 1) {
      // Fitted into the printable area: centred in it, never left of or above its corner.
      place.x = std::max<int64_t>(0, (int64_t{g.horz_res} - shown_width) / 2);
      place.y = std::max<int64_t>(0, (int64_t{g.vert_res} - shown_height) / 2);
    }

    // The file image is assembled once, in the block handed to the caller: its size is known before
    // the first row, and every row is written once, at its final place.
    const ZOT_WriteBMPOption option(0, 300, 300, 0, 40, true);
    if (e != nullptr) e = of_shown_size(m, e, shown_width, shown_height);
    image_size = e != nullptr ? ZOT_WriteBMP(m).file_size(e, &option) : 0;
    if (image_size == 0) {
      ZOTIFResult r = chain_failure(manager);
      manager.finish();
      return r;
    }
    if (!bytes.allocate(image_size)) {
      manager.finish();
      return ZOTIF_NO_MEMORY;
    }
    ZOT_ByteArrayOutputStorage* out = ZOT_ByteArrayOutputStorage::create(m, bytes.get(), image_size);
    ZOT_Engine* writer = out != nullptr ? ZOT_WriteBMP(m).engine(e, out, &option) : nullptr;
    const bool complete = writer != nullptr && write_all(writer, e->header()->height());
    if (out != nullptr) out->release();
    if (!complete || !manager.ok()) {
      // A chain that ends early without a report still fails.
      ZOTIFResult r = chain_failure(manager);
      manager.finish();
      return r;
    }
  }
  manager.finish();

  const uint32_t image_x = unscaled_offset(place.x, factor), image_y = unscaled_offset(place.y, factor);
  {
    std::lock_guard<sys::PlainMutex> lock(sys::interface_mutex());
    request->image_size = image_size;
    request->image_bytes = bytes.hand_out();
    request->image_width = quarter_turn ? place.full_height : place.full_width;
    request->image_height = quarter_turn ? place.full_width : place.full_height;
    request->image_x = image_x;
    request->image_y = image_y;
  }
  return ZOTIF_OK;
}

ZOTIFResult delete_page_image(ZOTBytes** bytes) {
  if (bytes == nullptr) return ZOTIF_ERROR;
  if (*bytes == nullptr) return ZOTIF_OK;
  ::operator delete(*bytes, std::nothrow);
  *bytes = nullptr;
  return ZOTIF_OK;
}

}  // namespace zot
