// The reading chain of a TIFF page: strip access, per-strip decoding and conversion, and the tail that
// joins strips, undoes the Deflate predictor, merges planes and splits extra samples off.
#include "core/tiff/readtiff.h"

#include <algorithm>

#include "core/align/aligny.h"
#include "core/branch/branch.h"
#include "core/ccitt/decodemh.h"
#include "core/ccitt/decodemmr.h"
#include "core/ccitt/decodemr.h"
#include "core/channel/mergechannel.h"
#include "core/channel/selectchannel.h"
#include "core/convertendian/convertendian.h"
#include "core/crop/cropheight.h"
#include "core/crop/fittosize.h"
#include "core/flate/decodeflate.h"
#include "core/jpeg/decodejpegengine.h"
#include "core/jpeg/jpegstrips.h"
#include "core/lzw/decodelzw.h"
#include "core/packbits/decodepackbits.h"
#include "core/scale/scale_ire.h"
#include "core/storage/readstorage.h"
#include "core/tiff/alignyqvrle.h"
#include "core/tiff/cielababshift.h"
#include "core/tiff/convertbits4to8.h"
#include "core/tiff/pagestripsource.h"
#include "core/tiff/readtiffcode.h"
#include "core/tiff/reconstructdiff.h"
#include "core/tiff/stripcombineinputstorage.h"
#include "core/tiff/stripsequence.h"
#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffstrip.h"
#include "core/tiff/upsamplechroma.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/engine/nop.h"
#include "framework/io/bitreverse.h"
#include "framework/io/bitreverseinput.h"
#include "framework/io/bytearrayinputstorage.h"
#include "framework/io/inputstoragebuffer.h"
#include "framework/io/mutexinputstorage.h"
#include "framework/manager/manager.h"
#include "framework/utility/rowspastdata.h"

namespace zot {

namespace {

using A = ZOT_TIFFAttributes;

// The buffer over a strip window or the combined stream: large enough that a strip costs a few
// reads of the file, never larger than the data it buffers.
constexpr uint64_t kBufferBytes = 0x10000;

int64_t buffer_capacity(uint64_t data_bytes) {
  return static_cast<int64_t>(std::clamp<uint64_t>(data_bytes, 1, kBufferBytes));
}

bool is_raw_compression(A::Compression c) {
  return c == A::compression_none || c == A::compression_absent;
}

bool little_endian_file(const ZOT_TIFFInfo* info) {
  return info->endian() == ZOT_TIFFImageFileHeader::little_endian;
}

bool reversed(const ZOT_TIFFInfo* info) {
  return info->fill_order == A::fill_order_lsb_first;
}

// `top` (a window of `length` bytes) read through a buffer, bit-reversed first where `reverse`; takes over
// the caller's hold on it. Null after a report.
ZOT_InputStorage* reversed_and_buffered(ZOT_Manager* manager, ZOT_InputStorage* top, bool reverse,
                                        uint64_t length) {
  if (reverse) {
    ZOT_InputStorage* inner = top;
    top = ZOT_BitReverseInput::create(manager, inner);
    inner->release();
    if (top == nullptr) return nullptr;
  }
  ZOT_InputStorage* buffered = ZOT_InputStorageBuffer::create(manager, top, buffer_capacity(length));
  top->release();
  return buffered;
}

bool is_ccitt(const ZOT_EncodeType* type) {
  return type == ZOT_EncodeType::mh() || type == ZOT_EncodeType::mr() || type == ZOT_EncodeType::mmr();
}

bool deflate_predicted(const ZOT_TIFFInfo* info) {
  return (info->compression == A::compression_deflate || info->compression == A::compression_old_deflate) &&
         info->predictor == A::predictor_horizontal;
}

// Colour channels of the page: one index for palette pages, else its colour type's channels.
uint16_t colour_channels(const ZOT_TIFFInfo* info) {
  if (info->photometric_interpretation == A::photometric_palette) return 1;
  return info->color_type()->channels();
}

// The sample format (tag 339) of the page's first sample: 1 unsigned, 2 signed, 3 floating point.
uint32_t sample_format(const ZOT_TIFFInfo* info) {
  ZOT_TIFFImageFileDirectory* directory = info->directory();
  uint16_t type = 0;
  uint32_t count = 0;
  const void* values = nullptr;
  if (directory == nullptr || !directory->get_tag(339, &type, &count, &values, nullptr) || count == 0)
    return 1;
  if (type == 3) return *static_cast<const unsigned short*>(values);
  if (type == 4) return *static_cast<const unsigned int*>(values);
  return 1;
}

// The strips of a chunky page, as many as the page needs, each with the bytes it has in the file: a count
// that runs past the end of the file is cut at the next strip or the end of the file, for that strip alone.
// The joined stream reads each strip from its own offset for that many bytes, and its decoders take the
// same counts as the strip boundaries, so a strip whose count overstates its data costs no other strip its
// rows (nor makes the decoders read through the rest of the file at every strip), and only a strip that
// the end of the file cuts runs out.
bool page_strips(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, ZOT_Vector<unsigned int>& offsets,
                 ZOT_Vector<unsigned int>& counts) {
  const uint32_t n = tiff_strips_per_plane(*info);
  if (n > info->strip_offsets.size() || n > info->strip_byte_counts.size()) return false;
  ZOT_Vector<unsigned int> sorted(info->strip_offsets.manager());
  if (!offsets.assign(info->strip_offsets.begin(), info->strip_offsets.begin() + n) || !counts.resize(n, 0) ||
      !tiff_sorted_offsets(*info, sorted))
    return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t offset = 0, length = 0;
    tiff_strip_range(&offset, &length, *info, offsets[i], info->strip_byte_counts[i], storage, &sorted);
    counts[i] = static_cast<unsigned int>(length);
  }
  return true;
}

// Uncompressed strips form one stream of lines only when each holds exactly its rows.
bool raw_strips_exact(const ZOT_TIFFInfo* info, const ZOT_Vector<unsigned int>& counts) {
  const uint32_t n = tiff_strips_per_plane(*info);
  const uint64_t line = info->header()->line_bytes();
  for (uint32_t i = 0; i < n && i < counts.size(); ++i) {
    if (counts[i] != uint64_t{tiff_strip_rows(*info, i, n)} * line) return false;
  }
  return true;
}

// LZW data of libtiff's pre-1995 variant (codes least significant bit first), which this decoder does
// not read; libtiff tells it by its first two bytes.
bool old_style_lzw(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info) {
  if (info->compression != A::compression_lzw || info->strip_offsets.empty()) return false;
  uint8_t first[2] = {0, 0};
  return storage->read_at(info->strip_offsets[0], first, 2) == 2 && first[0] == 0 && (first[1] & 1) != 0;
}

// A JPEG strip's rows from its frame, whatever size the frame states. Some writers code a strip with
// more rows than it holds (a last strip as high as the others): only the strip's own rows belong to the
// page. A frame narrower or with fewer rows than its strip (a page whose RowsPerStrip was lost, so that
// its first strip stands for several stored frames) is data that ends early: shown as far as it goes,
// the rest at the decoder's fill value for blocks it cannot decode, with a warning; a frame far shorter
// than its strip is damaged data.
ZOT_Engine* fit_frame_to_strip(ZOT_Manager* manager, ZOT_Engine* frame, const ZOT_Header& strip) {
  const ZOT_Header* h = frame->header();
  if (h->width() == strip.width() && h->height() >= strip.height())
    return ZOT_CropHeight(manager).engine(frame, 0, strip.height());
  if (h->height() < strip.height() && too_many_missing_rows(h->height(), strip.height() - h->height())) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_corrupt_data,
               "ZOT_ReadTIFF::decode_strip() - the JPEG frame is far shorter than its strip.");
    return nullptr;
  }
  ZOT_REPORT(manager, ZOT_StatusCode::warning_corrupt_data,
             "ZOT_ReadTIFF::decode_strip() - the JPEG frame does not cover its strip; the rest is filled.");
  const uint16_t fill = h->bits_per_sample() == 16 ? 0x8000 : 0x80;
  return ZOT_FitToSize(manager).engine(frame, strip.width(), strip.height(), fill);
}

}  // namespace

