// What the TIFF writer writes for a page: its attributes, the byte order and the coder of its data. An
// option from an image fills the attributes from the image header and the coder; an option from a
// page (the save of an open file) copies the page's attributes, which steer the writer, and writes the
// page's own tags, changed only where the save changes the page.
#pragma once

#include <cstdint>

#include "core/tiff/tiffattributes.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffpagetags.h"
#include "framework/base/root.h"

namespace zot {

class ZOT_Decode;
class ZOT_TIFFInfo;
class ZOT_TIFFImageFileDirectory;
class ZOT_WriteTIFFStorage;

class ZOT_WriteTIFFOption : public ZOT_Utility, public ZOT_TIFFAttributes {
 public:
  // Resolutions x / 1 and y / 1; byte order 1 little-endian, 0 big-endian; coder may be null (raw).
  ZOT_WriteTIFFOption(ZOT_Manager* manager, uint32_t x_resolution, uint32_t y_resolution,
                      const ZOT_Decode* coder, uint32_t byte_order);
  ZOT_WriteTIFFOption(const ZOT_WriteTIFFOption&) = delete;
  ZOT_WriteTIFFOption& operator=(const ZOT_WriteTIFFOption&) = delete;

  // The attributes from an image header and the coder.
  virtual bool fill_attributes(const ZOT_Header& header);
  // The encode type of the data: the coder's, raw without one.
  virtual const ZOT_EncodeType* write_encode_type() const;
  // The page's directory, into the storage's: the attributes, or for an option from a page the page's own
  // tags (their values leading to copies the storage holds already, where it does).
  virtual bool store_page(ZOT_WriteTIFFStorage& storage) const;
  // After the directory was saved: what its tags point to (nothing for an option from an image).
  virtual bool write_linked(ZOT_WriteTIFFStorage&) const { return true; }
  // A copy of everything, the coder pointer included; false after a report.
  virtual bool copy(const ZOT_WriteTIFFOption& other);

  uint32_t byte_order = 1;
  const ZOT_Decode* coder = nullptr;
  uint32_t jpeg_form = 7;

 protected:
  bool attributes_from_header(const ZOT_Header& header);
  bool attributes_from_option();
  bool palette2colormap(const ZOT_Header::ZOT_Palette& palette);
};

class ZOT_WriteTIFFCodeOption : public ZOT_WriteTIFFOption {
 public:
  // Not from a page: behaves as an option from an image.
  explicit ZOT_WriteTIFFCodeOption(ZOT_Manager* manager);
  // From a page: its byte order, its attributes and its other tags; JPEG form 6 for Compression 6.
  ZOT_WriteTIFFCodeOption(ZOT_Manager* manager, const ZOT_TIFFInfo& info);

  bool fill_attributes(const ZOT_Header& header) override;
  const ZOT_EncodeType* write_encode_type() const override;
  bool store_page(ZOT_WriteTIFFStorage& storage) const override;
  bool write_linked(ZOT_WriteTIFFStorage& storage) const override;
  bool copy(const ZOT_WriteTIFFOption& other) override;
  bool copied() const { return copied_; }
  // The file the page comes from; null for an option not from a page.
  const ZOT_InputStorage* page_source() const { return from_page != 0 ? tags_.source() : nullptr; }

  uint8_t from_page = 0;
  // For an old-style JPEG page: its pieces as reading takes them from the page's file (a strip of
  // unknown length as far as its data goes), which the copy writes each at its own length and states
  // (but for counts of 0 the copy keeps: ZOT_WriteTIFFCodeEngine::keeps_unknown_counts).
  ZOT_OldJPEGPieces old_jpeg_pieces;
  // Whether the page's counts of 0 hold its decode to its bytes (held_by_counts_of_0 in writetiffoption.cpp): the
  // copy keeps them, so that it is read under the same hold.
  bool old_jpeg_held_by_counts_of_0 = false;

 private:
  bool take_old_jpeg_pieces(const ZOT_TIFFInfo& info);

  ZOT_TIFFPageTags tags_;
  bool copied_ = true;
};

}  // namespace zot
