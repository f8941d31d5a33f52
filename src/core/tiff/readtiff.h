// The TIFF reader: turns one page of an open TIFF file into a chain of engines whose last engine
// delivers the page's raster (raw lines, or bilevel run-length lines on request). It builds and
// connects engines; it decodes nothing itself.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/tiff/oldjpegreadings.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;
class ZOT_Header;
class ZOT_InputStorage;
class ZOT_JPEGStrips;
class ZOT_TIFFInfo;

class ZOT_ReadTIFF : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;

  // How the strips of a page are reached (defined with the reader's steps).
  enum class Route : uint8_t;

  // The page's last engine, or null after a report. With an extras vector, it receives one engine per
  // ExtraSamples entry (empty when the page has none); without one the extra samples are dropped.
  virtual ZOT_Engine* engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                             ZOT_Vector<ZOT_Engine*>* extras, bool qv_rle);
  virtual ZOT_Engine* engine(ZOT_InputStorage* storage, uint32_t page, ZOT_Vector<ZOT_Engine*>* extras,
                             bool qv_rle);
  virtual ZOT_Engine* engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, bool qv_rle);
  virtual ZOT_Engine* engine(ZOT_InputStorage* storage, uint32_t page, bool qv_rle);
  virtual bool is_supported(const ZOT_TIFFInfo* info);
  // The decoder of encode types the base reader does not know: extension_decoder's, else the engine
  // unchanged.
  virtual ZOT_Engine* decode_extension(ZOT_Engine* engine, const ZOT_TIFFInfo* info);
  // A decoder of a codec the base reader does not know, callable without the reader: the strips of a page
  // read one at a time are built long after the reader that made the page's chain is gone.
  using StripDecoder = ZOT_Engine* (*)(ZOT_Manager* manager, ZOT_Engine* engine, const ZOT_TIFFInfo* info);
  // The decoder of the page's codec where an extension adds it; the base reader has none (null).
  virtual StripDecoder extension_decoder(const ZOT_TIFFInfo* info);

  // The storage and the information are usable (0x80800000) and the page passes the page test
  // (0x81000000), both reported with "ZOT_ReadTIFF::check()".
  bool check(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info);
  // The page test: whether the reader can build a chain for the page. Reports warnings only.
  bool check_src_condition(const ZOT_TIFFInfo* info);

  // How an old-style JPEG page is decoded on every route: each strip by itself where its strips are whole
  // streams of their bands (the rest then unused); else by the reading it settles on (tiff_old_jpeg_settle).
  struct OldJPEGRead {
    bool whole_streams = false;
    ZOT_OldJPEGSettled settled;
  };
  // How the old-style JPEG page `info` of `storage` is decoded, settled as a request settles it and kept
  // with the page; with `decodes`, also whether that reading's decode goes through (a quiet decode where
  // the settling made none: the page's rows filled and, where it is held to them, every byte it reads
  // accounted for; not checked for whole-stream strips). False after a report.
  bool old_jpeg_read(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, OldJPEGRead* read,
                     bool* decodes = nullptr);

  // One bounded, buffered window per strip and plane over one shared, locked view of the file; the
  // header receives the strip header of the last plane. Empty after a report.
  ZOT_Vector<ZOT_InputStorage*> create_strg(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                                            ZOT_Header& header);

 protected:
  ZOT_Engine* engine_internal(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                              ZOT_Vector<ZOT_Engine*>* extras, bool qv_rle);
  // check, reporting with the caller's text.
  bool check(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, const char* text);

 private:
  // Route D: the decoder of one coded strip engine.
  ZOT_Engine* decode_engine(ZOT_Engine* engine, const ZOT_TIFFInfo* info, bool qv_rle);
  // Route A: the decoder of the combined stream of all strips, split by the strips' byte counts.
  ZOT_Engine* decode_engine_combine(ZOT_Engine* engine, const ZOT_TIFFInfo* info, bool qv_rle,
                                    const ZOT_Vector<unsigned int>& counts);
  // Route C: the decoder reading one strip's storage, under the strip's header.
  ZOT_Engine* decode_strip(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, const ZOT_Header& header);
  // Route B: the LZW decoder of the combined stream, split by the strips' byte counts.
  ZOT_Engine* decode_strip_combine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                                   const ZOT_Vector<unsigned int>& counts);
  // The CCITT decoder for a strip engine; on the combined stream it gets the strip sizes and rows per
  // strip to start each strip afresh (none and 0 for a single strip).
  ZOT_Engine* decode_ccitt(ZOT_Engine* engine, const ZOT_TIFFInfo* info, bool qv_rle,
                           const ZOT_Vector<unsigned int>& counts, uint32_t rows);
  // A JPEG strip's rows at the strip's size (the frame cropped or filled).
  ZOT_Engine* decode_jpeg(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, const ZOT_Header& header);
  // An old-style JPEG page's rows from the storage create_strg gives it (`stream`), and where the strips
  // are read apart, each strip after the first from its own window of `file`.
  ZOT_Engine* decode_old_jpeg(ZOT_InputStorage* file, ZOT_InputStorage* stream, const ZOT_TIFFInfo* info,
                              const ZOT_Header& header);
  // An old-style JPEG frame's first rows as the page (or strip) `page`; null after 0x80400000 when the
  // frame is narrower or wider. A shorter frame gives only its own rows, which the page's size check (or
  // the strips' sequence) refuses: rows the data does not hold are never made up.
  ZOT_Engine* frame_of_page(ZOT_Engine* frame, const ZOT_Header& page);
  // The rows of one JPEG frame, at the frame's own size, in the page's colour type; an old-style JPEG
  // stream's strips of `strip_rows` rows (0: one stream) after the first may be read from storages of
  // their own (`following`), apart (`strips_apart`) or through.
  // `accounted`: the decode must account for the stream's bytes (ZOT_DecodeJPEGEngine::account_for_bytes).
  ZOT_Engine* decode_jpeg_frame(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, const ZOT_Header& header,
                                uint32_t strip_rows = 0, ZOT_JPEGStrips* following = nullptr,
                                bool accounted = false, bool strips_apart = false);
  // A new-style JPEG page that declares one strip but stores several: the frames of the stored strips
  // one below the other, each of its own rows, until the page is full (then as decode_jpeg).
  ZOT_Engine* decode_stored_frames(ZOT_InputStorage* file, ZOT_InputStorage* first, const ZOT_TIFFInfo* info,
                                   const ZOT_Header& header);
  // The bounded, buffered window of stored strip `index` over the page's shared view of the file;
  // `sorted_offsets` as for tiff_strip_range.
  ZOT_InputStorage* strip_storage(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info, uint32_t index,
                                  const ZOT_Vector<unsigned int>* sorted_offsets = nullptr);
  // The window's reversal where FillOrder asks for it, and the read buffer, over `top` (a strip's range
  // of `length` bytes from `offset`); null after a report. Takes over the caller's hold on `top`.
  ZOT_InputStorage* finish_storage(ZOT_InputStorage* top, ZOT_InputStorage* shared, const ZOT_TIFFInfo* info,
                                   uint64_t offset, uint64_t length);
  // The stream of the page's settled reading, as create_strg gives it; null after a report (9 where no
  // reading can be told).
  ZOT_InputStorage* old_jpeg_stream(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info);
  // The LZW decoder over a storage with the page's predictor undone; over the combined stream it gets the
  // strips' byte counts to start each strip afresh (none for one strip's storage).
  ZOT_Engine* decode_lzw(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, const ZOT_Header& header,
                         const ZOT_Vector<unsigned int>* counts, const char* text);
  // 16-bit samples of coded strips arrive in the file's byte order; big-endian ones are swapped.
  ZOT_Engine* to_machine_order(ZOT_Engine* engine, const ZOT_TIFFInfo* info);
  ZOT_Engine* convert_strip(ZOT_Engine* engine, const ZOT_TIFFInfo* info, uint32_t index);
  // The page from its strips' engines, `per_plane` of them for each plane (one when each reads a whole
  // plane).
  ZOT_Engine* combine_strips(ZOT_Vector<ZOT_Engine*>& strips, const ZOT_TIFFInfo* info,
                             ZOT_Vector<ZOT_Engine*>* extras, uint32_t per_plane);
  ZOT_Engine* combine_chunky(ZOT_Vector<ZOT_Engine*>& strips, const ZOT_TIFFInfo* info,
                             ZOT_Vector<ZOT_Engine*>* extras);
  ZOT_Engine* combine_planar(ZOT_Vector<ZOT_Engine*>& strips, const ZOT_TIFFInfo* info,
                             ZOT_Vector<ZOT_Engine*>* extras, uint32_t per_plane);
  // Every strip's finished engine, all built now (routes A and B give one); false after a report.
  bool strips_at_once(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, Route route, bool qv_rle,
                      const ZOT_Vector<unsigned int>& offsets, const ZOT_Vector<unsigned int>& counts,
                      ZOT_Vector<ZOT_Engine*>& strips);
  // Routes C and D over pages of many strips: one engine per plane that builds each strip's chain when
  // its first row is pulled and lets it end with its last row; false after a report.
  bool strips_in_turn(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, Route route,
                      ZOT_Vector<ZOT_Engine*>& planes);
  // What those engines build their strips from, long after this reader is gone.
  class PageStrips;
  // Routes A and B: the strips at `offsets` of `counts` bytes joined into one stream, as the one strip
  // engine (raw stream) or the one strip storage (LZW stream, `lzw`).
  bool join_strips(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                   const ZOT_Vector<unsigned int>& offsets, const ZOT_Vector<unsigned int>& counts, bool lzw,
                   ZOT_Vector<ZOT_Engine*>& strips, ZOT_Vector<ZOT_InputStorage*>& storages);
  // The stages after a strip's decoder: 4-bit samples to 8, chroma up-sampling, the CIELab shift.
  ZOT_Engine* finish_strip(ZOT_Engine* decoded, const ZOT_TIFFInfo* info, uint32_t index);
};

}  // namespace zot