// How the strips of a page are reached: A, one joined raw stream; B, one joined LZW stream; C, one storage
// per strip; D, one coded-strip engine per strip.
enum class ZOT_ReadTIFF::Route : uint8_t { combined_raw, combined_lzw, strip_storages, coded_strips };

namespace {

using Route = ZOT_ReadTIFF::Route;

// Whether the page's strips are read as one joined stream (routes A and B): a chunky page, not subsampled,
// of a codec that reads such a stream. A strip of count 0 (or a page without StripByteCounts) joins too:
// its bytes run to the page's next strip in the file, as page_strips bounds them.
bool joins_strips(const ZOT_TIFFInfo* info) {
  const A::Compression c = info->compression;
  const bool joinable = c == A::compression_ccitt_mh || c == A::compression_ccitt_t4 ||
                        c == A::compression_ccitt_t6 || c == A::compression_packbits ||
                        c == A::compression_lzw || is_raw_compression(c);
  return joinable && info->planar_configuration != A::planar_planar && !info->is_subsampled();
}

// The route of a page; `counts` are the joined strips' byte counts when `joined`.
Route strip_route(const ZOT_TIFFInfo* info, bool joined, const ZOT_Vector<unsigned int>& counts) {
  const A::Compression c = info->compression;
  if (joined && c == A::compression_lzw) return Route::combined_lzw;
  // Uncompressed strips that do not hold exactly their rows are read one by one.
  if (joined && (!is_raw_compression(c) || raw_strips_exact(info, counts))) return Route::combined_raw;
  const ZOT_EncodeType* type = info->encode_type();
  if (type == ZOT_EncodeType::jpeg() || type == ZOT_EncodeType::lzw()) return Route::strip_storages;
  return Route::coded_strips;
}

// Whether an old-style JPEG page's strips are whole JPEG streams, each its own band: a chunky page of more
// than one strip whose second strip starts with SOI. Every strip is then decoded by itself; one that is
// no whole stream of its band's rows fails the page.
bool old_jpeg_whole_streams(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info) {
  return info->compression == A::compression_old_jpeg && info->planar_configuration != A::planar_planar &&
         tiff_strips_per_plane(*info) > 1 &&
         std::min(info->strip_offsets.size(), info->strip_byte_counts.size()) > 1 &&
         tiff_starts_with_soi(storage, info->strip_offsets[1]);
}

// Whether routes C and D read the page's strips in turn, each built when its rows are first pulled: pages of
// more than one strip per plane whose codec the base reader decodes into raw lines (not run-length lines),
// or an extension decodes through a decoder of its own (`extension`). An old-style JPEG page is one
// stream, read by one decoder, unless its strips are whole streams (`whole_streams`).
bool reads_strips_in_turn(const ZOT_TIFFInfo* info, Route route, bool qv_rle, bool extension,
                          bool whole_streams) {
  if (route != Route::strip_storages && route != Route::coded_strips) return false;
  if (info->compression == A::compression_old_jpeg) return whole_streams;
  if (tiff_strips_per_plane(*info) < 2) return false;
  const ZOT_EncodeType* type = info->encode_type();
  const bool base_codec = type == ZOT_EncodeType::raw() || type == ZOT_EncodeType::pack_bits() ||
                          type == ZOT_EncodeType::flate() || type == ZOT_EncodeType::lzw() ||
                          type == ZOT_EncodeType::jpeg() || is_ccitt(type);
  return (base_codec && !(qv_rle && is_ccitt(type))) || extension;
}

// CIELab pages store a* and b* signed; they are moved whatever extra samples (alpha) follow them, so that
// a page with alpha shows the same colours as without.
bool lab_shifted(const ZOT_TIFFInfo* info) {
  const uint16_t bits = info->bits_per_sample[0];
  return info->photometric_interpretation == A::photometric_cielab && info->samples_per_pixel >= 3 &&
         (bits == 8 || bits == 16);
}

void release_all(ZOT_Vector<ZOT_InputStorage*>& storages) {
  for (ZOT_InputStorage* s : storages) {
    if (s != nullptr) s->release();
  }
  storages.clear();
}

}  // namespace

// ---- entries

ZOT_Engine* ZOT_ReadTIFF::engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                                 ZOT_Vector<ZOT_Engine*>* extras, bool qv_rle) {
  return engine_internal(storage, info, extras, qv_rle);
}

ZOT_Engine* ZOT_ReadTIFF::engine(ZOT_InputStorage* storage, uint32_t page, ZOT_Vector<ZOT_Engine*>* extras,
                                 bool qv_rle) {
  ZOT_TIFFInfo info(manager());
  if (!info.load(storage, page)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unknown_format, "ZOT_ReadTIFF::engine()");
    return nullptr;
  }
  return engine(storage, &info, extras, qv_rle);
}

