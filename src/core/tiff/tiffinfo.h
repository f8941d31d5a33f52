// The information of one page of a TIFF file: the page's IFD found by number or offset, its fields
// with defaults, validated with repairs and warnings, its image header and resolution; and the number
// of pages from it to the end of the file.
#pragma once

#include <cstdint>

#include "core/tiff/oldjpegreadings.h"
#include "core/tiff/tiffattributes.h"
#include "core/tiff/tifffileplaces.h"
#include "core/tiff/tiffimagefileheader.h"
#include "framework/base/header.h"
#include "framework/container/map.h"
#include "framework/io/pageindex.h"

namespace zot {

class ZOT_InputStorage;
class ZOT_TIFFImageFileDirectory;

// Of `stored` strips, those a page reads: ceil(ImageLength / RowsPerStrip) a plane (one where RowsPerStrip is
// 0 or covers the page), on a planar page for each of `samples` planes; every stored one on a chunky
// new-style JPEG page of one strip a plane, which stacks the frames of all. The one rule of the walk over a
// file's places (from a directory's fields as they stand), of a page's load of its strip entries and of the
// strips a save copies, so that all three take the same strips.
uint64_t tiff_strips_read(uint64_t image_length, uint64_t rows_per_strip, uint64_t samples, bool planar,
                          uint64_t compression, uint64_t stored);

// The pieces an old-style JPEG page decodes from: the markers of its interchange stream (count 0 for
// none), and the bytes of each strip the page reads, in index order (as tiff_old_jpeg_pieces measures
// them); and the bytes of the interchange stream as a copy of the page holds them (at
// JPEGInterchangeFormat: its stated length, or its markers where it states none, or through the strips
// that lie in it; 0 for none).
struct ZOT_OldJPEGPieces {
  explicit ZOT_OldJPEGPieces(ZOT_Manager* manager) : offsets(manager), counts(manager), extents(manager) {}
  bool assign(const ZOT_OldJPEGPieces& other);
  void clear();

  uint64_t markers_offset = 0;
  uint64_t markers_count = 0;
  uint64_t stream_count = 0;
  ZOT_Vector<unsigned int> offsets;
  ZOT_Vector<unsigned int> counts;
  // What each strip takes of the file as it lies there: its count, with the restart marker that follows
  // it (and, for a strip of count 0, the zero bytes after that) where the count leaves them out.
  ZOT_Vector<unsigned int> extents;
  bool measured = false;
  // Whether a strip of count 0 was measured up to the next place of the file, no marker of its own (EOI,
  // or RST followed by zero bytes only) ending its data before it: what it takes may hold bytes of
  // something else, which only a decode that accounts for its bytes tells.
  bool measured_to_a_place = false;
  // Whether a strip of count 0 ends, at a directory, in a 0xFF and a 0 byte that may be the writer's pad
  // byte after a 0xFF whose stuffed 0 opens the next strip (a scan cut at byte points between the two), as
  // well as a stuffed data byte: read on into the next strip, the two readings decode alike, and neither
  // can be told from the other.
  bool pad_unclear = false;
  // Whether a strip of count 0 holds a restart marker in the bytes it is measured to (counts[k]): it opens
  // with one, or holds one inside or at its end, as a scan cut at byte points or strips of several
  // intervals do.
  bool restart_in_count_0 = false;
  // The reading the page's reader settled on (tiff_old_jpeg_settle's own code), so that every route of a
  // request decodes the page alike and its decode is checked once; 0 before. Whether a quiet decode of
  // that reading went through.
  uint8_t settled_reading = 0;
  bool settled_verified = false;
  // The readings the page's tags allow (tiff_old_jpeg_ways), found once.
  ZOT_OldJPEGWays ways;
  bool ways_known = false;
};

// The names the header and the attributes share (bits_per_sample, samples_per_pixel, color_type,
// encode_type) mean the attributes on a ZOT_TIFFInfo; the header part is reached through header().
class ZOT_TIFFInfo : public ZOT_FormatInfo, public ZOT_TIFFAttributes {
 public:
  using EndianType = ZOT_TIFFImageFileHeader::EndianType;

  // Pages the library follows in one file; of a longer IFD chain only the IFD after them is read, to
  // tell that the chain goes on.
  static constexpr uint32_t max_pages = 65536;

  // Loads one IFD into the page's directory.
  class IFDLoader {
   public:
    explicit IFDLoader(ZOT_InputStorage* storage) : storage_(storage) {}
    virtual ~IFDLoader() = default;
    virtual bool load() = 0;
    ZOT_InputStorage* storage() const { return storage_; }

   private:
    ZOT_InputStorage* storage_;
  };

  explicit ZOT_TIFFInfo(ZOT_Manager* manager);
  ~ZOT_TIFFInfo() override;
  ZOT_TIFFInfo(const ZOT_TIFFInfo&) = delete;
  ZOT_TIFFInfo& operator=(const ZOT_TIFFInfo&) = delete;

  using ZOT_TIFFAttributes::bits_per_sample;
  using ZOT_TIFFAttributes::color_type;
  using ZOT_TIFFAttributes::encode_type;
  using ZOT_TIFFAttributes::samples_per_pixel;

  const char* format_key() const override { return "tiff"; }

