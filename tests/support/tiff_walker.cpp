// The walker reads only what the TIFF 6.0 format itself says: the header, 12-byte directory entries with
// their type sizes, the fields that point at directories and the fields that place data blocks.
#include "support/tiff_walker.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "support/tiffbytes.h"

namespace zot::test {

namespace {

constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325;
constexpr uint16_t kJpegStream = 513, kJpegStreamLength = 514, kFreeOffsets = 288, kFreeByteCounts = 289;
constexpr uint16_t kQTables = 519, kDcTables = 520, kAcTables = 521;
constexpr uint16_t kOrientation = 274, kFillOrder = 266;
constexpr uint16_t kIfdType = 13, kShortType = 3, kLongType = 4;
// DNG's ExtraCameraProfiles: offsets of camera profiles, each a header of its own ("IIRC" or "MMCR" and
// the offset of its directory) and a directory whose offsets count from the profile's first byte.
constexpr uint16_t kCameraProfiles = 50933;

// A data field's offsets and the field that gives their lengths.
struct DataPair {
  uint16_t offsets, lengths;
};
// Each pair is walked as one unit by Walker::blocks, which looks up the first tag for places and
// the second for sizes. A pair added here is also picked up by holds_offsets and is_placement, so
// its numbers stop being compared as plain values.
constexpr DataPair kDataPairs[] = {{kStripOffsets, kStripByteCounts},
                                   {kTileOffsets, kTileByteCounts},
                                   {kJpegStream, kJpegStreamLength},
                                   {kFreeOffsets, kFreeByteCounts}};

// Fields that point at directories, as public tag registries list them: SubIFDs, TIFF-FX
// GlobalParameters, KodakIFD, Exif, GPS, Interoperability, KDC_IFD, and any field of type IFD.
bool is_directory_pointer(uint16_t tag, uint16_t type) {
  // The listed tags count as pointers whatever their type, since writers commonly store them as
  // LONG. A tag not listed needs type IFD to be followed.
  switch (tag) {
    case 330:
    case 400:
    case 33424:
    case 34665:
    case 34853:
    case 40965:
    case 65024:
      return true;
    default:
      return type == kIfdType;
  }
}

// Fields whose values are offsets of something else in the file.
bool holds_offsets(uint16_t tag, uint16_t type) {
  for (const DataPair& p : kDataPairs)
    if (tag == p.offsets) return true;
  return tag == kQTables || tag == kDcTables || tag == kAcTables || tag == kCameraProfiles ||
         is_directory_pointer(tag, type);
}

// Fields whose numbers are places or lengths in the file: what they lead to is compared instead.
bool is_placement(uint16_t tag) {
  // Unlike holds_offsets this takes in the length fields and leaves out directory pointers and
  // camera profiles. Comparison::entries recognises those by their presence in `children` instead.
  for (const DataPair& p : kDataPairs)
    if (tag == p.offsets || tag == p.lengths) return true;
  return tag == kQTables || tag == kDcTables || tag == kAcTables;
}

std::string tag_name(uint16_t tag) {
  static const std::map<uint16_t, const char*> names = {{kStripOffsets, "StripOffsets"},
                                                        {kStripByteCounts, "StripByteCounts"},
                                                        {kTileOffsets, "TileOffsets"},
                                                        {kTileByteCounts, "TileByteCounts"},
                                                        {kJpegStream, "JPEGInterchangeFormat"},
                                                        {kJpegStreamLength, "JPEGInterchangeFormatLength"},
                                                        {kFreeOffsets, "FreeOffsets"},
                                                        {kFreeByteCounts, "FreeByteCounts"},
                                                        {kQTables, "JPEGQTables"},
                                                        {kDcTables, "JPEGDCTables"},
                                                        {kAcTables, "JPEGACTables"},
                                                        {kOrientation, "Orientation"},
                                                        {kFillOrder, "FillOrder"},
                                                        {330, "SubIFDs"},
                                                        {400, "GlobalParameters"},
                                                        {33424, "KodakIFD"},
                                                        {34665, "Exif"},
                                                        {34853, "GPS"},
                                                        {40965, "Interoperability"},
                                                        {kCameraProfiles, "ExtraCameraProfiles"},
                                                        {65024, "KDC_IFD"}};
  // A tag without a name still gets a readable label: 700 becomes "tag 700".
  const auto it = names.find(tag);
  return it != names.end() ? it->second : "tag " + std::to_string(tag);
}

// The unit whose bytes the byte order turns round: rationals are two 4-byte numbers.
uint32_t order_unit(uint16_t type) {
  return type == 5 || type == 10 ? 4 : TiffBytes::element_size(type);
}

// Values of single bytes beyond this many are kept as their first bytes and a digest.
constexpr uint64_t kWholeValueBytes = uint64_t{1} << 20, kValuePrefix = 64;

// Two 64-bit mixes of `n` bytes at `p`, 8 bytes a step.
std::array<uint64_t, 2> digest_of(const uint8_t* p, uint64_t n) {
  // The length goes into both starting values, so two runs that differ only in trailing zero bytes
  // do not begin from the same state.
  uint64_t a = 0xCBF29CE484222325u ^ n, b = 0x9E3779B97F4A7C15u + n;
  for (uint64_t i = 0; i < n; i += 8) {
    uint64_t w = 0;
    // The last step may copy fewer than 8 bytes and leaves the rest of `w` zero. With n = 13 the
    // steps start at 0 and 8 and copy 8 and then 5 bytes, so nothing past the value is read.
    std::memcpy(&w, p + i, std::min<uint64_t>(8, n - i));
    a = (a ^ w) * 0x100000001B3u;
    // Adding the step's position ties the result to where a word stands as well as to what it
    // holds.
    b = std::rotl((b ^ w) * 0xC2B2AE3D27D4EB4Fu, 29) + i;
  }
  return {a, b};
}

// Shows at most 16 bytes. `total` is passed apart from `bytes` because a digested value keeps just
// its prefix, while the message should give the full length.
std::string hex(const std::vector<uint8_t>& bytes, uint64_t total) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) {
    if (i > 0) s += ' ';
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  if (total > 16) s += " ...";
  return s + " (" + std::to_string(total) + " bytes)";
}

std::string describe_value(const WalkedEntry& e) {
  const std::vector<uint64_t> n = e.numbers();
  // {0, 0} marks a value kept whole. For a digested one the byte total comes from count times
  // element size, because `value` then holds only the first 64 bytes.
  const bool digested = e.digest != std::array<uint64_t, 2>{0, 0};
  if (n.empty())
    return hex(e.value, digested ? uint64_t{e.count} * TiffBytes::element_size(e.type) : e.value.size());
  std::string s;
  // Up to eight numbers are printed, so a strip table with thousands of entries does not flood a
  // message. Ten values appear as eight followed by ",... (10 values)".
  for (std::size_t i = 0; i < n.size() && i < 8; ++i) {
    if (i > 0) s += ',';
    s += std::to_string(n[i]);
  }
  return n.size() > 8 ? s + ",... (" + std::to_string(n.size()) + " values)" : s;
}

uint8_t reversed_bits(uint8_t b) {
  uint8_t r = 0;
  // Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0xB0 (10110000) becomes 0x0D (00001101).
  // Applying it twice gives the byte back.
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
  return r;
}

// Fills a TiffWalk by recursion: chain follows next links, directory reads one directory with its
// entries and blocks, and children starts new chains or profiles from its pointer fields. Reads go
// through big_ and base_, which profile switches for the time it walks a camera profile. Results
// are appended to the shared out_, so directories are referred to by index rather than by address.
class Walker {
 public:
  // Both arguments are held by reference and must outlive the walker.
  Walker(const std::vector<uint8_t>& file, TiffWalk& out) : file_(file), out_(out) {}