ZOT_Engine* ZOT_ReadTIFF::engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, bool qv_rle) {
  return engine_internal(storage, info, nullptr, qv_rle);
}

ZOT_Engine* ZOT_ReadTIFF::engine(ZOT_InputStorage* storage, uint32_t page, bool qv_rle) {
  ZOT_TIFFInfo info(manager());
  if (!info.load(storage, page)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unknown_format, "ZOT_ReadTIFF::engine()");
    return nullptr;
  }
  return engine(storage, &info, qv_rle);
}

bool ZOT_ReadTIFF::is_supported(const ZOT_TIFFInfo* info) {
  switch (info->compression) {
    case A::compression_absent:
    case A::compression_none:
    case A::compression_ccitt_mh:
    case A::compression_ccitt_t4:
    case A::compression_ccitt_t6:
    case A::compression_lzw:
    case A::compression_old_jpeg:
    case A::compression_jpeg:
    case A::compression_deflate:
    case A::compression_packbits:
    case A::compression_old_deflate:
      return true;
    default:
      return false;
  }
}

ZOT_Engine* ZOT_ReadTIFF::decode_extension(ZOT_Engine* engine, const ZOT_TIFFInfo* info) {
  const StripDecoder decode = extension_decoder(info);
  return decode != nullptr ? decode(manager(), engine, info) : engine;
}

ZOT_ReadTIFF::StripDecoder ZOT_ReadTIFF::extension_decoder(const ZOT_TIFFInfo*) {
  return nullptr;
}

// ---- the page test

bool ZOT_ReadTIFF::check(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info) {
  return check(storage, info, "ZOT_ReadTIFF::check()");
}

bool ZOT_ReadTIFF::check(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, const char* text) {
  if (info == nullptr || !info->loaded() || storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  // A page that loads but whose samples no raster holds (3 or 12 bits, say) is one the library does
  // not read, wherever it stands in its file.
  if (!info->header()->is_valid() || !check_src_condition(info)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  return true;
}

bool ZOT_ReadTIFF::check_src_condition(const ZOT_TIFFInfo* info) {
  const A::Compression c = info->compression;
  const uint16_t bits = info->bits_per_sample.empty() ? 0 : info->bits_per_sample[0];
  bool fits = is_supported(info);
  if (c == A::compression_ccitt_t4 && (info->t4_options & A::t4_uncompressed) != 0) fits = false;
  if (c == A::compression_ccitt_t6 && (info->t6_options & A::t6_uncompressed) != 0) fits = false;
  switch (info->photometric_interpretation) {
    case A::photometric_white_is_zero:
    case A::photometric_black_is_zero:
    case A::photometric_rgb:
    case A::photometric_palette:
    case A::photometric_transparency_mask:
    case A::photometric_separated:
    case A::photometric_ycbcr:
    case A::photometric_cielab:
    case A::photometric_icclab:
    case A::photometric_itulab:
      break;
    default:
      fits = false;
  }
  for (uint16_t b : info->bits_per_sample) fits = fits && b == bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16) fits = false;
  // Floating-point and complex samples would be shown as integers.
  const uint32_t format = sample_format(info);
  if (format != 1 && format != 2 && format != 4) fits = false;
  if (info->tile_width != 0) fits = false;
  if (info->is_subsampled()) {
    const bool raw_or_jpeg =
        is_raw_compression(c) || c == A::compression_old_jpeg || c == A::compression_jpeg;
    const uint16_t h = info->ycbcr_subsampling[0], v = info->ycbcr_subsampling[1];
    const bool known = (h == 2 && v == 1) || (h == 2 && v == 2) || (h == 4 && v == 1);
    if (!raw_or_jpeg || !known) fits = false;
  }
  if ((c == A::compression_old_jpeg || c == A::compression_jpeg) && info->samples_per_pixel != 1 &&
      info->samples_per_pixel != 3 && info->samples_per_pixel != 4) {
    fits = false;
  }
  // An old-style JPEG page whose first strip lies before its interchange stream (the scan before the SOI)
  // is not decoded; its load has warned of it.
  if (tiff_old_jpeg_strip_before_stream(*info)) fits = false;
  const bool predicting =
      c == A::compression_lzw || c == A::compression_deflate || c == A::compression_old_deflate;
  if (info->predictor > (predicting ? A::predictor_horizontal : A::predictor_none)) fits = false;
  // The horizontal predictor works on whole bytes and 16-bit words only.
  if (info->predictor == A::predictor_horizontal && bits != 8 && bits != 16) fits = false;

  tiff_layout_warnings(
      manager(), *info, "ZOT_ReadTIFF::check_src_condition()- plane-order but samples-per-pixel == 1.",
      "ZOT_ReadTIFF::check_src_condition() - SubIFD(child images) is not supported. In this cace, "
      "you can get only primary image.");
  return fits;
}

// ---- strip access

ZOT_Vector<ZOT_InputStorage*> ZOT_ReadTIFF::create_strg(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                                                        ZOT_Header& header) {
  ZOT_Vector<ZOT_InputStorage*> storages(manager());
  const bool old_jpeg = info->compression == A::compression_old_jpeg;
  const bool planar = info->planar_configuration == A::planar_planar;
  const uint32_t planes = planar ? info->samples_per_pixel : 1;
  const uint32_t per_plane = tiff_strips_per_plane(*info);
  const uint64_t wanted = old_jpeg ? 1 : uint64_t{per_plane} * planes;
  if (wanted == 0 || wanted > info->strip_offsets.size() || wanted > info->strip_byte_counts.size()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_ReadTIFF::create_strg()");
    return storages;
  }
  if (!storages.reserve(wanted)) return storages;
  ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(manager(), storage);
  if (shared == nullptr) return storages;
  bool ok = true;
  uint32_t index = 0;
  for (uint32_t plane = 0; ok && plane < planes; ++plane) {
    ok = tiff_strip_header(header, *info, static_cast<uint16_t>(plane));
    for (uint32_t k = 0; ok && k < (old_jpeg ? 1 : per_plane); ++k, ++index) {
      ZOT_InputStorage* window =
          old_jpeg ? old_jpeg_stream(shared, info) : strip_storage(shared, info, index);
      ok = window != nullptr && storages.push_back(window);
      if (!ok && window != nullptr) window->release();
    }
  }
  shared->release();
  if (!ok) release_all(storages);
  return storages;
}

ZOT_InputStorage* ZOT_ReadTIFF::strip_storage(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info,
                                              uint32_t index,
                                              const ZOT_Vector<unsigned int>* sorted_offsets) {
  uint64_t offset = 0, length = 0;
  tiff_strip_range(&offset, &length, *info, info->strip_offsets[index], info->strip_byte_counts[index],
                   shared, sorted_offsets);
  ZOT_InputStorage* top = tiff_strip_window(manager(), shared, offset, length, "ZOT_ReadTIFF::create_strg()");
  return top != nullptr ? finish_storage(top, shared, info, offset, length) : nullptr;
}

ZOT_InputStorage* ZOT_ReadTIFF::finish_storage(ZOT_InputStorage* top, ZOT_InputStorage* shared,
                                               const ZOT_TIFFInfo* info, uint64_t offset, uint64_t length) {
  const bool jpeg_stream =
      info->encode_type() == ZOT_EncodeType::jpeg() && tiff_starts_with_soi(shared, offset);
  if (reversed(info) && jpeg_stream) {
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute,
               "ZOT_ReadTIFF::create_strg() - FillOrder(LSBFirst) is invalid attribute.");
  }
  return reversed_and_buffered(manager(), top, reversed(info) && !jpeg_stream, length);
}

