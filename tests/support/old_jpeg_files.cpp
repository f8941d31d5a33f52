// Old-style JPEG pages' data from cjpeg streams, and files laid out item by item.
#include "support/old_jpeg_files.h"

#include <algorithm>

#include "support/tiff_walker.h"
#include "support/tiffbytes.h"

namespace zot::test {

namespace {

// The payloads of a one-component stream's tables as JPEGQTables, JPEGDCTables and JPEGACTables place
// them, taken from the tables form of the page the fixtures make; empty when the stream has other tables.
std::vector<byte_vector> tables_of(const byte_vector& stream) {
  // Builds a whole file in the tables form and reads it back with the walker, so the payloads come
  // out just as the fixtures write them.
  old_jpeg_layout layout;
  layout.tables = true;
  const TiffWalk walk = walk_tiff(old_style_jpeg_tiff(stream, layout));
  if (walk.pages.empty()) return {};
  std::vector<byte_vector> tables(3);
  // walk.pages holds indexes into walk.directories. Tags 519, 520 and 521 go to slots 0, 1 and 2.
  for (const WalkedBlock& block : walk.directories[walk.pages[0]].blocks) {
    if (block.tag >= 519 && block.tag <= 521) tables[block.tag - 519] = block.bytes;
  }
  // All three or none: callers tell the tables form by a size of three.
  return tables[0].empty() || tables[1].empty() || tables[2].empty() ? std::vector<byte_vector>{} : tables;
}

}  // namespace

OldJpegData old_jpeg_data(const byte_vector& s, bool keep_restarts) {
  OldJpegData out;
  const std::size_t sof = find_marker(s, 0xC0), sos = find_marker(s, 0xDA), dri = find_marker(s, 0xDD);
  if (sof == std::string::npos || sos == std::string::npos) return out;
  // Counted from the FF of SOF0: two marker bytes, two of length and one of precision put the
  // height at 5, the width at 7, the component count at 9 and the first component's sampling byte
  // at 11. Both sizes are big-endian.
  out.height = static_cast<uint32_t>(s[sof + 5] << 8 | s[sof + 6]);
  out.width = static_cast<uint32_t>(s[sof + 7] << 8 | s[sof + 8]);
  out.components = s[sof + 9];
  if (out.components == 3) {
    // A sampling byte of 0x21 gives h = 2 and v = 1. A one-component stream keeps 1 and 1.
    out.h = s[sof + 11] >> 4;
    out.v = s[sof + 11] & 15;
  }
  const std::size_t entropy = sos + segment_size(s, sos);
  out.stream = part_of(s, 0, entropy);
  // `dri` was found in `s`, but it fits out.stream too, which is a prefix of `s`.
  if (!keep_restarts && dri != std::string::npos) out.stream = erased(out.stream, dri, segment_size(s, dri));
  std::size_t from = entropy;
  for (const jpeg_marker& m : jpeg_markers(s)) {
    // Only RST0 to RST7 and EOI after the SOS segment end a strip.
    if (m.at < entropy || ((m.code < 0xD0 || m.code > 0xD7) && m.code != 0xD9)) continue;
    const bool last = m.code == 0xD9;
    // With data from 620 and an RST at 1000, the strip is 620 to 1000, or 620 to 1002 when the
    // marker is kept; the next one starts at 1002 either way.
    out.strips.push_back(part_of(s, from, keep_restarts || last ? m.at + 2 : m.at));
    if (last) break;
    from = m.at + 2;
  }
  // Several strips are taken to be one MCU row each, as a restart interval of one row gives: 16
  // rows when v is 2.
  out.rows = out.strips.size() == 1 ? out.height : 8u * out.v;
  if (out.components == 1) out.tables = tables_of(s);
  return out;
}

std::size_t LaidOutFile::block(const byte_vector& bytes) {
  blocks_.push_back(bytes);
  // The item keeps the place in file order, while the returned index counts blocks alone and is
  // what Value::block refers to.
  items_.push_back({false, blocks_.size() - 1});
  return blocks_.size() - 1;
}

void LaidOutFile::directory(std::vector<Entry> entries) {
  // TIFF wants a directory's entries in ascending tag order, so callers may list them in any
  // order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  directories_.push_back(std::move(entries));
  items_.push_back({true, directories_.size() - 1});
}

// Works in two passes: the first gives every item its offset, the second writes. A directory can
// therefore point to blocks or directories that come later in the file.
byte_vector LaidOutFile::bytes() const {
  // Where everything lies: blocks as they are, each directory with its values stored apart after it, each
  // item on an even offset.
  const auto directory_bytes = [&](const std::vector<Entry>& entries) {
    // Two bytes of entry count, 12 for each entry and 4 for the link to the next directory.
    uint64_t size = 2 + 12 * entries.size() + 4;
    for (const Entry& e : entries) {
      const uint64_t n = TiffBytes::element_size(e.type) * e.values.size();
      // Values over 4 bytes don't fit in the entry: three SHORTs take 6 bytes apart. An entry with
      // `count` set adds nothing, its values being in a block already.
      if (n > 4 && e.count == 0) size += n + n % 2;
    }
    return size;
  };
  std::vector<uint64_t> block_at(blocks_.size()), directory_at(directories_.size());
  // The first item follows the 8-byte header.
  uint64_t at = 8;
  for (const Item& item : items_) {
    (item.is_directory ? directory_at : block_at)[item.index] = at;
    at += item.is_directory ? directory_bytes(directories_[item.index]) : blocks_[item.index].size();
    at += at % 2;
  }
  byte_vector out(at, 0);
  const auto put = [&out](uint64_t where, uint64_t value, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) out[where + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  out[0] = out[1] = 'I';
  put(2, 42, 2);
  put(4, directories_.empty() ? 0 : directory_at[0], 4);
  for (std::size_t b = 0; b < blocks_.size(); ++b)
    std::copy(blocks_[b].begin(), blocks_[b].end(), out.begin() + static_cast<std::ptrdiff_t>(block_at[b]));
  for (std::size_t d = 0; d < directories_.size(); ++d) {
    const std::vector<Entry>& entries = directories_[d];
    const uint64_t start = directory_at[d];
    // Must advance by the same amounts as directory_bytes, or the values would run into the next
    // item.
    uint64_t spill = start + 2 + 12 * entries.size() + 4;
    put(start, entries.size(), 2);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const uint64_t entry = start + 2 + 12 * i;
      const uint32_t size = TiffBytes::element_size(e.type);
      const uint64_t n = size * e.values.size();
      put(entry, e.tag, 2);
      put(entry + 2, e.type, 2);
      if (e.count != 0) {
        put(entry + 4, e.count, 4);
        // Only the first value is read here, and it must name a block.
        put(entry + 8, block_at[static_cast<std::size_t>(e.values[0].block)] + e.values[0].number, 4);
        continue;
      }
      // A RATIONAL is two 4-byte numbers, so {72, 1} counts as one value and is written as 72,
      // then 1.
      put(entry + 4, e.type == 5 ? e.values.size() / 2 : e.values.size(), 4);
      uint64_t value = entry + 8;
      if (n > 4) {
        put(entry + 8, spill, 4);
        value = spill;
        spill += n + n % 2;
      }
      const uint32_t step = e.type == 5 ? 4 : size;
      for (const Value& v : e.values) {
        put(value, v.block >= 0 ? block_at[static_cast<std::size_t>(v.block)] + v.number : v.number, step);
        value += step;
      }
    }
    // A link of 0 ends the chain at the last directory.
    put(start + 2 + 12 * entries.size(), d + 1 < directories_.size() ? directory_at[d + 1] : 0, 4);
  }
  return out;
}

LaidOutFile::Entry numbers(uint16_t tag, uint16_t type, const std::vector<uint64_t>& values) {
  LaidOutFile::Entry e{tag, type, {}};
  for (uint64_t v : values) e.values.push_back({v, -1});
  return e;
}

LaidOutFile::Entry places(uint16_t tag, const std::vector<std::size_t>& blocks) {
  LaidOutFile::Entry e{tag, 4, {}};
  for (std::size_t b : blocks) e.values.push_back({0, static_cast<int64_t>(b)});
  return e;
}

LaidOutFile::Entry values_in(uint16_t tag, uint16_t type, uint32_t count, std::size_t block) {
  // The nonzero count makes bytes() write the block's offset in place of values.
  return {tag, type, {{0, static_cast<int64_t>(block)}}, count};
}

std::vector<LaidOutFile::Entry> old_jpeg_page(const OldJpegData& data, std::size_t stream,
                                              const std::vector<std::size_t>& strips, old_jpeg_counts counts,
                                              const std::vector<std::size_t>& tables,
                                              const std::vector<LaidOutFile::Entry>& more) {
  const bool ycbcr = data.components == 3;
  std::vector<LaidOutFile::Entry> entries{numbers(256, 4, {data.width}),
                                          numbers(257, 4, {data.height}),
                                          numbers(258, 3, std::vector<uint64_t>(data.components, 8)),
                                          numbers(259, 3, {6}),
                                          numbers(262, 3, {ycbcr ? 6u : 1u}),
                                          places(273, strips),
                                          numbers(277, 3, {data.components}),
                                          numbers(278, 4, {data.rows}),
                                          numbers(282, 5, {72, 1}),
                                          numbers(283, 5, {72, 1}),
                                          numbers(296, 3, {2}),
                                          numbers(512, 3, {1})};
  if (counts != old_jpeg_counts::absent) {
    std::vector<uint64_t> lengths;
    // The lengths repeat when the page has more strips than `data`: with three in `data`, strip 4
    // gets the length of strip 1. The block list must follow the same cycle for the lengths to
    // fit.
    for (std::size_t k = 0; k < strips.size(); ++k)
      lengths.push_back(counts == old_jpeg_counts::zero ? 0 : data.strips[k % data.strips.size()].size());
    entries.push_back(numbers(279, 4, lengths));
  }
  if (tables.size() == 3) {
    // Each table tag holds a single place, that of its payload's block.
    for (uint16_t k = 0; k < 3; ++k) entries.push_back(places(static_cast<uint16_t>(519 + k), {tables[k]}));
  } else {
    entries.push_back(places(513, {stream}));
    entries.push_back(numbers(514, 4, {data.stream.size()}));
  }
  if (ycbcr) entries.push_back(numbers(530, 3, {data.h, data.v}));
  // Going last doesn't fix their place in the file, as directory() sorts by tag.
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

}  // namespace zot::test