  void run() {
    out_.file_size = file_.size();
    // Eight bytes are the whole header, so passing this test makes the reads at 2 and 4 below
    // valid. A refused file leaves is_tiff false with its size recorded.
    if (file_.size() < 8 || file_[0] != file_[1] || (file_[0] != 'I' && file_[0] != 'M')) return;
    out_.big_endian = file_[0] == 'M';
    // Must be set before the first call of number, which picks its reading direction from it.
    big_ = out_.big_endian;
    // 42 marks classic TIFF. BigTIFF carries 43 and has a different layout, so it ends here as not
    // a classic TIFF.
    if (number(2, 2) != 42) return;
    out_.is_tiff = true;
    out_.used.push_back({0, 8, "header"});
    const WalkedChain pages = chain(number(4, 4), [](std::size_t j) { return "page " + std::to_string(j); });
    out_.pages = pages.directories;
  }

 private:
  // Subtracting after the first test, rather than adding at + n, keeps the check free of
  // wrap-around for huge values. In a 100-byte file (90, 10) passes, (90, 11) fails, and (100, 0)
  // passes as an empty range at the end.
  bool within(uint64_t at, uint64_t n) const { return at <= file_.size() && n <= file_.size() - at; }

  // Does no range check of its own: callers must know that the bytes lie in the file. For
  // little-endian data it reads from the last byte back, so 2A 00 gives 0 and then 0x2A, which is
  // 42.
  uint64_t number(uint64_t at, uint32_t bytes) const {
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
      const uint8_t b = file_[at + (big_ ? i : bytes - 1 - i)];
      v = v << 8 | b;
    }
    return v;
  }

  // Bytes [at, at + n) with every unit of the type turned most significant byte first.
  std::vector<uint8_t> value_bytes(uint64_t at, uint64_t n, uint16_t type) const {
    std::vector<uint8_t> v(file_.begin() + static_cast<std::ptrdiff_t>(at),
                           file_.begin() + static_cast<std::ptrdiff_t>(at + n));
    // The unit may be smaller than the element. A little-endian SHORT stored as 12 01 becomes 01
    // 12, while an 8-byte RATIONAL has its two halves turned separately and so keeps numerator
    // before denominator.
    const uint32_t unit = order_unit(type);
    if (!big_ && unit > 1)
      for (std::size_t i = 0; i + unit <= v.size(); i += unit)
        std::reverse(v.begin() + i, v.begin() + i + unit);
    return v;
  }