// ---- old-style JPEG readings

ZOT_InputStorage* ZOT_ReadTIFF::old_jpeg_stream(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info) {
  ZOT_OldJPEGSettled settled;
  if (tiff_old_jpeg_pieces(*info, shared) == nullptr ||
      !tiff_old_jpeg_settle(manager(), shared, *info, &settled))
    return nullptr;
  if (!settled.readable) {
    ZOT_REPORT(
        manager(), ZOT_StatusCode::error_corrupt_data,
        "ZOT_ReadTIFF::create_strg() - the old-style JPEG page's bytes read as more than one picture.");
    return nullptr;
  }
  ZOT_OldJPEGReading reading(manager());
  if (!tiff_old_jpeg_reading(*info, settled.way, reading)) return nullptr;
  // Under FillOrder 2 a stream that opens with SOI is read as it is stored, with a warning; strips that do
  // not are read bit-reversed first (the settling's reversed ways).
  if (reversed(info) && tiff_starts_with_soi(shared, tiff_old_jpeg_start(*info))) {
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute,
               "ZOT_ReadTIFF::create_strg() - FillOrder(LSBFirst) is invalid attribute.");
  }
  return tiff_old_jpeg_stream(manager(), shared, reading);
}

bool ZOT_ReadTIFF::old_jpeg_read(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, OldJPEGRead* read,
                                 bool* decodes) {
  // Over a locked view of the file, as create_strg reads it.
  ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(manager(), storage);
  if (shared == nullptr) return false;
  OldJPEGRead got;
  got.whole_streams = old_jpeg_whole_streams(shared, info);
  bool ok = got.whole_streams || (tiff_old_jpeg_pieces(*info, shared) != nullptr &&
                                  tiff_old_jpeg_settle(manager(), shared, *info, &got.settled));
  if (ok) *read = got;
  if (ok && decodes != nullptr) {
    *decodes = got.whole_streams || (got.settled.readable && got.settled.verified);
    if (!*decodes && got.settled.readable) {
      ZOT_OldJPEGReading reading(manager());
      ok = tiff_old_jpeg_reading(*info, got.settled.way, reading);
      *decodes = ok && tiff_old_jpeg_fits(manager(), shared, *info, reading, got.settled.held);
    }
  }
  shared->release();
  return ok && manager()->ok();
}

// ---- decoders

ZOT_Engine* ZOT_ReadTIFF::to_machine_order(ZOT_Engine* engine, const ZOT_TIFFInfo* info) {
  if (engine == nullptr || engine->header() == nullptr || engine->header()->bits_per_sample() != 16 ||
      little_endian_file(info) || is_raw_compression(info->compression)) {
    return engine;
  }
  return ZOT_ConvertEndian(manager()).engine(engine, 0);
}

ZOT_Engine* ZOT_ReadTIFF::decode_ccitt(ZOT_Engine* engine, const ZOT_TIFFInfo* info, bool qv_rle,
                                       const ZOT_Vector<unsigned int>& counts, uint32_t rows) {
  const bool byte_aligned = (info->t4_options & A::t4_fill_bits) != 0;
  const ZOT_EncodeType* type = info->encode_type();
  if (type == ZOT_EncodeType::mh()) {
    ZOT_DecodeMHOption option(manager());
    const bool t4 = info->compression == A::compression_ccitt_t4;
    option.rtc(t4);
    option.byte_aligned(t4 ? byte_aligned : true);
    option.eol(t4);
    option.uncompressed(false);
    if (qv_rle) return ZOT_DecodeMHToQVRLEForTIFF(manager(), option).engine(engine, counts, rows);
    return ZOT_DecodeMHForTIFF(manager(), option).engine(engine, counts, rows);
  }
  if (type == ZOT_EncodeType::mr()) {
    ZOT_DecodeMROption option(manager(), true, byte_aligned, 4);
    option.uncompressed(false);
    if (qv_rle) return ZOT_DecodeMRToQVRLEForTIFF(manager(), option).engine(engine, counts, rows);
    return ZOT_DecodeMRForTIFF(manager(), option).engine(engine, counts, rows);
  }
  ZOT_DecodeMMROption option(manager(), true, false);
  option.uncompressed(false);
  if (qv_rle) return ZOT_DecodeMMRToQVRLEForTIFF(manager(), option).engine(engine, counts, rows);
  return ZOT_DecodeMMRForTIFF(manager(), option).engine(engine, counts, rows);
}

ZOT_Engine* ZOT_ReadTIFF::decode_engine(ZOT_Engine* engine, const ZOT_TIFFInfo* info, bool qv_rle) {
  const ZOT_EncodeType* type = info->encode_type();
  if (type == ZOT_EncodeType::raw()) return engine;
  if (type == ZOT_EncodeType::pack_bits())
    return to_machine_order(ZOT_DecodePackBits(manager()).engine(engine), info);
  if (is_ccitt(type)) return decode_ccitt(engine, info, qv_rle, ZOT_Vector<unsigned int>(manager()), 0);
  if (type == ZOT_EncodeType::flate()) {
    // The predictor is undone on each strip as it is decoded, before any stage that changes sample
    // values (the CIELab shift).
    ZOT_Engine* e = to_machine_order(ZOT_DecodeFlate(manager()).engine(engine), info);
    if (e == nullptr || !deflate_predicted(info)) return e;
    return ZOT_ReconstructDiff(manager()).engine(e, info->planar_configuration == A::planar_planar);
  }
  return decode_extension(engine, info);
}

