// Strip headers and strip byte ranges.
#include "core/tiff/tiffstrip.h"

#include <algorithm>

#include "core/tiff/jpegsegments.h"
#include "core/tiff/tiffinfo.h"
#include "framework/io/inputstorage.h"
#include "framework/io/inputstoragebound.h"
#include "framework/io/moveinmoveoutinputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

bool tiff_strip_header(ZOT_Header& header, const ZOT_TIFFInfo& info, uint16_t plane) {
  if (!header.assign(*info.header())) return false;
  header.height(info.rows_per_strip);
  const bool subsampled = info.is_subsampled();
  if (info.planar_configuration == ZOT_TIFFAttributes::planar_planar) {
    header.samples_per_pixel(1);
    if (!header.color_type(ZOT_ColorType::unknown())) return false;
  } else if (subsampled && header.is_raw()) {
    if (!header.encode_type(ZOT_EncodeType::unknown())) return false;
  }
  if (info.compression == ZOT_TIFFAttributes::compression_old_jpeg) {
    header.height(info.image_length);
  } else if (subsampled && plane > 0 && info.ycbcr_subsampling.size() >= 2 &&
             info.ycbcr_subsampling[0] != 0 && info.ycbcr_subsampling[1] != 0) {
    header.width(info.image_width / info.ycbcr_subsampling[0]);
    header.height(info.rows_per_strip / info.ycbcr_subsampling[1]);
  }
  return true;
}

namespace {

bool is_old_jpeg(const ZOT_TIFFAttributes& page) {
  return page.compression == ZOT_TIFFAttributes::compression_old_jpeg;
}

// The stored strips of the page: as many as it has both offsets and counts for.
std::size_t stored_strips(const ZOT_TIFFAttributes& page) {
  return std::min(page.strip_offsets.size(), page.strip_byte_counts.size());
}

// Whether a strip of unknown length of the page ends before the places of its whole file: an old-style
// JPEG strip runs as far as its coded data goes, and a JBIG one as far as its stream, so each is cut
// before whatever else the file holds after it.
bool ends_before_file_places(const ZOT_TIFFAttributes& page) {
  return is_old_jpeg(page) || page.compression == ZOT_TIFFAttributes::compression_jbig;
}

// Where a strip of unknown length (a count of 0, or one the file cannot hold) ends at the latest; each
// format's own end test (the JPEG scan of coded data, the JBIG stream's last stripe) reads within it. It
// ends before the page's next own start after it (a strip the page reads, an old-style JPEG page's
// interchange stream), before its page's directory, a value that stores apart or the next directory (a
// strip starting at one of these holds nothing), before the first place of the whole file after it where
// the page's strips end so (ZOT_TIFFFilePlaces, kept for the open file or walked for the page), else at
// the end of the file. A place inside an old-style JPEG page's own interchange stream (another page's
// strip in the stream both name, say) is the page's own data and ends none of its strips; a whole JPEG
// stream of the strip's own runs past all but the page's own starts.
uint64_t whole_stream_end(ZOT_InputStorage* storage, uint64_t start, uint64_t bound,
                          bool restarts_in_turn = false);

class UnknownLengthBound {
 public:
  // `sorted`, the page's strip offsets in ascending order, where the caller holds them; else the page's
  // own starts are looked at one by one, or entered once with enter_page().
  UnknownLengthBound(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage, uint64_t file_size,
                     const ZOT_Vector<unsigned int>* sorted = nullptr)
      : page_(page), storage_(storage), file_size_(file_size), sorted_(sorted), own_(page.strip_offsets.manager()) {}

  // The page's own starts, searched from then on: the `strips` strips it reads. False when memory runs
  // out.
  bool enter_page(std::size_t strips) {
    if (!own_.assign(page_.strip_offsets.begin(),
                     page_.strip_offsets.begin() + static_cast<std::ptrdiff_t>(strips)))
      return false;
    std::sort(own_.begin(), own_.end());
    sorted_ = &own_;
    return true;
  }
  // The first of the page's own starts after `at`, else the end of the file.
  uint64_t own_after(uint64_t at) const {
    uint64_t end = file_size_;
    if (sorted_ != nullptr) {
      const auto after = std::upper_bound(sorted_->begin(), sorted_->end(), at,
                                          [](uint64_t a, unsigned int o) { return a < o; });
      if (after != sorted_->end()) end = std::min<uint64_t>(end, *after);
    } else {
      for (const unsigned int o : page_.strip_offsets)
        if (o > at && o < end) end = o;
    }
    if (is_old_jpeg(page_) && page_.jpeg_interchange_format > at)
      end = std::min<uint64_t>(end, page_.jpeg_interchange_format);
    return end;
  }
  // Where a strip of unknown length that starts at `at` ends at the latest; false after a report (the
  // file's places could not be had), *next then the bound of the page alone.
  bool next_after(uint64_t at, uint64_t* next) {
    *next = own_after(at);
    for (uint64_t from = at, after = at;;) {
      uint64_t place = *next;
      if (!first_place(from, after, &place)) return false;
      if (place >= *next) return true;
      uint64_t skip_to = 0;
      if (!own_data_at(place, &skip_to)) {
        *next = place;
        return true;
      }
      // Searched on past the page's own data.
      if (skip_to >= *next) return true;
      from = skip_to;
      after = skip_to - 1;
    }
  }