  template <typename Name>
  WalkedChain chain(uint64_t first, Name name) {
    WalkedChain c;
    for (uint64_t at = first; at != 0;) {
      const auto seen = seen_.find(at);
      // seen_ covers the whole file, not just this chain, so a directory shared by two pointers is
      // walked for the first one and named in loops_to for the second.
      if (seen != seen_.end()) {
        c.loops_to = seen->second;
        break;
      }
      const std::string path = name(c.directories.size());
      // directory reads the 2-byte entry count without checking, so this test has to come before
      // it.
      if (!within(at, 2)) {
        out_.outside.push_back(path + ": directory offset " + std::to_string(at) + " lies outside the file");
        break;
      }
      const std::size_t index = directory(at, path);
      c.directories.push_back(index);
      // The link is taken from the stored directory by index, because the walk of its children may
      // have moved the vector. Zero ends the chain and must not have base_ added, or the end of a
      // chain inside a profile would look like a real offset.
      at = out_.directories[index].next == 0 ? 0 : base_ + out_.directories[index].next;
    }
    return c;
  }

  // Reads the directory at an absolute offset whose first 2 bytes must lie in the file, stores it
  // and then walks its children. Returns its index in out_.directories, which stays valid as more
  // are appended.
  std::size_t directory(uint64_t offset, const std::string& path) {
    // Registered before anything below is walked, so that a child whose pointer leads back here
    // through chain ends as a loop instead of recursing without end.
    seen_[offset] = path;
    WalkedDirectory d;
    d.path = path;
    d.offset = offset;
    const uint64_t n = number(offset, 2);
    // The size is 2 bytes of count, 12 for each entry and 4 for the next link: 10 entries take 126
    // bytes. A directory that is cut short is reported, yet the entries that do fit are still read
    // below.
    if (!within(offset, 2 + 12 * n + 4))
      out_.outside.push_back(path + ": directory of " + std::to_string(n) + " entries at " +
                             std::to_string(offset) + " runs past the end of the file");
    for (uint64_t i = 0; i < n && within(offset + 2 + 12 * i, 12); ++i)
      d.entries.push_back(entry(offset + 2 + 12 * i, path));
    // If the link itself is cut off, next stays 0 and the chain ends here.
    if (within(offset + 2 + 12 * n, 4)) d.next = static_cast<uint32_t>(number(offset + 2 + 12 * n, 4));
    out_.used.push_back(
        {offset, std::min<uint64_t>(offset + 2 + 12 * n + 4, file_.size()), path + " directory"});
    // Blocks need the complete entry list and must be added while `d` is still a local, before it
    // is moved into the vector.
    blocks(d);
    out_.directories.push_back(std::move(d));
    const std::size_t index = out_.directories.size() - 1;
    // Runs last because it looks the directory up through its index. The index is taken before the
    // call, since children append directories of their own.
    children(index);
    return index;
  }

  WalkedEntry entry(uint64_t at, const std::string& path) {
    WalkedEntry e;
    e.tag = static_cast<uint16_t>(number(at, 2));
    e.type = static_cast<uint16_t>(number(at + 2, 2));
    e.count = static_cast<uint32_t>(number(at + 4, 4));
    const uint64_t size = uint64_t{TiffBytes::element_size(e.type)} * e.count;
    // Tested first because an unknown type gives size 0, which the next branch would take for an
    // empty inline value and so lose the four raw bytes.
    if (TiffBytes::element_size(e.type) == 0) {
      e.value.assign(file_.begin() + static_cast<std::ptrdiff_t>(at + 8),
                     file_.begin() + static_cast<std::ptrdiff_t>(at + 12));
    } else if (size <= 4) {
      e.value = value_bytes(at + 8, size, e.type);
    } else {
      // Values of more than 4 bytes do not fit the entry, whose last field then holds their
      // offset. Two SHORTs (4 bytes) are stored inline, three (6 bytes) are stored apart.
      const uint64_t offset = base_ + number(at + 8, 4);
      // Fields of offsets or lengths are kept whole whatever their size, because the walk needs
      // all of their numbers.
      if (within(offset, size) && size > kWholeValueBytes && order_unit(e.type) == 1 &&
          !holds_offsets(e.tag, e.type) && !is_placement(e.tag)) {
        e.value = value_bytes(offset, kValuePrefix, e.type);
        e.digest = digest_of(file_.data() + offset, size);
        out_.used.push_back({offset, offset + size, path + " " + tag_name(e.tag) + " value"});
      } else if (within(offset, size)) {
        e.value = value_bytes(offset, size, e.type);
        out_.used.push_back({offset, offset + size, path + " " + tag_name(e.tag) + " value"});
      } else {
        // The entry is kept with an empty value, so it still counts as present in a comparison,
        // and numbers gives nothing for it to follow.
        e.inside = false;
        out_.outside.push_back(path + ": the value of " + tag_name(e.tag) + " (" + std::to_string(size) +
                               " bytes at " + std::to_string(offset) + ") lies outside the file");
      }
    }
    return e;
  }