ZOT_Engine* ZOT_ReadTIFF::decode_engine_combine(ZOT_Engine* engine, const ZOT_TIFFInfo* info, bool qv_rle,
                                                const ZOT_Vector<unsigned int>& counts) {
  const ZOT_EncodeType* type = info->encode_type();
  if (type != ZOT_EncodeType::pack_bits() && !is_ccitt(type)) return engine;
  // The decoders take the strip sizes and rows per strip, so that each strip is decoded from its own
  // bytes: from its first byte, and never on into the next strip's.
  const uint32_t rows = info->rows_per_strip;
  if (type == ZOT_EncodeType::pack_bits())
    return to_machine_order(ZOT_DecodePackBits(manager()).engine(engine, counts, rows), info);
  return decode_ccitt(engine, info, qv_rle, counts, rows);
}

ZOT_Engine* ZOT_ReadTIFF::decode_jpeg(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                                      const ZOT_Header& header) {
  ZOT_Engine* frame = decode_jpeg_frame(storage, info, header);
  if (frame == nullptr) return nullptr;
  // An old-style JPEG strip read by itself is a whole stream of its band.
  if (info->compression == A::compression_old_jpeg) return frame_of_page(frame, header);
  return fit_frame_to_strip(manager(), frame, header);
}

ZOT_Engine* ZOT_ReadTIFF::frame_of_page(ZOT_Engine* frame, const ZOT_Header& page) {
  const ZOT_Header* h = frame->header();
  if (h->width() != page.width()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
               "ZOT_ReadTIFF::decode_strip() - the JPEG frame does not cover the old-style JPEG page.");
    return nullptr;
  }
  return ZOT_CropHeight(manager()).engine(frame, 0, page.height());
}

ZOT_Engine* ZOT_ReadTIFF::decode_old_jpeg(ZOT_InputStorage* file, ZOT_InputStorage* stream,
                                          const ZOT_TIFFInfo* info, const ZOT_Header& header) {
  // The reading create_strg settled on and built the stream of.
  ZOT_OldJPEGSettled settled;
  ZOT_OldJPEGReading reading(manager());
  if (!tiff_old_jpeg_settle(manager(), file, *info, &settled) || !settled.readable ||
      !tiff_old_jpeg_reading(*info, settled.way, reading))
    return nullptr;
  ZOT_JPEGStrips* following = nullptr;
  if (reading.strips_apart) {
    following = tiff_old_jpeg_following(manager(), file, reading);
    if (following == nullptr) return nullptr;
  }
  ZOT_Engine* frame = decode_jpeg_frame(stream, info, header, reading.strip_rows, following, settled.held,
                                        reading.strips_apart);
  // The stream holds the strips from here on.
  if (following != nullptr) following->release();
  return frame != nullptr ? frame_of_page(frame, header) : nullptr;
}

ZOT_Engine* ZOT_ReadTIFF::decode_jpeg_frame(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                                            const ZOT_Header& header, uint32_t strip_rows,
                                            ZOT_JPEGStrips* following, bool accounted, bool strips_apart) {
  ZOT_JPEGTableInfo tables(manager());
  ZOT_JPEGInfo stream(manager());
  bool have_tables = false;
  if (info->compression == A::compression_jpeg) {
    if (!info->jpeg_tables.empty()) {
      ZOT_ByteArrayInputStorage* bytes = ZOT_ByteArrayInputStorage::create(
          manager(), info->jpeg_tables.data(), static_cast<int64_t>(info->jpeg_tables.size()));
      if (bytes == nullptr) return nullptr;
      have_tables = tables.load(bytes);
      bytes->release();
      if (!have_tables) return nullptr;
    }
  }
  const ZOT_JPEGTableInfo* table_info = have_tables ? &tables : nullptr;
  ZOT_DecodeJPEGOption option(manager(), table_info, strip_rows, 256);
  if (!stream.load(storage, info->header()->color_type(), table_info, strip_rows)) return nullptr;
  // Adobe writers store four-component streams inverted, and mark them with an Adobe segment; such an
  // old-style page is not decoded rather than shown as its inverse.
  if (info->compression == A::compression_old_jpeg && stream.adobe && stream.samples_per_pixel() == 4) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported,
               "ZOT_ReadTIFF::decode_strip() - an inverted (Adobe) four-component old-style JPEG stream.");
    return nullptr;
  }
  if (following != nullptr && !stream.follow_with(following)) return nullptr;
  ZOT_DstBufferProxy* proxy = manager()->create_dst_buffer_proxy();
  ZOT_DecodeJPEGEngine* decoder =
      proxy != nullptr
          ? create<ZOT_DecodeJPEGEngine>(manager(), storage, &stream, proxy, option.scale(), false)
          : nullptr;
  // An old-style JPEG page is shown only as its data fills it: its strips may be read in more than one
  // way, and a way that does not fit them runs out of data or loses restart intervals.
  if (decoder != nullptr && info->compression == A::compression_old_jpeg) decoder->refuse_unfilled_rows();
  if (decoder != nullptr && accounted) decoder->account_for_bytes(header.height());
  if (decoder != nullptr && strips_apart) decoder->strips_apart();
  ZOT_Engine* e = connect_engine(decoder, nullptr, proxy);
  if (e == nullptr || info->compression != A::compression_jpeg) return e;
  ZOT_Header rewritten(manager());
  if (!rewritten.assign(*e->header()) || !rewritten.color_type(header.color_type())) return nullptr;
  return ZOT_RewriteHeader(manager()).engine(e, &rewritten);
}