 private:
  // The first of the page's directory places at or after `from`, and of the file's places after `after`,
  // below *place; false after a report.
  bool first_place(uint64_t from, uint64_t after, uint64_t* place) {
    for (const unsigned int p : page_.directory_places())
      if (p >= from && p < *place) *place = p;
    if (!ends_before_file_places(page_) || *place <= after + 1) return true;
    return page_.file_places()->next_after(storage_, after, *place, place);
  }
  // The last of the page's own strip starts in the file (of the strips it reads).
  uint64_t last_own_start() const {
    if (sorted_ != nullptr) return sorted_->empty() ? 0 : (*sorted_)[sorted_->size() - 1];
    uint64_t last = 0;
    for (const unsigned int o : page_.strip_offsets) last = std::max<uint64_t>(last, o);
    return last;
  }
  // Whether `place` lies inside the page's own interchange stream as the page's data (*skip_to then where
  // the search goes on): inside its stated length, all of which is the page's; or, where it states none,
  // inside the whole stream (SOI to EOI, its restart markers numbered in turn) right after one of its RST
  // markers, where another page naming the stream starts a strip, the whole stream holding all the page's
  // strips. Another page's strip that is no part of the stream (pages written interleaved, their strips
  // between this page's) is not the page's data, even where the bytes from its SOI run on to some EOI.
  bool own_data_at(uint64_t place, uint64_t* skip_to) {
    const uint64_t start = is_old_jpeg(page_) ? page_.jpeg_interchange_format : 0;
    if (start == 0 || place <= start) return false;
    const bool stated = page_.jpeg_interchange_format_length != 0;
    if (stream_end_ == kUnknown) {
      stream_end_ = stated ? std::min(start + page_.jpeg_interchange_format_length, file_size_)
                           : whole_stream_end(storage_, start, file_size_, true);
      // A whole stream that ends before one of the page's strips starts holds not the page's data but
      // another page's strips after the page's markers.
      if (!stated && stream_end_ != 0 && last_own_start() >= stream_end_) stream_end_ = 0;
    }
    if (place >= stream_end_) return false;
    if (stated) {
      *skip_to = stream_end_;
      return true;
    }
    *skip_to = place + 1;
    return place >= start + 2 && tiff_restart_marker_at(storage_, place - 2);
  }