  // Lengths of uncompressed strips, worked out from the image's size, for a directory without
  // StripByteCounts; none when the data is compressed (its length cannot be known without decoding).
  static std::vector<uint64_t> estimated_strip_lengths(const WalkedDirectory& d, std::size_t strips) {
    // Gives the first number of a field, or `absent` where the field is missing or yields no
    // numbers.
    auto first = [&d](uint16_t tag, uint64_t absent) {
      const WalkedEntry* e = d.find(tag);
      const auto n = e != nullptr ? e->numbers() : std::vector<uint64_t>{};
      return n.empty() ? absent : n[0];
    };
    if (first(259, 1) != 1) return {};
    const uint64_t width = first(256, 0), height = first(257, 0), samples = first(277, 1);
    // Rows per strip defaults to the full height, meaning one strip, and is capped at it because
    // files may store a huge number there for the same purpose.
    const uint64_t rows = std::min(first(278, height), height);
    const WalkedEntry* bits_entry = d.find(258);
    std::vector<uint64_t> bits = bits_entry != nullptr ? bits_entry->numbers() : std::vector<uint64_t>{1};
    // Zero rows would make the division for per_plane fail. As rows never exceeds height, this
    // also covers an image without a height.
    if (bits.empty() || rows == 0) return {};
    // A single bit depth given for several samples is repeated for each of them, so the loops
    // below can index `bits` by sample.
    bits.resize(samples, bits.back());
    const bool planar = first(284, 1) == 2;
    // Rounds up to count a last, shorter strip: 250 rows in strips of 100 give (250 + 99) / 100 =
    // 3 strips.
    const uint64_t per_plane = (height + rows - 1) / rows;
    std::vector<uint64_t> lengths;
    for (std::size_t i = 0; i < strips; ++i) {
      // With separate planes the strips of plane 0 come first, then those of plane 1. At 3 strips
      // a plane, strip 4 is plane 1, k = 1.
      const uint64_t plane = planar ? i / per_plane : 0, k = planar ? i % per_plane : i;
      uint64_t pixel_bits = 0;
      for (uint64_t s = 0; s < samples; ++s) pixel_bits += bits[s];
      if (planar) pixel_bits = plane < samples ? bits[plane] : 0;
      const uint64_t strip_rows = k * rows < height ? std::min(rows, height - k * rows) : 0;
      // Each row is padded to a whole byte before it is multiplied. A 100-pixel row of 24 bits
      // takes 300 bytes, so with 250 rows in strips of 100 the chunky strips hold 30000, 30000 and
      // 15000 bytes.
      lengths.push_back((width * pixel_bits + 7) / 8 * strip_rows);
    }
    return lengths;
  }

  void add_block(WalkedDirectory& d, uint16_t tag, uint32_t index, uint64_t offset, uint64_t length,
                 bool estimated) {
    WalkedBlock b{tag, index, offset, length, estimated, {}};
    const std::string what = d.path + " " + tag_name(tag) + "[" + std::to_string(index) + "]";
    if (!within(offset, length))
      out_.outside.push_back(what + " (" + std::to_string(length) + " bytes at " + std::to_string(offset) +
                             ") runs past the end of the file");
    // Both ends are clipped to the file, so `bytes` may be shorter than `length` and is empty for
    // a block wholly outside.
    const uint64_t from = std::min<uint64_t>(offset, file_.size());
    const uint64_t to = std::min<uint64_t>(offset + length, file_.size());
    b.bytes.assign(file_.begin() + static_cast<std::ptrdiff_t>(from),
                   file_.begin() + static_cast<std::ptrdiff_t>(to));
    // Free ranges are kept apart from used ones so that file_faults can look for overlaps between
    // the two. An empty block occupies nothing and adds no range.
    if (length > 0) (tag == kFreeOffsets ? out_.free : out_.used).push_back({offset, offset + length, what});
    d.blocks.push_back(std::move(b));
  }