ZOT_Engine* ZOT_ReadTIFF::decode_stored_frames(ZOT_InputStorage* file, ZOT_InputStorage* first,
                                               const ZOT_TIFFInfo* info, const ZOT_Header& header) {
  ZOT_Engine* frame = decode_jpeg_frame(first, info, header);
  if (frame == nullptr) return nullptr;
  const ZOT_Header* h = frame->header();
  if (h->width() != header.width() || h->height() >= header.height())
    return fit_frame_to_strip(manager(), frame, header);
  // The strip's frame holds only part of the page: the frames of the strips stored after it give the
  // next rows, each as many as its frame states, while they have the page's width.
  ZOT_Vector<ZOT_Engine*> frames(manager());
  ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(manager(), file);
  if (shared == nullptr || !frames.push_back(frame)) {
    if (shared != nullptr) shared->release();
    return nullptr;
  }
  uint64_t rows = h->height();
  const std::size_t stored = std::min(info->strip_offsets.size(), info->strip_byte_counts.size());
  for (std::size_t k = 1; k < stored && rows < header.height(); ++k) {
    if (tiff_strip_missing(info->strip_offsets[k], file->size())) break;
    ZOT_InputStorage* window = strip_storage(shared, info, static_cast<uint32_t>(k));
    ZOT_Engine* next = window != nullptr ? decode_jpeg_frame(window, info, header) : nullptr;
    if (window != nullptr) window->release();
    if (next == nullptr) frames.clear();
    if (next == nullptr || next->header()->width() != header.width()) break;
    if (!frames.push_back(next)) {
      frames.clear();
      break;
    }
    rows += next->header()->height();
  }
  shared->release();
  if (frames.empty()) return nullptr;
  ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute,
             "ZOT_ReadTIFF::decode_strip() - RowsPerStrip does not match the strips' JPEG frames; each "
             "frame gives its own rows.");
  ZOT_Engine* joined = frames.size() == 1 ? frames[0] : ZOT_AlignY(manager()).engine(frames);
  return joined != nullptr ? fit_frame_to_strip(manager(), joined, header) : nullptr;
}

ZOT_Engine* ZOT_ReadTIFF::decode_lzw(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                                     const ZOT_Header& header, const ZOT_Vector<unsigned int>* counts,
                                     const char* text) {
  const uint16_t bits = header.bits_per_sample();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return nullptr;
  }
  const bool predictor = info->predictor == A::predictor_horizontal;
  ZOT_DecodeLZWOption option(manager(), 8, true, 0, predictor,
                             counts != nullptr ? static_cast<int32_t>(info->rows_per_strip) : 0, counts);
  if (!option.is_valid()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, text);
    return nullptr;
  }
  ZOT_Header raw(manager());
  if (!raw.assign(header) || !raw.encode_type(ZOT_EncodeType::raw())) return nullptr;
  ZOT_DstBufferProxy* proxy = manager()->create_dst_buffer_proxy();
  ZOT_DecodeLZWEngine* decoder =
      proxy != nullptr ? create<ZOT_DecodeLZWEngine>(manager(), storage, &raw, proxy, &option) : nullptr;
  ZOT_Engine* e = to_machine_order(connect_engine(decoder, nullptr, proxy), info);
  if (e == nullptr || !predictor) return e;
  if (bits == 8) return ZOT_RecoverHorizontalDifference8(manager()).engine(e);
  return ZOT_ReconstructDiff(manager()).engine(e, info->planar_configuration == A::planar_planar);
}

ZOT_Engine* ZOT_ReadTIFF::decode_strip(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                                       const ZOT_Header& header) {
  if (info->encode_type() == ZOT_EncodeType::jpeg()) return decode_jpeg(storage, info, header);
  return decode_lzw(storage, info, header, nullptr, "ZOT_ReadTIFF::decode_strip()");
}

ZOT_Engine* ZOT_ReadTIFF::decode_strip_combine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                                               const ZOT_Vector<unsigned int>& counts) {
  return decode_lzw(storage, info, *info->header(), &counts, "ZOT_ReadTIFF::decode_strip_combine()");
}

// ---- per-strip conversion

ZOT_Engine* ZOT_ReadTIFF::convert_strip(ZOT_Engine* engine, const ZOT_TIFFInfo* info, uint32_t index) {
  if (!info->is_subsampled() || info->encode_type() == ZOT_EncodeType::jpeg()) return engine;
  const uint16_t h = info->ycbcr_subsampling[0], v = info->ycbcr_subsampling[1];
  if (info->planar_configuration != A::planar_planar) {
    int32_t kind = 0;
    if (h == 2 && v == 1) kind = 1;
    if (h == 2 && v == 2) kind = 2;
    if (h == 4 && v == 1) kind = 3;
    return kind == 0 ? engine : ZOT_UpsampleChroma(manager()).engine(engine, kind);
  }
  if (index < tiff_strips_per_plane(*info)) return engine;
  ZOT_Engine* wide = ZOT_ScaleIRE(manager()).engine(engine, h, 1);
  return wide != nullptr ? ZOT_ScaleIRE(manager()).engine(wide, 1, v) : nullptr;
}

// ---- the tail

ZOT_Engine* ZOT_ReadTIFF::combine_strips(ZOT_Vector<ZOT_Engine*>& strips, const ZOT_TIFFInfo* info,
                                         ZOT_Vector<ZOT_Engine*>* extras, uint32_t per_plane) {
  if (info->planar_configuration == A::planar_planar) return combine_planar(strips, info, extras, per_plane);
  return combine_chunky(strips, info, extras);
}

namespace {

ZOT_Engine* align(ZOT_Manager* manager, const ZOT_Vector<ZOT_Engine*>& strips) {
  if (!strips.empty() && strips[0] != nullptr && strips[0]->header() != nullptr &&
      strips[0]->header()->encode_type() == ZOT_EncodeType::qv_rle()) {
    return ZOT_AlignYQVRLE(manager).engine(strips);
  }
  return ZOT_AlignY(manager).engine(strips);
}

// The same image under a copy of its header with another colour type.
ZOT_Engine* recolour(ZOT_Manager* manager, ZOT_Engine* engine, const ZOT_ColorType* colour) {
  if (engine == nullptr || engine->header() == nullptr) return nullptr;
  ZOT_Header header(manager);
  if (!header.assign(*engine->header()) || !header.color_type(colour)) return nullptr;
  return ZOT_RewriteHeader(manager).engine(engine, &header);
}

}  // namespace

