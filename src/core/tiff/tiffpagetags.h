// Every tag of a page, kept for saving it: the saved directory holds the page's own tags as they are
// (type, count and values; a tag the page lacks stays absent), apart from what the save must change, and
// what the page's tags point to elsewhere in the file (child directories such as Exif, GPS, TIFF-FX
// global parameters, Kodak's private directories and SubIFDs with their image data and chains, at any
// depth; camera profiles; old-style JPEG tables; a JPEG preview) is written again and the pointers
// re-based. One table of what each tag is serves the writer, in the page's own directory and in child
// directories alike; the read-back check (tiffpagecheck.h) keeps a table of its own. Values too large to
// hold (beyond 64 KiB) stay in the source and are copied in pieces; child directories may have as many
// entries as the format allows; a block that several places lead to, on this page or an earlier one, is
// copied once, values of any size included.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/tiff/tiffimagefileheader.h"
#include "framework/base/root.h"

namespace zot {

class ZOT_CopiedRanges;
class ZOT_InputStorage;
class ZOT_OutputStorage;
class ZOT_TIFFAttributes;
class ZOT_TIFFImageFileDirectory;
class ZOT_TIFFInfo;
class ZOT_WriteTIFFStorage;
class QVTIFF_ImageFileDirectory;
class QVTIFF_Tag;

class ZOT_TIFFPageTags : public ZOT_Utility {
 public:
  explicit ZOT_TIFFPageTags(ZOT_Manager* manager) : ZOT_Utility(manager), value_sources_(manager) {}
  ~ZOT_TIFFPageTags() override;
  ZOT_TIFFPageTags(const ZOT_TIFFPageTags&) = delete;
  ZOT_TIFFPageTags& operator=(const ZOT_TIFFPageTags&) = delete;

  // Copies the page's tags and remembers its file, which must stay open until the page is written, and
  // the Orientation and FillOrder the page's attributes hold.
  bool load(const ZOT_TIFFInfo& info);
  bool assign(const ZOT_TIFFPageTags& other);
  bool empty() const { return tags_ == nullptr; }
  // The file the page's tags lead into; null for a page without tags.
  const ZOT_InputStorage* source() const { return source_; }

  // Fills the empty directory `out` with the page's directory as saved for the attributes `page` (the
  // page's own, with what the writer changed): every kept tag of the page as it is, and in place of the
  // page's own, StripOffsets and StripByteCounts from `page` (LONG, patched as the strips are written;
  // StripByteCounts also for a page without it, since every strip gets a new place and its real length),
  // Orientation when `page` has another than the page had, FillOrder when the writer turned the strips'
  // bits round, and an old-style JPEG page's JPEGInterchangeFormat where the page has one (LONG, patched
  // where the stream is written), and the page's pointers as LONG where the page has them as SHORT.
  // Free space lists and tiles are left out; so are, with a warning, tags whose values could not be read
  // and, of a pointer to child directories, the directories that cannot be read (the others are kept).
  // Values of which `copied` holds a copy already are made to lead to it (write_linked points them there).
  // A tag of a field type the save does not know fails it after a report.
  bool store(ZOT_TIFFImageFileDirectory& out, const ZOT_TIFFAttributes& page,
             const ZOT_CopiedRanges* copied = nullptr) const;
  // After the page's directory was saved into the storage: enters the values it wrote among the storage's
  // copied ranges, writes what its pointer tags point to and patches the pointers.
  bool write_linked(ZOT_WriteTIFFStorage& storage) const;
  // Whether write_linked can carry everything the page's tags lead to, checked before anything is
  // written: false after a report (0x80400000) for a tag of a field type the save does not know (it
  // cannot tell how long its values are nor whether they lie elsewhere in the file), data whose lengths
  // cannot be told, data or a camera profile the file does not hold whole, child directories that lead
  // back into themselves, or more child directories than a page may have.
  bool carriable() const;

 private:
  // What a tag is, and so how the save carries it (defined with the table).
  enum class Role : uint8_t;
  // The child directories of the source met by one walk over a page's pointers: where each went (the
  // copy's offset; 0 while its own pointers are being carried), whether the chain after it was carried,
  // and where the copy's next link lies; and the source ranges the file being written holds copies of
  // (none for a walk that writes nothing).
  struct Walk {
    Walk(ZOT_Manager* manager, uint64_t followed_bytes, ZOT_CopiedRanges* copied_ranges)
        : from(manager),
          to(manager),
          chained(manager),
          link(manager),
          copied(copied_ranges),
          followed(followed_bytes) {}
    ZOT_Vector<unsigned int> from;
    ZOT_Vector<unsigned int> to;
    ZOT_Vector<uint8_t> chained;
    ZOT_Vector<unsigned int> link;
    ZOT_CopiedRanges* copied;
    // What the walk's child directories may still read whole of the pointers and lengths they hold.
    uint64_t followed;
  };