  void blocks(WalkedDirectory& d) {
    for (const DataPair& p : kDataPairs) {
      const WalkedEntry* o = d.find(p.offsets);
      if (o == nullptr) continue;
      const std::vector<uint64_t> offsets = o->numbers();
      const WalkedEntry* l = d.find(p.lengths);
      std::vector<uint64_t> lengths = l != nullptr ? l->numbers() : std::vector<uint64_t>{};
      // Only strips can have their lengths worked out. Any other offsets without a matching length
      // get 0 below and so an empty block.
      const bool estimated = l == nullptr && p.offsets == kStripOffsets;
      if (estimated) lengths = estimated_strip_lengths(d, offsets.size());
      for (std::size_t i = 0; i < offsets.size(); ++i)
        add_block(d, p.offsets, static_cast<uint32_t>(i), offsets[i], i < lengths.size() ? lengths[i] : 0,
                  estimated);
    }
    // Old-style JPEG tables: 64 quantisation values each; Huffman tables of 16 code counts and the values.
    for (const uint16_t tag : {kQTables, kDcTables, kAcTables}) {
      const WalkedEntry* e = d.find(tag);
      if (e == nullptr) continue;
      const std::vector<uint64_t> offsets = e->numbers();
      for (std::size_t i = 0; i < offsets.size(); ++i) {
        uint64_t length = tag == kQTables ? 64 : 16;
        // A Huffman table's length is 16 plus the sum of its 16 counts: counts adding up to 12
        // give 28 bytes. The counts are read only if all of them lie in the file; otherwise the
        // bare 16 is kept and add_block reports the overrun.
        if (tag != kQTables && within(offsets[i], 16))
          for (uint64_t k = 0; k < 16; ++k) length += file_[offsets[i] + k];
        add_block(d, tag, static_cast<uint32_t>(i), offsets[i], length, false);
      }
    }
  }

  void children(std::size_t index) {
    // The pointers are copied first: walking a child adds directories and moves the vector.
    std::vector<std::pair<uint16_t, std::vector<uint64_t>>> pointers;
    for (const WalkedEntry& e : out_.directories[index].entries)
      if (is_directory_pointer(e.tag, e.type) || e.tag == kCameraProfiles)
        pointers.emplace_back(e.tag, e.numbers());
    const std::string path = out_.directories[index].path;
    for (const auto& [tag, values] : pointers) {
      const bool profiles = tag == kCameraProfiles;
      std::vector<WalkedChain> chains;
      // Each value gets a chain, even one that leads nowhere, so position k in `children`
      // corresponds to value k of the field.
      for (std::size_t k = 0; k < values.size(); ++k) {
        std::string base = path + " > " + tag_name(tag);
        // SubIFDs carry an index even when there is just one, so their paths have one form. Other
        // pointers get an index only when they hold several values.
        if (values.size() > 1 || tag == 330) base.append("[").append(std::to_string(k)).append("]");
        if (profiles) {
          chains.push_back(profile(base_ + values[k], base));
          continue;
        }
        // A zero pointer is passed on as 0, without base_, so that chain sees it as leading to no
        // directory.
        chains.push_back(chain(values[k] == 0 ? 0 : base_ + values[k], [&base](std::size_t j) {
          return j == 0 ? base : base + " #" + std::to_string(j);
        }));
      }
      // Looked up again by index, since the walks above may have moved the vector.
      out_.directories[index].children[tag] = std::move(chains);
    }
  }

  // A camera profile: its header in its own byte order, then its one directory, read with offsets from
  // the profile's first byte.
  WalkedChain profile(uint64_t at, const std::string& path) {
    WalkedChain c;
    const bool ii = within(at, 8) && std::equal(file_.begin() + static_cast<std::ptrdiff_t>(at),
                                                file_.begin() + static_cast<std::ptrdiff_t>(at + 4), "IIRC");
    const bool mm = within(at, 8) && std::equal(file_.begin() + static_cast<std::ptrdiff_t>(at),
                                                file_.begin() + static_cast<std::ptrdiff_t>(at + 4), "MMCR");
    if (!ii && !mm) {
      out_.outside.push_back(path + ": no camera profile header at " + std::to_string(at));
      return c;
    }
    // The outer byte order and origin are kept in locals and put back at the end, because the
    // caller may still have pointers of its own directory to walk with them.
    const bool big = big_;
    const uint64_t base = base_;
    big_ = mm;
    base_ = at;
    out_.used.push_back({at, at + 8, path + " header"});
    const uint64_t first = at + number(at + 4, 4);
    if (within(first, 2)) {
      // Calls directory rather than chain, so a next link in a profile's directory is recorded but
      // not followed.
      c.directories.push_back(directory(first, path));
    } else {
      out_.outside.push_back(path + ": directory offset " + std::to_string(first) + " lies outside the file");
    }
    big_ = big;
    base_ = base;
    return c;
  }

  const std::vector<uint8_t>& file_;
  TiffWalk& out_;
  // Keyed by absolute offset and shared by the page chain, the child chains and the profiles; the
  // stored path is what a later loops_to names.
  std::map<uint64_t, std::string> seen_;  // every directory walked, by offset
  // The byte order and the origin of offsets of the directory being walked: the file's, or a camera
  // profile's.
  bool big_ = false;
  uint64_t base_ = 0;
};

// Compares two finished walks page by page and collects the differences as text. For each pair of
// directories it checks the entries, then the data blocks, then the child chains, whose
// directories come back through the same three steps. Offsets themselves are not compared, since a
// copy may place things elsewhere.
class Comparison {
 public:
  Comparison(const TiffWalk& source, const TiffWalk& copy, const CopyAllowances& allowed)
      : source_(source), copy_(copy), allowed_(allowed) {}

