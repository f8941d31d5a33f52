// Where the things the pages of a TIFF file use start, found by one walk over the file's directories,
// and the one test of whether bytes at an offset read as a directory.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "framework/io/storageplaces.h"

namespace zot {

class ZOT_InputStorage;

// Where the things the pages of a TIFF file use start: each page's directory, the values it stores apart,
// the strips it reads (as many as its size and RowsPerStrip say, of a StripOffsets that may hold more),
// its JPEG interchange stream, every child directory it leads to (Exif, GPS, Interoperability, SubIFDs,
// nested, with their own values, strips and chains) and the directory it links to. A strip of unknown
// length ends before the first of them after it. Found once for an open file that keeps them (the file's
// storage holds them until it closes or the file changes): when the pages are counted and one of them is
// an old-style JPEG or a JBIG page with a strip of count 0, or else at the first request for them (after
// the file changed, say).
// A storage that keeps none has them walked at the first request for them, shared by the pages of the
// file that need it (the strips of a page of one request, or every page of a save). A file that uses more
// places than are held has none: asking for one then reports 0x81000000, so that no strip is measured past
// a place let go. The walk goes through each byte of the file as entries, or as offsets of one kind, at most
// once, however the file's directories and lists overlap; a walk that would go through more than that
// reports 0x81000000 as well.
class ZOT_TIFFFilePlaces {
 public:
  explicit ZOT_TIFFFilePlaces(ZOT_Manager* manager) : places_(manager) {}
  ZOT_TIFFFilePlaces(const ZOT_TIFFFilePlaces&) = delete;
  ZOT_TIFFFilePlaces& operator=(const ZOT_TIFFFilePlaces&) = delete;

  // The first place after `at` in the file under `storage`, else `end`. False after a report: no memory,
  // or too many places in the file.
  bool next_after(ZOT_InputStorage* storage, uint64_t at, uint64_t end, uint64_t* next);
  // Finds the places of the file under `storage` where the storage keeps them (at most once while they
  // stay known), so that later requests search them: their state then (`unknown` where the storage keeps
  // none, or after a report).
  ZOT_StoragePlaces::State find_kept(ZOT_InputStorage* storage);

 private:
  bool walk(ZOT_InputStorage* storage);
  // Finds the places of the file under `storage` into those its storage keeps (`kept`).
  ZOT_StoragePlaces::State find_into(ZOT_StoragePlaces* kept, ZOT_InputStorage* storage);

  ZOT_Vector<unsigned int> places_;  // ascending, each once
  const ZOT_InputStorage* walked_ = nullptr;
  bool too_many_ = false;
};

// The bytes a directory of a TIFF file is told by: its count and its first 16 entries.
constexpr uint64_t tiff_directory_head_size = 2 + 12 * 16;

// Whether the bytes at an offset read as a directory: a count of at least one entry, the entries and the
// link whole in the file (which holds `room` bytes from the offset on), and the first entries (up to 16)
// of TIFF field types in ascending tag order. `head` holds the first `held` bytes at the offset. The one
// test of the walk over a file's places (for the child directories an offset leads to) and of the writer's
// pad byte before another page's directory.
bool tiff_reads_as_directory(const uint8_t* head, uint64_t held, uint64_t room, bool big_endian);
// The same test of the bytes at `at` of the file of `file_size` bytes under `storage`.
bool tiff_reads_as_directory(ZOT_InputStorage* storage, uint64_t at, uint64_t file_size, bool big_endian);

}  // namespace zot
