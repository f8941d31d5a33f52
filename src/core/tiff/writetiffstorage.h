// The output storage of a TIFF file being written page by page: the file header, one directory per
// page followed by its strips, and the patches of strip offsets, strip byte counts and directory links
// as the data arrives. The strips' places are written a block of strips at a time, not two patches a
// strip.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/tiff/copiedranges.h"
#include "framework/io/writemultipagestorage.h"

namespace zot {

class ZOT_OldJPEGFileBlocks;
class ZOT_TIFFImageFileDirectory;

class ZOT_WriteTIFFStorage : public ZOT_WriteMultiPageStorage {
 public:
  // The offset of a strip of no bytes: past the end of any file written here, whose offsets are 32 bits.
  static constexpr uint32_t kNoStrip = 0xFFFFFFFF;

  explicit ZOT_WriteTIFFStorage(ZOT_Manager* manager)
      : ZOT_WriteMultiPageStorage(manager),
        place_offsets_(manager),
        place_counts_(manager),
        copied_(manager) {}
  ~ZOT_WriteTIFFStorage() override;

  // Over a caller's storage, which stays the caller's.
  static ZOT_WriteTIFFStorage* create_on_storage(ZOT_Manager* manager, ZOT_OutputStorage* storage);
  // Over a new file at path, which this storage owns and closes, through a buffer that gathers small
  // writes.
  static ZOT_WriteTIFFStorage* create_on_file(ZOT_Manager* manager, const char* path);
  bool initiate(ZOT_OutputStorage* inner, bool own) override;

  // Opens a page; an open page is ended first. The new page's directory goes to the next even
  // position (TIFF directories begin on word boundaries), and the previous directory links to it.
  bool start_page() override;
  // Ends an open strip, writes the strip places not yet written, then ends the page.
  bool end_page() override;
  // The 8-byte file header: "II" for byte order 1, else "MM", 42, first directory at 8.
  bool write_ifh(uint32_t byte_order);
  // Saves the page's directory at the current position in the file's byte order.
  virtual bool write_ifd();
  // Opens the next strip of the page at the current position.
  bool start_strip();
  // Enters the open strip's place in StripOffsets and its length in StripByteCounts. An empty strip is
  // entered at kNoStrip.
  bool end_strip();
  // Enters the next strip of the page as `count` bytes at `offset`, bytes already written (an old-style
  // JPEG strip inside its interchange stream); an open strip is ended first.
  bool place_strip(uint64_t offset, uint32_t count);

  // The size the file may reach. A write that would take it further writes nothing and reports
  // 0x80400000 once; past_limit then answers true.
  void limit_size(uint64_t bytes) { size_limit_ = bytes; }
  bool past_limit() const { return past_limit_; }
  int put(int byte) override;
  int64_t write(const void* data, int64_t n) override;
  int64_t move_filling(int64_t n) override;

  ZOT_TIFFImageFileDirectory* directory() const { return directory_; }
  // The source ranges this file holds copies of, for the pages saved into it.
  ZOT_CopiedRanges& copied_ranges() { return copied_; }
  // The blocks of the source's old-style JPEG data as the caller planned them for the whole file, written
  // in their order as pages need them; null where each page's blocks are written as the page needs them.
  // The caller's, kept for as long as pages are written.
  void plan_old_jpeg_blocks(ZOT_OldJPEGFileBlocks* blocks) { old_jpeg_blocks_ = blocks; }
  ZOT_OldJPEGFileBlocks* old_jpeg_blocks() const { return old_jpeg_blocks_; }
  uint32_t byte_order() const { return byte_order_; }
  uint32_t strip_index() const { return strip_index_; }
  bool strip_open() const { return strip_open_ != 0; }

 private:
  // The directory exists and the storage is open; else `text` is reported with 0x80080000.
  bool usable(const char* text);
  // The position as a 32-bit file offset; beyond 4 GiB the file cannot be addressed (0x81000000).
  bool offset32(uint32_t* offset, const char* text);
  // Whether `n` more bytes at the position keep the file within its size limit.
  bool within_limit(int64_t n);
  // Enters strip `index` at `offset` with `count` bytes; the places gathered are written first when the
  // strip does not follow them or their block is full.
  bool enter_place(uint32_t index, uint32_t offset, uint32_t count);
  // Writes the places gathered into the directory's StripOffsets and StripByteCounts.
  bool write_places();

  ZOT_TIFFImageFileDirectory* directory_ = nullptr;
  uint8_t strip_open_ = 0;
  uint32_t strip_index_ = 0;
  uint32_t strip_start_ = 0;
  uint32_t byte_order_ = 1;
  uint64_t size_limit_ = UINT64_MAX;
  bool past_limit_ = false;
  // The places of strips [places_first_, places_first_ + place_offsets_.size()), not yet written.
  ZOT_Vector<uint32_t> place_offsets_;
  ZOT_Vector<uint32_t> place_counts_;
  uint32_t places_first_ = 0;
  ZOT_CopiedRanges copied_;
  ZOT_OldJPEGFileBlocks* old_jpeg_blocks_ = nullptr;
};

}  // namespace zot