  std::vector<std::string> run() {
    // Without a classic header the copy's walk is empty, so one line replaces a list of everything
    // missing.
    if (!copy_.is_tiff) return {"the copy is not a classic TIFF file"};
    if (source_.pages.size() != copy_.pages.size())
      out_.push_back("the source has " + std::to_string(source_.pages.size()) + " pages, the copy " +
                     std::to_string(copy_.pages.size()));
    // Pages are paired by position up to the shorter chain; the surplus is reported by the count
    // above alone.
    for (std::size_t i = 0; i < source_.pages.size() && i < copy_.pages.size(); ++i)
      directories(source_.directories[source_.pages[i]], copy_.directories[copy_.pages[i]], true);
    return out_;
  }

 private:
  static std::map<uint16_t, const WalkedEntry*> by_tag(const WalkedDirectory& d) {
    std::map<uint16_t, const WalkedEntry*> m;
    // emplace keeps the first entry of a repeated tag, which is also the one WalkedDirectory::find
    // returns. The map points into the walk, so the walk must outlive it.
    for (const WalkedEntry& e : d.entries) m.emplace(e.tag, &e);
    return m;
  }

  void directories(const WalkedDirectory& s, const WalkedDirectory& c, bool page) {
    entries(s, c, page);
    blocks(s, c, page);
    children(s, c);
  }

  // A change the save may make to this field of this directory.
  bool may_differ(uint16_t tag, bool page) const {
    // Limited to page directories: the same change in a child directory is still reported.
    return page &&
           ((tag == kOrientation && allowed_.turned) || (tag == kFillOrder && allowed_.fill_order_reversed));
  }

  bool may_drop(uint16_t tag) const {
    return tag == kFreeOffsets || tag == kFreeByteCounts ||
           std::find(allowed_.may_drop.begin(), allowed_.may_drop.end(), tag) != allowed_.may_drop.end();
  }

  void entries(const WalkedDirectory& s, const WalkedDirectory& c, bool page) {
    const auto a = by_tag(s), b = by_tag(c);
    const std::string& at = c.path;
    for (const auto& [tag, e] : a) {
      const auto it = b.find(tag);
      if (it == b.end()) {
        if (!may_drop(tag)) out_.push_back(at + ": " + tag_name(tag) + " is missing in the copy");
        continue;
      }
      const WalkedEntry& f = *it->second;
      // Free-space fields may hold anything in the copy, as the saved file has free ranges of its
      // own.
      if (tag == kFreeOffsets || tag == kFreeByteCounts || may_differ(tag, page)) continue;
      // Offsets may need 32 bits at their new places.
      const bool widened = allowed_.offsets_widened && e->type == kShortType && f.type == kLongType &&
                           holds_offsets(tag, e->type);
      if (f.type != e->type && !widened)
        out_.push_back(at + ": " + tag_name(tag) + " has type " + std::to_string(e->type) +
                       " in the source, " + std::to_string(f.type) + " in the copy");
      const auto chains = s.children.find(tag);
      // The count is accepted if it equals the number of chains the copy must have, which may be
      // less than the source's once unreadable children are dropped. What the values lead to is
      // compared in children.
      if (chains != s.children.end() && f.count == kept(chains->second).size()) continue;
      if (f.count != e->count)
        out_.push_back(at + ": " + tag_name(tag) + " has " + std::to_string(e->count) +
                       " values in the source, " + std::to_string(f.count) + " in the copy");
      // Values of different types are not compared byte by byte: 5 as a SHORT is 00 05 and as a
      // LONG 00 00 00 05.
      if (is_placement(tag) || s.children.count(tag) != 0 || f.type != e->type) continue;
      if (f.value != e->value || f.digest != e->digest)
        out_.push_back(at + ": " + tag_name(tag) + " is " + describe_value(*e) + " in the source, " +
                       describe_value(f) + " in the copy");
    }
    for (const auto& [tag, f] : b) {
      // may_differ also lets an allowed Orientation or FillOrder appear where the source had none.
      if (a.count(tag) != 0 || may_differ(tag, page)) continue;
      if (tag == kStripByteCounts && a.count(kStripOffsets) != 0)
        continue;  // lengths the source left to be worked out
      out_.push_back(at + ": " + tag_name(tag) + " (type " + std::to_string(f->type) + ", " +
                     describe_value(*f) + ") is in the copy only");
    }
  }