ZOT_Engine* ZOT_ReadTIFF::combine_chunky(ZOT_Vector<ZOT_Engine*>& strips, const ZOT_TIFFInfo* info,
                                         ZOT_Vector<ZOT_Engine*>* extras) {
  ZOT_Engine* result = strips.size() == 1 ? strips[0] : align(manager(), strips);
  if (result == nullptr) return nullptr;
  const ZOT_ColorType* colour = info->color_type();
  const uint16_t n_c = colour_channels(info);
  const std::size_t n_e = info->extra_samples.size();
  if (n_e == 0) {
    if (extras != nullptr) extras->clear();
    return result;
  }
  if (extras == nullptr) return ZOT_SelectChannel(manager()).engine(result, 0, n_c, colour);
  if (!extras->resize(n_e, nullptr)) return nullptr;
  ZOT_Vector<ZOT_Engine*> readers = ZOT_Branch(manager()).engine(result, static_cast<uint32_t>(n_e + 1));
  if (readers.size() != n_e + 1) return nullptr;
  ZOT_Engine* image = ZOT_SelectChannel(manager()).engine(readers[0], 0, n_c, colour);
  for (std::size_t k = 0; image != nullptr && k < n_e; ++k) {
    ZOT_Engine* extra = ZOT_SelectChannel(manager()).engine(readers[k + 1], static_cast<uint16_t>(n_c + k), 1,
                                                            ZOT_ColorType::gray());
    (*extras)[k] = recolour(manager(), extra, ZOT_ColorType::unknown());
    if ((*extras)[k] == nullptr) return nullptr;
  }
  return image;
}

ZOT_Engine* ZOT_ReadTIFF::combine_planar(ZOT_Vector<ZOT_Engine*>& strips, const ZOT_TIFFInfo* info,
                                         ZOT_Vector<ZOT_Engine*>* extras, uint32_t per_plane) {
  const uint32_t p = info->samples_per_pixel;
  const uint32_t s = per_plane;
  if (s == 0 || strips.size() < uint64_t{p} * s) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_ReadTIFF::engine()");
    return nullptr;
  }
  ZOT_Vector<ZOT_Engine*> planes(manager());
  if (!planes.reserve(p)) return nullptr;
  for (uint32_t k = 0; k < p; ++k) {
    ZOT_Vector<ZOT_Engine*> plane_strips(manager());
    if (!plane_strips.assign(strips.begin() + uint64_t{k} * s, strips.begin() + uint64_t{k + 1} * s))
      return nullptr;
    ZOT_Engine* plane = align(manager(), plane_strips);
    if (plane == nullptr) return nullptr;
    planes.push_back(plane);
  }
  const ZOT_ColorType* colour = info->color_type();
  const uint32_t n_c = std::min<uint32_t>(colour_channels(info), p);
  const std::size_t n_e = info->extra_samples.size();
  if (n_e > 0) {
    if (extras != nullptr) {
      if (!extras->resize(n_e, nullptr)) return nullptr;
      for (uint32_t k = n_c; k < p && k - n_c < n_e; ++k) (*extras)[k - n_c] = planes[k];
    } else {
      for (uint32_t k = n_c; k < p; ++k) planes[k]->release();
    }
  } else if (extras != nullptr) {
    extras->clear();
  }
  if (!planes.resize(n_c)) return nullptr;
  // One colour plane (a gray plane beside extra-sample planes included) carries the page's colour type.
  if (n_c == 1) return recolour(manager(), planes[0], colour);
  return ZOT_MergeChannel(manager()).engine(planes, colour);
}

// ---- the common body

bool ZOT_ReadTIFF::join_strips(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                               const ZOT_Vector<unsigned int>& offsets,
                               const ZOT_Vector<unsigned int>& counts, bool lzw,
                               ZOT_Vector<ZOT_Engine*>& strips, ZOT_Vector<ZOT_InputStorage*>& storages) {
  ZOT_InputStorage* combined = ZOT_StripCombineInputStorage::create(manager(), storage, offsets, counts);
  if (combined == nullptr) return false;
  if (lzw) {
    // The LZW decoder reads the stream as a storage.
    if (reversed(info)) {
      ZOT_InputStorage* inner = combined;
      combined = ZOT_BitReverseInput::create(manager(), inner);
      inner->release();
      if (combined == nullptr) return false;
    }
    if (!storages.push_back(combined) || !strips.push_back(nullptr)) {
      combined->release();
      return false;
    }
    return true;
  }
  ZOT_Engine* e =
      ZOT_ReadStorage(manager()).engine(combined, info->header(), 0, 0, little_endian_file(info) ? 1 : 0);
  combined->release();
  if (e != nullptr && reversed(info)) e = ZOT_BitReverse(manager()).engine(e);
  return e != nullptr && strips.push_back(e);
}

ZOT_Engine* ZOT_ReadTIFF::finish_strip(ZOT_Engine* e, const ZOT_TIFFInfo* info, uint32_t index) {
  if (info->bits_per_sample[0] == 4) e = ZOT_ConvertBits4To8(manager()).engine(e);
  if (e != nullptr) e = convert_strip(e, info, index);
  if (e == nullptr || !lab_shifted(info)) return e;
  // A planar page's strips hold one sample each: its a* and b* planes are shifted on their own.
  return info->planar_configuration == A::planar_planar
             ? cielab_ab_shift(manager(), e, static_cast<uint16_t>(index / tiff_strips_per_plane(*info)))
             : cielab_ab_shift(manager(), e);
}

bool ZOT_ReadTIFF::strips_at_once(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, Route route,
                                  bool qv_rle, const ZOT_Vector<unsigned int>& offsets,
                                  const ZOT_Vector<unsigned int>& counts, ZOT_Vector<ZOT_Engine*>& strips) {
  ZOT_Vector<ZOT_InputStorage*> storages(manager());
  ZOT_Header strip_header(manager());
  const bool old_jpeg = info->compression == A::compression_old_jpeg;
  switch (route) {
    case Route::combined_raw:
    case Route::combined_lzw:
      if (!join_strips(storage, info, offsets, counts, route == Route::combined_lzw, strips, storages))
        return false;
      break;
    case Route::strip_storages:
      storages = create_strg(storage, info, strip_header);
      if (storages.empty() || !strips.resize(storages.size(), nullptr)) {
        release_all(storages);
        return false;
      }
      break;
    case Route::coded_strips:
      strips = ZOT_ReadTIFFCode(manager()).engine(storage, info);
      if (strips.empty()) return false;
      break;
  }

  const uint32_t per_plane = tiff_strips_per_plane(*info);
  const bool stacked_frames = route == Route::strip_storages && tiff_stacks_frames(*info);
  for (uint32_t i = 0; i < strips.size(); ++i) {
    ZOT_Engine* e = nullptr;
    switch (route) {
      case Route::combined_raw:
        e = decode_engine_combine(strips[i], info, qv_rle, counts);
        break;
      case Route::combined_lzw:
        e = decode_strip_combine(storages[i], info, counts);
        break;
      case Route::strip_storages:
        strip_header.height(old_jpeg ? info->image_length : tiff_strip_rows(*info, i, per_plane));
        e = old_jpeg         ? decode_old_jpeg(storage, storages[i], info, strip_header)
            : stacked_frames ? decode_stored_frames(storage, storages[i], info, strip_header)
                             : decode_strip(storages[i], info, strip_header);
        break;
      case Route::coded_strips:
        e = decode_engine(strips[i], info, qv_rle);
        break;
    }
    if (e != nullptr) e = finish_strip(e, info, i);
    if (e == nullptr) {
      release_all(storages);
      return false;
    }
    strips[i] = e;
  }
  release_all(storages);
  return true;
}