  using ZOT_FormatInfo::load;
  // Page `page` (0 is the first), found from the file header at the storage position: through the
  // storage's page index where it knows the page (the page's IFD and the one that links to it still as
  // recorded, else the file changed and the load fails), else by walking the IFD chain, which enters the
  // pages it passes into the index.
  virtual bool load(ZOT_InputStorage* storage, uint32_t page);
  // The IFD at a file offset.
  virtual bool load(ZOT_InputStorage* storage, uint32_t offset, EndianType endian);
  // Another loaded page's fields, header and byte order, without its directory or chain: what the strips
  // of that page are decoded from once it is gone. False after a report when memory runs out.
  bool assign_page(const ZOT_TIFFInfo& other);
  // The pages from the loaded one to the end of the file, at most max_pages; 0 when no page is loaded. A
  // loaded page whose samples the library does not show (3 or 12 bits, say) counts like any other: its
  // image request answers for it, and the pages after it are reached.
  uint32_t total_pages();
  // Whether the chain goes on past the max_pages pages total_pages() counted: the IFD it links to after
  // them can be read, so the file holds pages the library does not reach. Known once total_pages() ran.
  bool pages_beyond_count() const { return pages_beyond_count_; }
  virtual bool validate();
  bool set_default();
  bool is_tiled() const { return tile_width != 0; }
  bool load_internal(IFDLoader& loader);

  // The loaded page's directory (null before the first load).
  ZOT_TIFFImageFileDirectory* directory() const { return directory_; }
  // For an old-style JPEG or a JBIG page, whose strips of unknown length end before them: where the
  // page's directory, the values it stores apart and the next directory start. Empty for other pages.
  const ZOT_Vector<unsigned int>& directory_places() const { return directory_places_; }
  // An old-style JPEG page's pieces, once measured (tiff_old_jpeg_pieces keeps them here, so that the
  // routes of one request measure the page once); cleared with every load.
  ZOT_OldJPEGPieces& old_jpeg_pieces() const { return old_jpeg_pieces_; }
  // The places of the page's file that its strips of unknown length end before, when a caller shares
  // them between pages (the caller's object outlives the page); else the page's own, walked for it where
  // its file keeps none.
  void share_file_places(ZOT_TIFFFilePlaces* places) { file_places_ = places; }
  ZOT_TIFFFilePlaces* file_places() const { return file_places_ != nullptr ? file_places_ : &own_places_; }
  ZOT_InputStorage* input_storage() const { return input_storage_; }
  EndianType endian() const { return endian_; }
  uint32_t next_ifd_offset() const { return next_ifd_offset_; }

 protected:
  bool load_internal(ZOT_InputStorage* storage) override { return load(storage, 0u); }

 private:
  bool make_directory();
  // Loads the StripOffsets and StripByteCounts values (of those stored apart, which the directory's load
  // leaves unread) that the page may read, and the fields again with them: a page may list millions of
  // entries and read one strip. False after a report.
  bool load_read_strip_places();
  // Of `stored` strip entries, as many as the page's fields say it may read (every one for a page that
  // stacks the frames of its stored strips), before the fields are completed and checked.
  uint32_t strips_to_load(uint32_t stored) const;
  // Notes the directory places of an old-style JPEG or a JBIG page; false when memory runs out.
  bool note_directory_places();
  // Lets go of StripOffsets and StripByteCounts entries beyond the strips the page reads (for a page that
  // stacks the frames of its stored strips, beyond those): they hold nothing of it, and a page may list a
  // million of them. False after a report.
  bool keep_read_strips();
  void forget_chain();
  // Enters an IFD offset met on the chain; false when memory runs out.
  bool visit(uint32_t offset);
  // The offset of page `page`, walked to from the header's first IFD (0 after a report).
  uint32_t walk(ZOT_InputStorage* storage, const ZOT_TIFFImageFileHeader& header, uint32_t page);
  // Whether the indexed page is still where the file's chain leads: the IFD before it (or the header)
  // links to it, and both IFDs hold what was recorded. False after a report.
  bool still_indexed(ZOT_InputStorage* storage, uint32_t page, const ZOT_PageIndex::Page& found,
                     const ZOT_PageIndex::Page& previous, EndianType endian);
  // After the file was written: whether the chain from the header still runs through every indexed
  // page as recorded (the index is confirmed then); false after a report.
  bool confirm_index(ZOT_InputStorage* storage, const ZOT_TIFFImageFileHeader& header);
  // Marks the index changed and reports the file changed under it; false.
  bool report_changed();
  // Enters a page into the storage's index, if it keeps one.
  bool record(uint32_t page, const ZOT_PageIndex::Page& entry);
  void forget_page();

  ZOT_InputStorage* input_storage_ = nullptr;
  uint32_t pages_counted_ = 0;
  bool pages_beyond_count_ = false;
  uint32_t next_ifd_offset_ = 0;
  ZOT_Vector<unsigned int> directory_places_;
  mutable ZOT_OldJPEGPieces old_jpeg_pieces_;
  ZOT_TIFFFilePlaces* file_places_ = nullptr;
  mutable ZOT_TIFFFilePlaces own_places_;
  EndianType endian_ = ZOT_TIFFImageFileHeader::little_endian;
  // The IFD offsets met on the chain from the file header (or the IFD loaded by offset) to the loaded
  // page; `walked_` while the page form hands its walk to the offset form.
  ZOT_Map<uint32_t, bool> visited_;
  bool walked_ = false;
  ZOT_TIFFImageFileDirectory* directory_ = nullptr;
  // The storage's page index and the header's word for the first page (byte order, first IFD offset),
  // the loaded page's number, and whether the chain to it was walked from the first page.
  ZOT_PageIndex* index_ = nullptr;
  uint64_t origin_ = 0;
  uint32_t page_ = 0;
  bool from_first_page_ = false;
};

}  // namespace zot