  void blocks(const WalkedDirectory& s, const WalkedDirectory& c, bool page) {
    const WalkedEntry* fill_a = s.find(kFillOrder);
    const WalkedEntry* fill_b = c.find(kFillOrder);
    // FillOrder defaults to 1 when absent, so a source without the field and a copy with 1 count
    // as the same order.
    const uint64_t order_a = fill_a != nullptr && !fill_a->numbers().empty() ? fill_a->numbers()[0] : 1;
    const uint64_t order_b = fill_b != nullptr && !fill_b->numbers().empty() ? fill_b->numbers()[0] : 1;
    const bool reversed = page && allowed_.fill_order_reversed && order_a != order_b;
    std::map<std::pair<uint16_t, uint32_t>, const WalkedBlock*> copied;
    for (const WalkedBlock& b : c.blocks) copied[{b.tag, b.index}] = &b;
    for (const WalkedBlock& b : s.blocks) {
      // Nothing in a free range has to survive, and a field that is missing from the copy was
      // already dealt with by entries.
      if (b.tag == kFreeOffsets || c.find(b.tag) == nullptr) continue;
      if (page && allowed_.lengths_found && b.tag == kStripOffsets && b.length == 0 && !b.estimated) continue;
      const std::string name = c.path + ": " + tag_name(b.tag) + "[" + std::to_string(b.index) + "]";
      const auto it = copied.find({b.tag, b.index});
      if (it == copied.end()) {
        out_.push_back(name + " has no block in the copy");
        continue;
      }
      // The source's bytes as the copy must hold them, turned round only where the bits were.
      std::vector<uint8_t> turned;
      if (reversed && (b.tag == kStripOffsets || b.tag == kTileOffsets))
        for (const uint8_t x : b.bytes) turned.push_back(reversed_bits(x));
      const std::vector<uint8_t>& expected = turned.empty() ? b.bytes : turned;
      const std::vector<uint8_t>& all = it->second->bytes;
      // An estimated length may be less than what the copy's strip holds, so extra bytes there are
      // ignored. A copy that is shorter still fails the size test below.
      const std::size_t got = b.estimated ? std::min(all.size(), expected.size()) : all.size();
      if (got == expected.size() && std::equal(expected.begin(), expected.end(), all.begin())) continue;
      // Where one side is merely a shorter prefix of the other, the position given is the end of
      // the shorter: 100 bytes against an identical first 90 gives "first at byte 90".
      const auto diff = std::mismatch(expected.begin(), expected.end(), all.begin(),
                                      all.begin() + static_cast<std::ptrdiff_t>(got));
      out_.push_back(name + ": the copy's " + std::to_string(got) + " bytes differ from the source's " +
                     std::to_string(expected.size()) + " (first at byte " +
                     std::to_string(diff.first - expected.begin()) + ")");
    }
  }

  // The source's chains of one pointer that the copy must have: all, or those that lead to a directory
  // where readable ones may be kept alone, each ending before a directory of 0 entries (which readers
  // refuse).
  std::vector<WalkedChain> kept(const std::vector<WalkedChain>& chains) const {
    if (!allowed_.unreadable_children_dropped) return chains;
    std::vector<WalkedChain> k;
    // Taken by value, because the chain may be cut short here while the source's walk stays
    // unchanged.
    for (WalkedChain c : chains) {
      const auto empty = std::find_if(c.directories.begin(), c.directories.end(), [this](std::size_t d) {
        return source_.directories[d].entries.empty();
      });
      if (empty != c.directories.end()) {
        c.directories.erase(empty, c.directories.end());
        // The loop lay beyond the directory where the chain is now cut, so the shortened chain no
        // longer reaches it.
        c.loops_to.clear();
      }
      // A chain with no directories but a loops_to leads to a directory walked earlier, so it
      // still counts as leading somewhere.
      if (!c.directories.empty() || !c.loops_to.empty()) k.push_back(c);
    }
    return k;
  }

  void children(const WalkedDirectory& s, const WalkedDirectory& c) {
    for (const auto& [tag, all] : s.children) {
      if (c.find(tag) == nullptr) continue;
      const std::vector<WalkedChain> chains = kept(all);
      const auto it = c.children.find(tag);
      const std::vector<WalkedChain> none;
      const std::vector<WalkedChain>& copied = it != c.children.end() ? it->second : none;
      // Runs to the longer list and stands in an empty chain for the missing side, so that surplus
      // directories on either side are reported by chain.
      for (std::size_t k = 0; k < chains.size() || k < copied.size(); ++k) {
        const WalkedChain empty;
        chain(k < chains.size() ? chains[k] : empty, k < copied.size() ? copied[k] : empty);
      }
    }
  }

  // The page a directory's path lies under ("page 3" of "page 3 > Exif").
  static std::string page_of(const std::string& path) { return path.substr(0, path.find(" >")); }