  static constexpr uint64_t kUnknown = UINT64_MAX;
  const ZOT_TIFFInfo& page_;
  ZOT_InputStorage* storage_;
  uint64_t file_size_;
  const ZOT_Vector<unsigned int>* sorted_;
  ZOT_Vector<unsigned int> own_;
  uint64_t stream_end_ = kUnknown;
};

// Where the coded data of a strip that starts at `start` ends, looking no further than `bound`: after the
// end-of-image marker that closes it, or where another stream starts (a start-of-image marker after the
// strip's first byte), else at `bound`. Where the data there ends with a restart marker (only zero bytes,
// padding, after it), `restart` gets where that marker starts, else 0; `first_restart` gets where the
// first restart marker met starts, else 0.
// Marker segments (a strip may start with its scan's header, or hold a whole stream) are passed over by
// their lengths, entropy-coded data byte by byte.
uint64_t coded_data_end(ZOT_InputStorage* storage, uint64_t start, uint64_t bound, uint64_t* restart,
                        uint64_t* first_restart) {
  ZOT_ForwardReader in(storage, bound);
  uint64_t at = start;
  *first_restart = 0;
  // Where a restart marker starts that nothing but zero bytes has followed yet.
  uint64_t trailing_restart = 0;
  *restart = 0;
  const auto at_bound = [&] {
    *restart = trailing_restart > start ? trailing_restart : 0;
    return bound;
  };
  for (;;) {
    int b = in.at(at);
    if (b < 0) return at_bound();
    if (b != 0xFF) {
      // Zero bytes after a restart marker may be padding up to the next thing the file holds.
      if (b != 0) trailing_restart = 0;
      ++at;
      continue;
    }
    uint64_t code_at = at + 1;
    int code = in.at(code_at);
    while (code == 0xFF) code = in.at(++code_at);
    if (code < 0) return at_bound();
    if (code >= 0xD0 && code <= 0xD7) {
      trailing_restart = at;
      if (*first_restart == 0) *first_restart = at;
      at = code_at + 1;
      continue;
    }
    trailing_restart = 0;
    if (code == 0x00 || code == 0x01) {
      at = code_at + 1;
      continue;
    }
    if (code == 0xD9) return std::min(code_at + 1, bound);
    if (code == 0xD8) {
      if (at != start) return at;
      at = code_at + 1;
      continue;
    }
    // A marker segment: passed over by its length.
    const int high = in.at(code_at + 1), low = in.at(code_at + 2);
    if (high < 0 || low < 0) return bound;
    at = code_at + 1 + (static_cast<uint64_t>(high) << 8 | static_cast<uint64_t>(low));
  }
}

// Where the whole JPEG stream that a strip starting at `start` with SOI holds ends, after its EOI: its
// marker segments passed over by their lengths, its entropy-coded data holding no marker but restart
// markers and fill bytes, any number of scans, all before `bound`. 0 when the strip does not start with SOI
// or its bytes are not such a stream before `bound`: unlike a decoder reading the stream's markers
// (ZOT_JPEGSegments), it takes stray bytes between segments for no part of a whole stream. With
// `restarts_in_turn`, neither are restart markers out of their turn in a scan (RST0 again after RST0, as
// the strips of pages written interleaved hold them). What lies inside is the page's own data, whatever
// place of the file lies there too.
uint64_t whole_stream_end(ZOT_InputStorage* storage, uint64_t start, uint64_t bound, bool restarts_in_turn) {
  if (!tiff_starts_with_soi(storage, start)) return 0;
  ZOT_ForwardReader in(storage, bound);
  uint64_t at = start + 2;
  bool entropy = false;
  int due = 0;  // the number of the restart marker due in the scan
  for (;;) {
    const int b = in.at(at);
    if (b < 0) return 0;
    if (b != 0xFF) {
      if (!entropy) return 0;
      ++at;
      continue;
    }
    uint64_t code_at = at + 1;
    int code = in.at(code_at);
    while (code == 0xFF) code = in.at(++code_at);
    if (code < 0) return 0;
    if (entropy && (code == 0x00 || (code >= 0xD0 && code <= 0xD7))) {
      if (code != 0x00 && restarts_in_turn && (code & 7) != due) return 0;
      if (code != 0x00) due = (due + 1) & 7;
      at = code_at + 1;
      continue;
    }
    if (code == 0xD9) return code_at + 1;
    if (!jpeg_segment_marker(code)) return 0;
    const int high = in.at(code_at + 1), low = in.at(code_at + 2);
    if (high < 0 || low < 0) return 0;
    at = code_at + 1 + (static_cast<uint64_t>(high) << 8 | static_cast<uint64_t>(low));
    entropy = code == 0xDA;
    if (entropy) due = 0;
  }
}

// Whether the bytes before `bound` end with a whole SOS segment (of one to four components): the stream
// then ends with its markers, as most streams do, and its segments need no walk (a megabyte of them costs
// a few small reads).
bool ends_with_scan_header(ZOT_InputStorage* storage, uint64_t start, uint64_t bound) {
  uint8_t tail[2 + 6 + 2 * 4];
  const uint64_t held = std::min<uint64_t>(bound - start, sizeof tail);
  if (bound > INT64_MAX || storage->read_at(static_cast<int64_t>(bound - held), tail,
                                            static_cast<int64_t>(held)) != static_cast<int64_t>(held))
    return false;
  for (uint64_t components = 1; components <= 4; ++components) {
    const uint64_t n = 2 + 6 + 2 * components;
    if (n + 2 > bound - start) break;
    const uint8_t* sos = tail + (held - n);
    if (sos[0] == 0xFF && sos[1] == 0xDA && sos[2] == 0 && sos[3] == n - 2 && sos[4] == components) return true;
  }
  return false;
}

// Where the marker segments of a stream that starts at `start` end, within the bytes before `bound`: after
// its first SOS segment, the segments before it passed over by their lengths (and stray bytes between
// them, which a decoder passes over too). Where no SOS segment ends within `bound` (the scan header opens
// the first strip, say), after the last segment that does, and whatever follows it (filler before the
// strip) is no marker; `bound` where the bytes are no stream of segments from SOI on. Whatever lies after
// the SOS segment (padding, filler, other data) is no part of the markers: the strips hold the scan's
// data from their first byte.
uint64_t segments_end(ZOT_InputStorage* storage, uint64_t start, uint64_t bound) {
  if (bound <= start + 2 || ends_with_scan_header(storage, start, bound) || !tiff_starts_with_soi(storage, start))
    return bound;
  ZOT_JPEGSegments segments(storage, start, bound);
  uint64_t last = start + 2;
  for (ZOT_JPEGSegment s; segments.next(&s);) {
    last = s.end;
    if (s.code == 0xDA) break;
  }
  return last;
}

// The markers of the page's interchange stream: its marker segments (segments_end), within its stated
// end, or the first of its read strips that starts at or after it where that comes earlier; a stream of
// no stated length ends before the first place after it at the latest. The stream as a copy holds it:
// over its stated length, or its markers where it states none. All of it within the file.
bool stream_markers(const ZOT_TIFFAttributes& page, ZOT_InputStorage* storage, std::size_t strips,
                    uint64_t file_size, UnknownLengthBound& bound, ZOT_OldJPEGPieces& pieces) {
  const uint64_t stream = std::min<uint64_t>(page.jpeg_interchange_format, file_size);
  uint64_t end = file_size;
  for (std::size_t k = 0; k < strips; ++k)
    if (page.strip_offsets[k] >= stream) end = std::min<uint64_t>(end, page.strip_offsets[k]);
  const uint64_t stated = uint64_t{page.jpeg_interchange_format} + page.jpeg_interchange_format_length;
  if (page.jpeg_interchange_format_length != 0) {
    end = std::min(end, stated);
  } else {
    uint64_t next = end;
    if (!bound.next_after(stream, &next)) return false;
    end = std::min(end, next);
  }
  end = segments_end(storage, stream, end);
  pieces.markers_offset = stream;
  pieces.markers_count = end - stream;
  pieces.stream_count = page.jpeg_interchange_format_length != 0
                            ? std::min<uint64_t>(page.jpeg_interchange_format_length, file_size - stream)
                            : pieces.markers_count;
  return true;
}

// Whether the bytes at `at` read as a directory of the file: a count of at least one entry, the entries
// and the link whole in the file, and the first entries (up to 16) of TIFF field types, in ascending tag
// order.
bool reads_as_directory(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage, uint64_t at,
                        uint64_t file_size) {
  return tiff_reads_as_directory(storage, at, file_size,
                                 page.endian() == ZOT_TIFFImageFileHeader::big_endian);
}

// Writers place a directory and the values it stores apart at even offsets: a 0 byte at an odd offset
// right before one, where a strip that starts at `start` runs up to it, pads (1), unless it follows 0xFF
// (a stuffed data byte). The page's own directory places are known; a place of the file the strip was
// measured up to (`at_a_place`, before the page's own next strip or stream) is another page's directory
// where its bytes read as one. Strips have no such alignment: a 0 byte before another strip is data.
// `*after_ff` tells of a 0 byte that pads but follows 0xFF: it is taken as the stuffed byte, which it may
// not be.
uint64_t padding_before(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage, uint64_t start, uint64_t end,
                        bool at_a_place, uint64_t file_size, bool* after_ff) {
  *after_ff = false;
  if (end % 2 != 0 || end < start + 2) return 0;
  const ZOT_Vector<unsigned int>& places = page.directory_places();
  const bool own = std::find(places.begin(), places.end(), end) != places.end();
  if (!own && !at_a_place) return 0;
  uint8_t tail[2] = {0xFF, 0xFF};
  if (storage->read_at(static_cast<int64_t>(end - 2), tail, 2) != 2 || tail[1] != 0) return 0;
  const bool pads = own || reads_as_directory(page, storage, end, file_size);
  *after_ff = pads && tail[0] == 0xFF;
  return pads && tail[0] != 0xFF ? 1 : 0;
}

// Whether the byte at `at` is 0.
bool zero_byte_at(ZOT_InputStorage* storage, uint64_t at) {
  uint8_t byte = 0xFF;
  return at <= INT64_MAX && storage->read_at(static_cast<int64_t>(at), &byte, 1) == 1 && byte == 0;
}

// The strips of unknown length among the first `strips`, each distinct offset scanned once: `counts`
// gets their lengths, `extents` as far as their data goes. Where every such strip but the page's last
// ends with a restart marker, each a restart interval of its own, the markers are left out of their
// counts: a reader of stated lengths (libtiff) puts a marker of its own between such strips, and the
// strips are read apart by ours. Elsewhere a marker stays with the strip that holds it, so that strips
// read through as one stream keep their intervals.
bool measure_unknown_lengths(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage, std::size_t strips,
                             uint64_t file_size, UnknownLengthBound& bound, ZOT_OldJPEGPieces& pieces) {
  ZOT_Vector<unsigned int> unknown(pieces.offsets.manager()), lengths(pieces.offsets.manager()),
      restarts(pieces.offsets.manager()), firsts(pieces.offsets.manager());
  ZOT_Vector<uint8_t> after_ff(pieces.offsets.manager());
  for (std::size_t k = 0; k < strips; ++k) {
    if (page.strip_byte_counts[k] == 0 && pieces.offsets[k] < file_size &&
        !unknown.push_back(pieces.offsets[k]))
      return false;
  }
  if (unknown.empty()) return true;
  std::sort(unknown.begin(), unknown.end());
  unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
  if (!lengths.resize(unknown.size()) || !restarts.resize(unknown.size()) || !firsts.resize(unknown.size()) ||
      !after_ff.resize(unknown.size()))
    return false;
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    uint64_t next = file_size, restart = 0, first = 0;
    if (!bound.next_after(unknown[i], &next)) return false;
    uint64_t end = coded_data_end(storage, unknown[i], next, &restart, &first);
    // A place of the file that a whole stream of the strip's own runs past does not end it.
    const uint64_t own = bound.own_after(unknown[i]);
    if (end == next && next < own) {
      const uint64_t whole = whole_stream_end(storage, unknown[i], own);
      if (whole > next) end = coded_data_end(storage, unknown[i], whole, &restart, &first);
    }
    pieces.measured_to_a_place = pieces.measured_to_a_place || (end == next && restart == 0);
    const bool at_a_place = end == next && end < own;
    bool pad_after_ff = false;
    lengths[i] = static_cast<unsigned int>(
        end - unknown[i] -
        padding_before(page, storage, unknown[i], end, at_a_place, file_size, &pad_after_ff));
    after_ff[i] = pad_after_ff ? 1 : 0;
    restarts[i] = restart != 0 ? static_cast<unsigned int>(restart - unknown[i]) : 0;
    // Where the first restart marker lies in the strip, plus 1 (0: none).
    firsts[i] = first != 0 ? static_cast<unsigned int>(first - unknown[i] + 1) : 0;
  }
  const auto index_of = [&](std::size_t k) {
    return static_cast<std::size_t>(std::lower_bound(unknown.begin(), unknown.end(), pieces.offsets[k]) -
                                    unknown.begin());
  };
  bool intervals = true;
  for (std::size_t k = 0; k + 1 < strips && intervals; ++k) {
    if (page.strip_byte_counts[k] == 0 && pieces.offsets[k] < file_size)
      intervals = restarts[index_of(k)] != 0;
  }
  for (std::size_t k = 0; k < strips; ++k) {
    if (page.strip_byte_counts[k] != 0 || pieces.offsets[k] >= file_size) continue;
    const std::size_t i = index_of(k);
    pieces.counts[k] = intervals && restarts[i] != 0 ? restarts[i] : lengths[i];
    pieces.extents[k] = lengths[i];
    if (firsts[i] != 0 && uint64_t{firsts[i]} + 1 <= pieces.counts[k]) pieces.restart_in_count_0 = true;
    // A pad byte after 0xFF, where the next strip opens with 0 (the stuffed byte, were the 0xFF data).
    if (after_ff[i] != 0 && k + 1 < strips && zero_byte_at(storage, pieces.offsets[k + 1]))
      pieces.pad_unclear = true;
  }
  return true;
}