  // The role of `tag` in the page's own directory (`page`) or in a child directory.
  Role role(const QVTIFF_Tag& tag, bool page) const;
  // Whether a tag of that role holds places in the file (data, tables, child directories, profiles).
  static bool leads_elsewhere(Role role);
  // Whether tag `tag` of that role is refused, with a report: a field type the save does not know, or
  // places in the file or lengths that were left unread for the bound on what a save reads whole.
  bool refused(const QVTIFF_Tag& tag, Role role) const;
  // The byte lengths of the blocks data, table or profile tag `tag` of directory `d` leads to, from
  // `offsets`; false after a report when they cannot be told.
  bool block_lengths(const QVTIFF_ImageFileDirectory& d, const QVTIFF_Tag& tag, Role role,
                     const ZOT_Vector<unsigned int>& offsets, ZOT_Vector<uint64_t>& lengths) const;
  // What data, table, profile or directory tag `tag` of directory `d` leads to, copied to `out` (nothing
  // is written without one: the walk only finds what cannot be carried); `moved` gets the new offsets
  // (of child directories, only of those that can be read). False after a report, also for a block the
  // file does not hold whole.
  bool carry(ZOT_OutputStorage* out, const QVTIFF_ImageFileDirectory& d, const QVTIFF_Tag& tag, Role role,
             Walk& walk, ZOT_Vector<unsigned int>& moved) const;
  // Whether store keeps the tag: all its values were read (or are referable), and a pointer leads to at
  // least one directory that can be read.
  bool kept(const QVTIFF_Tag& tag) const;
  // `offsets` of child directories without those that cannot be read (with a warning when any goes).
  bool keep_readable(ZOT_Vector<unsigned int>& offsets) const;
  // Pointer tag `tag` of the page's directory as store writes it, to be patched with new places: SHORT
  // offsets as LONG (the places are patched in as 32-bit values), and of child directories only those
  // that can be read. Null when it cannot be made.
  QVTIFF_Tag* page_pointer(ZOT_TIFFImageFileDirectory& out, const QVTIFF_Tag& tag, Role role) const;
  // Whether the save leaves the tag's values in the source and copies them in pieces: a value (no place
  // in the file nor the lengths of data) of more bytes than the save holds, or left unread for its
  // directory's budget, that lies whole in the file; or a copy that refers to such values already.
  bool referable(const QVTIFF_Tag& tag) const;
  // A copy of `tag` for directory `to`: referring to its values in the source where referable, else
  // holding them.
  QVTIFF_Tag* copy_tag(ZOT_TIFFImageFileDirectory& to, const QVTIFF_Tag& tag) const;
  // A copy of `tag` for directory `to` that holds only where its values lie in the source; null when
  // memory runs out.
  static QVTIFF_Tag* place_of(ZOT_TIFFImageFileDirectory& to, const QVTIFF_Tag& tag);
  // Whether tag `tag` of that role holds values stored apart that a directory save writes as the source
  // holds them (all of them held, none of them lengths the save reads back from the written directory),
  // so that one copy of them can serve every place that leads to them.
  static bool shared_value(const QVTIFF_Tag& tag, Role role);
  // Copy `copy` of shared value `tag`, whose values lie at `from` of the source, made to refer to them
  // where `copied` holds them already (copy_referred then points it at that copy).
  void refer_copied(QVTIFF_Tag& copy, const QVTIFF_Tag& tag, uint32_t from,
                    const ZOT_CopiedRanges& copied) const;
  // The shared values of directory `d` (the page's own tags, `page`, or a child directory loaded from the
  // source) that the saved directory `written` holds as they are, entered among `copied` with the places
  // the save gave them. False after a report (no memory).
  bool enter_copied(const QVTIFF_ImageFileDirectory& d, bool page, const QVTIFF_ImageFileDirectory& written,
                    ZOT_CopiedRanges& copied) const;
  // The child directory at `offset` of the source into `child`, as the save reads children: as many
  // entries as the format allows, the values it holds bounded (the rest are referable), and every tag
  // whose values it must read (places in the file and their lengths) read whole, within what the walk
  // may still read.
  bool load_child(ZOT_TIFFImageFileDirectory& child, uint32_t offset, Walk& walk) const;
  // The tags of `directory` (the page's own, `page`, or a child) whose values the save must read, places
  // in the file and their lengths, read whole where its load left them unread for its budget, when all of
  // them fit in `budget` bytes (which shrinks by what is read); else none of them.
  void read_followed(ZOT_TIFFImageFileDirectory& directory, bool page, uint64_t& budget) const;
  // The values the referring tags of the saved directory `written` stand for, copied from the source to
  // `out`, and each entry pointed at its copy.
  bool copy_referred(ZOT_OutputStorage& out, ZOT_TIFFImageFileDirectory& written, Walk& walk) const;
  // Whether store writes tag `number` anew instead of the page's own, for a page turned to `orientation`
  // and written in FillOrder `fill_order`.
  bool replaced(uint16_t number, int32_t orientation, int32_t fill_order) const;
  // Whether `length` bytes at `offset` lie within the source file.
  bool within_source(uint64_t offset, uint64_t length) const;
  // The length of the camera profile at `offset`: its header, its directory and every value stored apart;
  // 0 when it cannot be read whole or holds a field type of unknown size.
  uint64_t profile_bytes(uint32_t offset) const;
  // A child directory at `offset` of the source written again to `out` with what it points to, and
  // with the directories chained after it when `chained`; its new offset, or 0 after a report. Without
  // `out` nothing is written and a non-zero answer says that the directory can be carried.
  uint32_t copy_directory(ZOT_OutputStorage* out, uint32_t offset, bool chained, Walk& walk) const;
  // The chain after child directory `index` of the walk carried and the copy's next link patched to it.
  bool carry_chain(ZOT_OutputStorage* out, std::size_t index, Walk& walk) const;
  // A copy's next link at `position` of `out` set to `value`.
  bool patch_link(ZOT_OutputStorage& out, uint32_t position, uint32_t value) const;
  // Child directory `d`'s tags into the empty `copy`, what they lead to carried to `out`.
  bool copy_child_tags(ZOT_OutputStorage* out, const QVTIFF_ImageFileDirectory& d,
                       ZOT_TIFFImageFileDirectory& copy, Walk& walk) const;
  // `copy` saved at the next even position of `out`; its offset, or 0 after a report.
  uint32_t save_child(ZOT_OutputStorage& out, ZOT_TIFFImageFileDirectory& copy) const;
  // `length` bytes of the source at `offset`, which the file holds (carry and referable see to it),
  // appended to the output at an even position; the new offset (the position, for nothing to copy), or 0
  // after a report.
  uint32_t copy_bytes(ZOT_OutputStorage& out, uint64_t offset, uint64_t length) const;
  // Where the copy of `length` bytes of the source at `offset` lies in `out`: inside a copy of the source
  // the file already holds, or else a copy appended by copy_bytes. 0 after a report.
  uint32_t place_block(ZOT_OutputStorage& out, uint64_t offset, uint64_t length, Walk& walk) const;
  // The byte lengths of the blocks an old-style JPEG table tag points to.
  uint64_t table_bytes(uint16_t tag, uint32_t offset) const;
  // Whether a child directory at `offset` can be loaded and is one to readers: its entry count and link
  // lie in the file, and it has entries (readers refuse a directory of none).
  bool readable_directory(uint32_t offset) const;
  // A new, empty directory for the kept tags; false (and none) after a report.
  bool make_tags();

  ZOT_TIFFImageFileDirectory* tags_ = nullptr;
  // Where the values of each of tags_ lie in the source (by index; 0 for values held in the entry).
  ZOT_Vector<uint32_t> value_sources_;
  ZOT_InputStorage* source_ = nullptr;
  ZOT_TIFFImageFileHeader::EndianType endian_ = ZOT_TIFFImageFileHeader::little_endian;
  // The page's attributes that the save may change.
  int32_t orientation_ = 0;
  int32_t fill_order_ = 0;
  // An old-style JPEG page with an interchange stream (JPEGInterchangeFormat): the writer places the
  // stream. One without (its tables in JPEGQTables and the like) keeps its strips and tables as tags.
  bool old_jpeg_stream_ = false;
};

// A copy of one in-house tag (number, type and values) for another directory of that allocator.
QVTIFF_Tag* copy_tiff_tag(ZOT_TIFFImageFileDirectory& to, const QVTIFF_Tag& tag);

}  // namespace zot