  // The source's chain from its directory at `path` on, along the next links.
  WalkedChain source_chain_from(const std::string& path) const {
    // Returns the index of the first directory that matches, or the number of directories for
    // none, which is the value that ends the loop below.
    const auto index = [this](auto&& is) {
      for (std::size_t i = 0; i < source_.directories.size(); ++i)
        if (is(source_.directories[i])) return i;
      return source_.directories.size();
    };
    WalkedChain c;
    for (std::size_t at = index([&path](const WalkedDirectory& d) { return d.path == path; });
         at < source_.directories.size();) {
      // The chain is rebuilt from next links alone, so a cycle has to be found here by looking for
      // an index already collected.
      if (std::find(c.directories.begin(), c.directories.end(), at) != c.directories.end()) {
        c.loops_to = source_.directories[at].path;
        break;
      }
      c.directories.push_back(at);
      const uint64_t next = source_.directories[at].next;
      at = next == 0 ? source_.directories.size()
                     : index([next](const WalkedDirectory& d) { return d.offset == next; });
    }
    return c;
  }

  void chain(const WalkedChain& s, const WalkedChain& c) {
    // A child directory that several pages name is written again for each page: where the source's
    // chain leads back to a directory of an earlier page, the copy's must hold what that one holds.
    if (s.directories.empty() && !s.loops_to.empty() && !c.directories.empty() &&
        page_of(s.loops_to) != page_of(copy_.directories[c.directories[0]].path)) {
      // Example: pages 0 and 1 share one Exif directory. The source's second chain is just a loop
      // to "page 0 > Exif", while the copy has a real "page 1 > Exif", which is compared with the
      // shared one. The rebuilt chain has directories if the path is found and no loops_to if it
      // is not, so this branch is not taken again for it.
      chain(source_chain_from(s.loops_to), c);
      return;
    }
    for (std::size_t j = 0; j < s.directories.size() || j < c.directories.size(); ++j) {
      if (j >= c.directories.size()) {
        out_.push_back(source_.directories[s.directories[j]].path + " is missing in the copy");
      } else if (j >= s.directories.size()) {
        out_.push_back(copy_.directories[c.directories[j]].path + " is in the copy only");
      } else {
        // Passing false withdraws the page-only allowances for all directories below a page.
        directories(source_.directories[s.directories[j]], copy_.directories[c.directories[j]], false);
      }
    }
    // Loops are compared by path, not offset, since the copy may have moved the directory.
    if (s.loops_to != c.loops_to)
      out_.push_back("a chain that loops back to '" + s.loops_to + "' in the source loops back to '" +
                     c.loops_to + "' in the copy");
  }

  const TiffWalk& source_;
  const TiffWalk& copy_;
  // Held as a copy, unlike the two walks, which must outlive the comparison.
  CopyAllowances allowed_;
  std::vector<std::string> out_;
};

}  // namespace

// `value` is already most significant byte first, so no byte order is needed here. Signed types
// are read as unsigned: an SSHORT of -1 gives 65535, which is enough to tell equal from different.
std::vector<uint64_t> WalkedEntry::numbers() const {
  uint32_t size = 0;
  switch (type) {
    case 1:
    case 6:
      size = 1;
      break;
    case 3:
    case 8:
      size = 2;
      break;
    case 4:
    case 9:
    case kIfdType:
      size = 4;
      break;
    default:
      return {};
  }
  std::vector<uint64_t> n;
  // Bytes at the end that do not fill a whole element are left out, and an empty value gives no
  // numbers.
  for (std::size_t i = 0; i + size <= value.size(); i += size) {
    uint64_t v = 0;
    for (uint32_t k = 0; k < size; ++k) v = v << 8 | value[i + k];
    n.push_back(v);
  }
  return n;
}

// Returns the first entry with the tag, or null. The pointer leads into `entries` and is valid
// only while that vector is left as it is.
const WalkedEntry* WalkedDirectory::find(uint16_t tag) const {
  for (const WalkedEntry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// Problems are recorded in the result rather than thrown: a file refused at the header comes back
// with is_tiff false and no directories.
TiffWalk walk_tiff(const std::vector<uint8_t>& file) {
  TiffWalk walk;
  Walker(file, walk).run();
  return walk;
}

std::vector<std::string> compare_copy(const TiffWalk& source, const TiffWalk& copy,
                                      const CopyAllowances& allowed) {
  return Comparison(source, copy, allowed).run();
}

std::vector<std::string> file_faults(const TiffWalk& walk) {
  std::vector<std::string> faults = walk.outside;
  // Readers refuse a directory of no entries.
  for (const WalkedDirectory& d : walk.directories) {
    if (d.entries.empty()) faults.push_back(d.path + ": a directory of 0 entries");
  }
  for (const ByteRange& f : walk.free) {
    for (const ByteRange& u : walk.used) {
      // Ranges are half-open, so neighbours do not clash: [100, 200) and [200, 300) share no byte,
      // while [100, 201) and [200, 300) share byte 200.
      if (f.begin < u.end && u.begin < f.end) {
        faults.push_back(f.what + " (bytes " + std::to_string(f.begin) + "-" + std::to_string(f.end) +
                         ") marks " + u.what + " (bytes " + std::to_string(u.begin) + "-" +
                         std::to_string(u.end) + ") as free");
        // One line per free range is enough, even if it covers several used ones.
        break;
      }
    }
  }
  return faults;
}

}  // namespace zot::test