namespace {

// The base reader with the decoder of the extension that made the page's chain.
class ExtensionStripReader final : public ZOT_ReadTIFF {
 public:
  ExtensionStripReader(ZOT_Manager* manager, StripDecoder decoder)
      : ZOT_ReadTIFF(manager), decoder_(decoder) {}
  StripDecoder extension_decoder(const ZOT_TIFFInfo*) override { return decoder_; }

 private:
  StripDecoder decoder_;
};

}  // namespace

class ZOT_ReadTIFF::PageStrips final : public ZOT_StripMaker {
 public:
  explicit PageStrips(ZOT_Manager* manager) : ZOT_StripMaker(manager), page_(manager), header_(manager) {}

  bool initiate(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, Route route, StripDecoder extension) {
    coded_ = route == Route::coded_strips;
    extension_ = extension;
    per_plane_ = tiff_strips_per_plane(*info);
    // The planes' strips are read in turn: a block of the file read ahead for each plane.
    if (!page_.open(storage, *info, tiff_planes(*info))) return false;
    // Strips read through storages share one header, the last plane's, as create_strg gives it.
    return tiff_strip_header(header_, page_.info(), static_cast<uint16_t>(tiff_planes(*info) - 1));
  }

  bool on_end() override { return page_.close(); }

  ZOT_Engine* strip(uint32_t index) override {
    ExtensionStripReader reader(manager(), extension_);
    const ZOT_TIFFInfo* info = &page_.info();
    ZOT_InputStorage* shared = page_.block(index);
    ZOT_Engine* decoded = nullptr;
    if (coded_) {
      ZOT_Engine* coded =
          ZOT_ReadTIFFCode(manager()).strip_engine(shared, info, index, false, &page_.sorted_offsets());
      decoded = coded != nullptr ? reader.decode_engine(coded, info, false) : nullptr;
    } else {
      header_.height(tiff_strip_rows(*info, index, per_plane_));
      ZOT_InputStorage* window = reader.strip_storage(shared, info, index, &page_.sorted_offsets());
      decoded = window != nullptr ? reader.decode_strip(window, info, header_) : nullptr;
      if (window != nullptr) window->release();
    }
    return decoded != nullptr ? reader.finish_strip(decoded, info, index) : nullptr;
  }

 private:
  ZOT_PageStripSource page_;
  ZOT_Header header_;
  uint32_t per_plane_ = 0;
  bool coded_ = false;
  StripDecoder extension_ = nullptr;
};

bool ZOT_ReadTIFF::strips_in_turn(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, Route route,
                                  ZOT_Vector<ZOT_Engine*>& planes) {
  const uint32_t per_plane = tiff_strips_per_plane(*info);
  const uint32_t n = tiff_planes(*info);
  if (uint64_t{per_plane} * n > std::min(info->strip_offsets.size(), info->strip_byte_counts.size())) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_ReadTIFF::strips_in_turn()");
    return false;
  }
  PageStrips* maker = create<PageStrips>(manager(), storage, info, route, extension_decoder(info));
  if (maker == nullptr || !planes.reserve(n)) {
    if (maker != nullptr) maker->release();
    return false;
  }
  // Each plane's engine holds the maker from here on.
  bool ok = true;
  for (uint32_t k = 0; ok && k < n; ++k) {
    ZOT_Engine* plane =
        ZOT_StripSequence(manager()).engine(maker, k * per_plane, per_plane, info->image_length);
    ok = plane != nullptr && planes.push_back(plane);
  }
  maker->release();
  return ok;
}

ZOT_Engine* ZOT_ReadTIFF::engine_internal(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                                          ZOT_Vector<ZOT_Engine*>* extras, bool qv_rle) {
  if (!check(storage, info)) return nullptr;
  if (old_style_lzw(storage, info)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ReadTIFF::decode_strip() - old-style LZW");
    return nullptr;
  }
  // Checked once for every route: a strip whose data is not in the file fails the page before any
  // window or stream is placed on it.
  if (!tiff_page_strips_present(manager(), *info, storage,
                                "ZOT_ReadTIFF::engine() - a strip starts at or past the end of the file.")) {
    return nullptr;
  }
  // The strips of the joined stream (routes A and B), as the file holds them.
  ZOT_Vector<unsigned int> offsets(manager());
  ZOT_Vector<unsigned int> counts(manager());
  const bool joined = joins_strips(info);
  if (joined && !page_strips(storage, info, offsets, counts)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_ReadTIFF::engine()");
    return nullptr;
  }
  const Route route = strip_route(info, joined, counts);
  ZOT_Vector<ZOT_Engine*> strips(manager());
  uint32_t per_plane = tiff_strips_per_plane(*info);
  if (reads_strips_in_turn(info, route, qv_rle, extension_decoder(info) != nullptr,
                           old_jpeg_whole_streams(storage, info))) {
    if (!strips_in_turn(storage, info, route, strips)) return nullptr;
    per_plane = 1;
  } else if (!strips_at_once(storage, info, route, qv_rle, offsets, counts, strips)) {
    return nullptr;
  }
  ZOT_Engine* page = combine_strips(strips, info, extras, per_plane);
  // Every route's strips must make up the page the directory describes: an image of another size
  // would be shown as if it were the page.
  if (page != nullptr &&
      (page->header()->width() != info->image_width || page->header()->height() != info->image_length)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
               "ZOT_ReadTIFF::engine() - the strips do not make up an image of the page's size.");
    return nullptr;
  }
  return page;
}

}  // namespace zot