// A strip of stated length that a restart marker follows right after its count (the count leaves it
// out, as libtiff's separator between strips) takes the marker with it: the file holds it between the
// strips, and a reader of the stream as it lies reads it. A marker that opens another strip of the page
// (a scan cut at byte points just before it) is that strip's own, and stays there.
bool restart_markers_after(const ZOT_TIFFAttributes& page, ZOT_InputStorage* storage, std::size_t strips,
                           uint64_t file_size, ZOT_OldJPEGPieces& pieces) {
  // The strips' starts in order, sorted at the first marker found.
  ZOT_Vector<unsigned int> starts(pieces.offsets.manager());
  ZOT_ForwardReader in(storage, file_size);
  for (std::size_t k = 0; k < strips; ++k) {
    const uint64_t end = uint64_t{pieces.offsets[k]} + pieces.counts[k];
    if (page.strip_byte_counts[k] == 0 || pieces.counts[k] == 0) continue;
    if (in.at(end) != 0xFF) continue;
    const int code = in.at(end + 1);
    if (code < 0xD0 || code > 0xD7) continue;
    if (starts.empty()) {
      if (!starts.assign(pieces.offsets.begin(), pieces.offsets.end())) return false;
      std::sort(starts.begin(), starts.end());
    }
    if (!std::binary_search(starts.begin(), starts.end(), end)) pieces.extents[k] = pieces.counts[k] + 2;
  }
  return true;
}

