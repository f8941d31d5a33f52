// The engines at the end of the TIFF writer's chain: the code engine writes the page's directory when
// it starts and one coded strip per execute, copied byte for byte from the strip's engine, which it
// builds then and lets go when the strip is written; the dummy engine is what the caller pulls, one
// strip per execute.
#pragma once

#include <cstdint>

#include "core/tiff/copiedranges.h"
#include "core/tiff/tiffstrip.h"
#include "framework/engine/engine.h"
#include "framework/engine/storageengine.h"

namespace zot {

class ZOT_StripSet;
class ZOT_WriteTIFFOption;
class ZOT_WriteTIFFStorage;

class ZOT_WriteTIFFCodeEngine final : public ZOT_BufferOutputEngine {
 public:
  explicit ZOT_WriteTIFFCodeEngine(ZOT_Manager* manager)
      : ZOT_BufferOutputEngine(manager),
        first_(manager),
        saved_(manager),
        blocks_(manager),
        block_at_(manager) {}

  // The strips of `strips`, in file order; the first is built here, for the page's header. Writes the
  // page's directory (and the file header before the first page).
  bool initiate(ZOT_StripSet* strips, ZOT_DstBuffer* dst, ZOT_WriteTIFFStorage* storage,
                const ZOT_WriteTIFFOption* option);
  // Writes the next strip; false when all are written or after a failure.
  bool execute() override;
  bool on_end() override;
  // The connect step sees encode type unknown: the output is one byte per strip, not image lines.
  void hide_header() { header_.encode_type(ZOT_EncodeType::unknown()); }
  void restore_header() { header_.assign(saved_); }

 private:
  bool set_dst_header();
  bool accepts_inputs();
  // Bilevel strips of the codings defined bit by bit go out in the file's bit order; every other page
  // is written with FillOrder 1, its bytes as the strips deliver them.
  bool choose_fill_order();
  bool write_directory();
  // Strip `index` built, its bit order and byte order put back as the file has them, and its reader;
  // `raw_bytes` receives what its rows hold when it comes as raw lines, else 0. Null after a report.
  ZOT_SrcBuffer* take_strip(uint32_t index, uint64_t* raw_bytes);
  // Copies a strip to the storage, reporting a short write with `text`, and gives its reader back (its
  // engines have ended by then); the bytes written.
  bool copy_strip(ZOT_SrcBuffer* in, const char* text, uint64_t* written);
  bool write_bytes(const uint8_t* data, uint32_t n, const char* text);
  // The next strip: written, or where the same bytes of the same source range were written before,
  // pointed there.
  bool write_strip();
  // Whether strip `index` goes out as the bytes its page's file holds at `offset` (`count` of them), in
  // form strip_form_ (as stored, or with their bits turned round), so that one copy serves every place
  // that leads to them.
  bool source_range(uint32_t index, uint64_t* offset, uint32_t* count) const;
  // An old-style JPEG page: a stream made here (one input), or a page's interchange stream and strips.
  bool execute_for_jpeg_old();
  // An old-style JPEG page's data as it lies in its file: each block of its pieces (its stream, the
  // strips it reads) written once, where no copy of its bytes is in the file yet, before the values the
  // directory stores apart, so that tables that lead into the stream lead into its copy. False after a
  // report.
  bool write_old_jpeg_blocks();
  // Block `index` written, or found already written; false after a report.
  bool write_old_jpeg_block(uint32_t index);
  // Where the copy holds the `length` source bytes at `from` in the page's form; 0 where it holds none.
  uint32_t copied_at(uint64_t from, uint64_t length) const;
  // Where the file's old-style JPEG blocks were planned, the planned block that holds the `length` bytes
  // at `from` written, and every planned block before it not written yet, in file order; false after a
  // report.
  bool write_planned_blocks(uint64_t from, uint64_t length);
  // The `length` source bytes at `from` written at the position, *at where; entered as copied where the
  // page's strips are shared. False after a report.
  bool copy_source_range(uint64_t from, uint64_t length, uint32_t* at);
  // Every strip and the stream pointed at its place in its block's copy, each strip with the length
  // reading takes of it, or with the source's count of 0 where the page keeps those. False after a
  // report.
  bool place_old_jpeg_pieces();
  // Whether an old-style JPEG page's strips of count 0 keep that count in the copy: where they hold the
  // page's decode to its bytes (held_by_counts_of_0 in writetiffoption.cpp), so that the copy is read
  // under the same hold and answers as the source; and where one of them, as reading takes it, holds a
  // restart marker (opening it, inside it or at its end: ZOT_OldJPEGPieces::restart_in_count_0). A reader
  // of stated lengths (libtiff) takes each strip for a restart interval of its own and puts a marker of its
  // own between strips, so that stated lengths would have it read such markers twice, or intervals cut
  // where they do not end; given counts of 0 it reads the strips as they lie, and the copy keeps them as
  // they lie. Strips each one interval's data without markers (stored so, or left out of their lengths)
  // are given their lengths, without which such a reader cannot tell them apart.
  bool keeps_unknown_counts() const;

  ZOT_StripSet* strips_ = nullptr;
  ZOT_Engine* first_strip_ = nullptr;  // strip 0 while it is not taken
  ZOT_Header first_;                   // strip 0's header: the page's, but for its size
  ZOT_WriteTIFFStorage* storage_ = nullptr;
  ZOT_WriteTIFFOption* option_ = nullptr;
  uint32_t inputs_ = 0;  // the strips of the set
  uint32_t written_ = 0;
  uint32_t count_ = 0;  // the strips the page is written with
  bool reverse_ = false;
  // What the strips written hold of the file's bytes: the bytes as stored, or with the bits of each
  // turned round (FillOrder 2 turned into 1); strips that may be either (JPEG strips, whose reader turns
  // only those that do not start with an SOI marker) are not shared.
  ZOT_CopiedRanges::Form strip_form_ = ZOT_CopiedRanges::Form::as_stored;
  bool strips_shared_ = true;
  ZOT_Header saved_;
  // An old-style JPEG page's blocks and where their copies lie.
  ZOT_OldJPEGBlocks blocks_;
  ZOT_Vector<uint32_t> block_at_;
};

class ZOT_WriteTIFFCodeEngineDummy final : public ZOT_WriteEngine {
 public:
  using ZOT_WriteEngine::ZOT_WriteEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage);
  // One strip of the code engine.
  bool execute() override;
};

}  // namespace zot