bool measure_pieces(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage, ZOT_OldJPEGPieces& pieces) {
  const uint64_t file_size = tiff_file_size(storage);
  const std::size_t strips =
      static_cast<std::size_t>(std::min<uint64_t>(stored_strips(page), tiff_page_strips(page)));
  pieces.clear();
  if (!pieces.offsets.resize(strips) || !pieces.counts.resize(strips) || !pieces.extents.resize(strips))
    return false;
  for (std::size_t k = 0; k < strips; ++k) {
    const uint64_t offset = std::min<uint64_t>(page.strip_offsets[k], file_size);
    pieces.offsets[k] = static_cast<unsigned int>(offset);
    pieces.counts[k] =
        static_cast<unsigned int>(std::min<uint64_t>(page.strip_byte_counts[k], file_size - offset));
    pieces.extents[k] = pieces.counts[k];
  }
  UnknownLengthBound bound(page, storage, file_size);
  if (!bound.enter_page(strips)) return false;
  if (page.jpeg_interchange_format != 0 && strips != 0 &&
      !stream_markers(page, storage, strips, file_size, bound, pieces))
    return false;
  return measure_unknown_lengths(page, storage, strips, file_size, bound, pieces) &&
         restart_markers_after(page, storage, strips, file_size, pieces);
}

}  // namespace

uint64_t tiff_file_size(ZOT_InputStorage* storage) {
  const int64_t size = storage != nullptr ? storage->size() : 0;
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

uint32_t tiff_old_jpeg_start(const ZOT_TIFFAttributes& page) {
  const std::size_t strips = stored_strips(page);
  const uint32_t first =
      strips == 0 ? page.jpeg_interchange_format
                  : *std::min_element(page.strip_offsets.begin(), page.strip_offsets.begin() + strips);
  return page.jpeg_interchange_format != 0 ? std::min(first, page.jpeg_interchange_format) : first;
}

bool tiff_old_jpeg_separately_coded(const ZOT_TIFFAttributes& page) {
  return !page.strip_offsets.empty() && page.strip_offsets[0] >= uint64_t{page.jpeg_interchange_format} +
                                                                     page.jpeg_interchange_format_length;
}

bool tiff_old_jpeg_strip_before_stream(const ZOT_TIFFAttributes& page) {
  return is_old_jpeg(page) && !page.strip_offsets.empty() &&
         page.jpeg_interchange_format > page.strip_offsets[0];
}

bool tiff_old_jpeg_several_strips(const ZOT_TIFFInfo& info) {
  const uint32_t strips = tiff_strips_per_plane(info);
  return is_old_jpeg(info) && info.planar_configuration != ZOT_TIFFAttributes::planar_planar && strips > 1 &&
         stored_strips(info) >= strips;
}

bool tiff_old_jpeg_count_0_among(const ZOT_TIFFAttributes& page, std::size_t strips) {
  const auto end = page.strip_byte_counts.begin() +
                   static_cast<std::ptrdiff_t>(std::min(strips, page.strip_byte_counts.size()));
  return std::find(page.strip_byte_counts.begin(), end, uint32_t{0}) != end;
}

const ZOT_OldJPEGPieces* tiff_old_jpeg_pieces(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage) {
  ZOT_OldJPEGPieces& pieces = page.old_jpeg_pieces();
  if (pieces.measured) return &pieces;
  if (!measure_pieces(page, storage, pieces)) {
    pieces.clear();
    ZOT_REPORT(pieces.offsets.manager(), ZOT_StatusCode::error_no_memory, "tiff_old_jpeg_pieces()");
    return nullptr;
  }
  pieces.measured = true;
  return &pieces;
}

bool tiff_old_jpeg_piece(const ZOT_OldJPEGPieces& pieces, uint32_t index, uint64_t* offset,
                         uint64_t* length) {
  if (pieces.stream_count != 0) {
    if (index == 0) {
      *offset = pieces.markers_offset;
      *length = pieces.stream_count;
      return true;
    }
    --index;
  }
  if (!pieces.measured || index >= pieces.offsets.size()) return false;
  *offset = pieces.offsets[index];
  *length = pieces.counts[index];
  return true;
}

uint32_t tiff_old_jpeg_piece_count(const ZOT_OldJPEGPieces& pieces) {
  if (!pieces.measured) return 0;
  return static_cast<uint32_t>((pieces.stream_count != 0 ? 1 : 0) + pieces.offsets.size());
}

bool tiff_old_jpeg_blocks(const ZOT_OldJPEGPieces& pieces, ZOT_OldJPEGBlocks& blocks) {
  const uint32_t count = tiff_old_jpeg_piece_count(pieces);
  ZOT_Vector<uint32_t> order(blocks.offsets.manager());
  ZOT_Vector<uint64_t> from(blocks.offsets.manager()), length(blocks.offsets.manager());
  blocks.offsets.clear();
  blocks.lengths.clear();
  if (!order.resize(count) || !from.resize(count) || !length.resize(count) ||
      !blocks.block_of.assign(count, ZOT_OldJPEGBlocks::kNone))
    return false;
  const uint32_t first_strip = pieces.stream_count != 0 ? 1 : 0;
  for (uint32_t k = 0; k < count; ++k) {
    order[k] = k;
    tiff_old_jpeg_piece(pieces, k, &from[k], &length[k]);
    // A strip takes what lies with it in the file, beyond what reading takes of it.
    if (k >= first_strip && length[k] != 0) length[k] = pieces.extents[k - first_strip];
  }
  std::sort(order.begin(), order.end(), [&from](uint32_t a, uint32_t b) { return from[a] < from[b]; });
  for (const uint32_t k : order) {
    if (length[k] == 0) continue;
    const std::size_t last = blocks.offsets.size();
    // A piece that starts at or before the end of the block before it (they overlap or touch) is part of it.
    if (last != 0 && from[k] <= blocks.offsets[last - 1] + blocks.lengths[last - 1]) {
      blocks.lengths[last - 1] =
          std::max(blocks.lengths[last - 1], from[k] + length[k] - blocks.offsets[last - 1]);
    } else if (!blocks.offsets.push_back(from[k]) || !blocks.lengths.push_back(length[k])) {
      return false;
    }
    blocks.block_of[k] = static_cast<uint32_t>(blocks.offsets.size() - 1);
  }
  return true;
}

bool tiff_old_jpeg_piece_list(const ZOT_OldJPEGPieces& pieces, std::size_t strips,
                              ZOT_Vector<unsigned int>& offsets, ZOT_Vector<unsigned int>& counts) {
  strips = std::min(strips, pieces.offsets.size());
  const std::size_t markers = pieces.markers_count != 0 ? 1 : 0;
  offsets.clear();
  counts.clear();
  if (!offsets.reserve(markers + strips) || !counts.reserve(markers + strips)) return false;
  if (markers != 0) {
    offsets.push_back(static_cast<unsigned int>(pieces.markers_offset));
    counts.push_back(static_cast<unsigned int>(pieces.markers_count));
  }
  for (std::size_t k = 0; k < strips; ++k) {
    offsets.push_back(pieces.offsets[k]);
    counts.push_back(pieces.counts[k]);
  }
  return true;
}

void tiff_old_jpeg_range(const ZOT_TIFFAttributes& page, uint64_t file_size,
                         const ZOT_Vector<unsigned int>& offsets, const ZOT_Vector<unsigned int>& counts,
                         uint64_t* start, uint64_t* length) {
  const bool stream = page.jpeg_interchange_format != 0;
  uint64_t from = stream ? page.jpeg_interchange_format : file_size;
  uint64_t end = stream ? uint64_t{page.jpeg_interchange_format} + page.jpeg_interchange_format_length : 0;
  // Strips need not follow one another in index order: the range runs from the piece that lies first in
  // the file to where the stream or the piece that lies last ends.
  for (std::size_t k = 0; k < offsets.size() && k < counts.size(); ++k) {
    from = std::min<uint64_t>(from, offsets[k]);
    end = std::max(end, uint64_t{offsets[k]} + counts[k]);
  }
  from = std::min(from, file_size);
  *start = from;
  *length = std::clamp(end, from, file_size) - from;
}

namespace {

// The count an old-style JPEG page's pieces measure for its strip at `offset`; false for no strip the page
// reads there (or no memory to measure them, reported).
bool measured_count(const ZOT_TIFFInfo& info, ZOT_InputStorage* storage, uint64_t offset, uint64_t* count) {
  const ZOT_OldJPEGPieces* pieces = tiff_old_jpeg_pieces(info, storage);
  if (pieces == nullptr) return false;
  const auto at = std::find(pieces->offsets.begin(), pieces->offsets.end(), offset);
  if (at == pieces->offsets.end()) return false;
  *count = pieces->counts[static_cast<std::size_t>(at - pieces->offsets.begin())];
  return true;
}

}  // namespace

void tiff_strip_range(uint64_t* offset, uint64_t* length, const ZOT_TIFFInfo& info, uint32_t strip_offset,
                      uint32_t strip_byte_count, ZOT_InputStorage* storage,
                      const ZOT_Vector<unsigned int>* sorted_offsets) {
  uint64_t start = strip_offset;
  uint64_t count = strip_byte_count;
  const uint64_t size = tiff_file_size(storage);
  if (start >= size) {
    start = size;
    count = 0;
  } else if (count == 0 && is_old_jpeg(info) && measured_count(info, storage, start, &count)) {
    // As the page's pieces measure it, for the image routes and the saves alike.
  } else if (count == 0 || (count > size - start && !is_old_jpeg(info))) {
    // No count given, or one the file cannot hold: up to the next strip of the page (strips usually follow
    // one another), else to the end of the file. Only this strip's range is so bounded; the strips after it
    // are read from their own offsets. Where the file's places cannot be had, the report made stands for
    // the request.
    uint64_t end = size;
    UnknownLengthBound(info, storage, size, sorted_offsets).next_after(start, &end);
    count = end - start;
  } else if (count > size - start) {
    count = size - start;
  }
  *offset = start;
  *length = count;
}

bool tiff_sorted_offsets(const ZOT_TIFFInfo& info, ZOT_Vector<unsigned int>& sorted) {
  if (!sorted.assign(info.strip_offsets.begin(), info.strip_offsets.end())) return false;
  std::sort(sorted.begin(), sorted.end());
  return true;
}

ZOT_StripFault tiff_strip_fault(uint64_t offset, uint64_t count, uint64_t file_size) {
  if (count == 0) return ZOT_StripFault::none;
  if (offset >= file_size) return ZOT_StripFault::missing;
  return count > file_size - offset ? ZOT_StripFault::cut_short : ZOT_StripFault::none;
}

ZOT_InputStorage* tiff_strip_window(ZOT_Manager* manager, ZOT_InputStorage* shared, uint64_t offset,
                                    uint64_t length, const char* text) {
  ZOT_MoveInMoveOutInputStorage* own = ZOT_MoveInMoveOutInputStorage::create(manager, shared);
  if (own == nullptr) return nullptr;
  if (offset > INT64_MAX || !own->seek(static_cast<int64_t>(offset)) ||
      own->position() != static_cast<int64_t>(offset)) {
    own->release();
    ZOT_REPORT(manager, ZOT_StatusCode::error_io, text);
    return nullptr;
  }
  ZOT_InputStorage* window = ZOT_InputStorageBound::create(manager, own, static_cast<int64_t>(length));
  // The window holds the positioned reader now.
  own->release();
  return window;
}

bool tiff_restart_marker_at(ZOT_InputStorage* storage, uint64_t at) {
  uint8_t marker[2] = {0, 0};
  return at <= INT64_MAX && storage->read_at(static_cast<int64_t>(at), marker, 2) == 2 && marker[0] == 0xFF &&
         marker[1] >= 0xD0 && marker[1] <= 0xD7;
}

bool tiff_starts_with_soi(ZOT_InputStorage* shared, uint64_t offset) {
  uint8_t marker[2] = {0, 0};
  return offset <= INT64_MAX && shared->read_at(static_cast<int64_t>(offset), marker, 2) == 2 &&
         marker[0] == 0xFF && marker[1] == 0xD8;
}

void tiff_layout_warnings(ZOT_Manager* manager, const ZOT_TIFFInfo& info, const char* planar_text,
                          const char* subifd_text) {
  if (info.planar_configuration == ZOT_TIFFAttributes::planar_planar && info.samples_per_pixel == 1) {
    ZOT_REPORT(manager, ZOT_StatusCode::warning_invalid_attribute, planar_text);
  }
  if (!info.sub_ifds.empty()) ZOT_REPORT(manager, ZOT_StatusCode::warning_unsupported, subifd_text);
}

bool tiff_strip_missing(uint64_t strip_offset, int64_t file_size) {
  return file_size < 0 || strip_offset >= static_cast<uint64_t>(file_size);
}

bool tiff_page_strips_present(ZOT_Manager* manager, const ZOT_TIFFInfo& info, ZOT_InputStorage* storage,
                              const char* text) {
  const int64_t size = storage->size();
  const uint64_t read = std::min<uint64_t>(tiff_page_strips(info), info.strip_offsets.size());
  bool present = true;
  for (uint64_t i = 0; present && i < read; ++i) present = !tiff_strip_missing(info.strip_offsets[i], size);
  if (present && info.compression == ZOT_TIFFAttributes::compression_old_jpeg)
    present = !tiff_strip_missing(info.jpeg_interchange_format, size);
  if (!present) ZOT_REPORT(manager, ZOT_StatusCode::error_corrupt_data, text);
  return present;
}

uint32_t tiff_strips_per_plane(const ZOT_TIFFInfo& info) {
  uint32_t rows = info.rows_per_strip == 0 ? info.image_length : info.rows_per_strip;
  if (rows == 0) return 0;
  return static_cast<uint32_t>((uint64_t{info.image_length} + rows - 1) / rows);
}

uint32_t tiff_planes(const ZOT_TIFFInfo& info) {
  return info.planar_configuration == ZOT_TIFFAttributes::planar_planar ? info.samples_per_pixel : 1;
}

uint64_t tiff_page_strips(const ZOT_TIFFInfo& info) {
  return uint64_t{tiff_strips_per_plane(info)} * tiff_planes(info);
}

bool tiff_stacks_frames(const ZOT_TIFFAttributes& page) {
  const bool one_strip =
      page.image_length != 0 && (page.rows_per_strip == 0 || page.rows_per_strip >= page.image_length);
  return page.compression == ZOT_TIFFAttributes::compression_jpeg && one_strip &&
         page.planar_configuration != ZOT_TIFFAttributes::planar_planar &&
         std::min(page.strip_offsets.size(), page.strip_byte_counts.size()) > 1;
}

uint64_t tiff_saved_strips(const ZOT_TIFFInfo& info) {
  return tiff_strips_read(info.image_length, info.rows_per_strip, info.samples_per_pixel,
                          info.planar_configuration == ZOT_TIFFAttributes::planar_planar, info.compression,
                          std::min(info.strip_offsets.size(), info.strip_byte_counts.size()));
}

uint32_t tiff_strip_rows(const ZOT_TIFFInfo& info, uint32_t index, uint32_t strips_per_plane) {
  if (strips_per_plane == 0) return 0;
  uint32_t rows = info.rows_per_strip == 0 ? info.image_length : info.rows_per_strip;
  if ((index + 1) % strips_per_plane != 0) return rows;
  return info.image_length - (strips_per_plane - 1) * rows;
}

}  // namespace zot
