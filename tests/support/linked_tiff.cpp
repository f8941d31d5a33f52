// Laying out a tree of directories: each gets an index (pages, then every chain a pointer starts), the
// file is laid out once with every pointer 0 to learn where each directory goes, then again with them.
#include "support/linked_tiff.h"

#include <optional>

namespace zot::test {

LinkedDirectory& LinkedDirectory::set(uint16_t tag, uint16_t type, std::vector<uint64_t> values) {
  // Assigning replaces an earlier field of the same tag, so a finished directory such as
  // gray_image's can be altered field by field.
  fields[tag] = {type, std::move(values), false, 0};
  return *this;
}

LinkedDirectory& LinkedDirectory::ascii(uint16_t tag, const std::string& text) {
  std::vector<uint64_t> chars(text.begin(), text.end());
  chars.push_back(0);
  return set(tag, 2, chars);
}

LinkedDirectory& LinkedDirectory::raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t value_field) {
  fields[tag] = {type, {value_field}, true, count};
  return *this;
}

LinkedDirectory& LinkedDirectory::point(uint16_t tag, std::vector<std::vector<LinkedDirectory>> chains,
                                        uint16_t type, std::vector<uint64_t> more) {
  pointers[tag] = {type, std::move(chains), std::move(more)};
  return *this;
}

// A tag can be in either map or in both, so it is taken out of both.
LinkedDirectory& LinkedDirectory::without(uint16_t tag) {
  fields.erase(tag);
  pointers.erase(tag);
  return *this;
}

namespace {

// One directory with its place in the file order, which is its index in the vector. It points into
// the caller's tree, which must outlive it.
struct Placed {
  const LinkedDirectory* directory;
  std::optional<std::size_t> next;
  std::map<uint16_t, std::vector<std::size_t>> heads;  // per pointer field, the first directory of each chain
};

// Indexes a chain and, after it, the chains its directories point at; the index of its first directory.
std::size_t place(const std::vector<LinkedDirectory>& chain, std::vector<Placed>& placed) {
  const std::size_t first = placed.size();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // The whole chain is pushed before any child, so directory i of the chain is at first + i.
    // Pages A and B, with A pointing at the chain C, D and C at E, get the indexes A 0, B 1, C 2,
    // D 3, E 4.
    placed.push_back({&chain[i], std::nullopt, {}});
    if (i + 1 < chain.size()) placed.back().next = first + i + 1;
  }
  for (std::size_t i = 0; i < chain.size(); ++i) {
    for (const auto& [tag, pointer] : chain[i].pointers) {
      std::vector<std::size_t> heads;
      for (const auto& c : pointer.chains) heads.push_back(place(c, placed));
      // The entry is looked up again after the recursion, because place grows the vector and may
      // move its elements.
      placed[first + i].heads[tag] = heads;
    }
  }
  return first;
}

TiffBytes laid_out(const TiffBytes& data, const std::vector<Placed>& placed,
                   const std::vector<uint32_t>& at) {
  TiffBytes t = data;
  for (const Placed& p : placed) {
    std::map<uint16_t, LinkedField> fields = p.directory->fields;
    for (const auto& [tag, pointer] : p.directory->pointers) {
      LinkedField f{pointer.type, {}, false, 0};
      for (std::size_t head : p.heads.at(tag)) f.values.push_back(at[head]);
      f.values.insert(f.values.end(), pointer.more.begin(), pointer.more.end());
      // A pointer replaces a plain field of the same tag.
      fields[tag] = f;
    }
    // One ifd() call per placed directory, in index order: the links below and linked_file's
    // offsets use the same indexes.
    t.ifd();
    for (const auto& [tag, f] : fields) {
      if (f.raw) {
        t.raw_entry(tag, f.type, f.count, static_cast<uint32_t>(f.values.at(0)));
      } else {
        t.entry(tag, f.type, f.values);
      }
    }
  }
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (placed[i].next) {
      t.link(i, *placed[i].next);
    } else {
      t.next(i, 0);
    }
  }
  return t;
}

}  // namespace

std::vector<uint8_t> linked_file(const TiffBytes& data, const std::vector<LinkedDirectory>& pages) {
  std::vector<Placed> placed;
  place(pages, placed);
  // The zeros take as many values per field as the real offsets will, so directories keep their
  // size and the positions learnt here hold for the second layout.
  TiffBytes first = laid_out(data, placed, std::vector<uint32_t>(placed.size(), 0));
  first.bytes();
  std::vector<uint32_t> at;
  for (std::size_t i = 0; i < placed.size(); ++i) at.push_back(first.ifd_offset(i));
  return laid_out(data, placed, at).bytes();
}

LinkedDirectory gray_image(TiffBytes& data, uint32_t width, uint32_t height, uint32_t rows, uint8_t seed) {
  std::vector<uint64_t> offsets, counts;
  // `rows` must be above 0, since the loop steps by it. The last strip takes what is left: height
  // 10 with 4 rows per strip gives 4, 4 and 2.
  for (uint32_t y = 0; y < height; y += rows) {
    std::vector<uint8_t> strip(uint64_t{width} * std::min(rows, height - y));
    // The pattern counts pixels from the start of the image, so the picture is the same for any
    // strip height.
    for (std::size_t i = 0; i < strip.size(); ++i)
      strip[i] = static_cast<uint8_t>((y * width + i) * 29 + seed);
    offsets.push_back(data.data(strip));
    counts.push_back(strip.size());
  }
  LinkedDirectory d;
  d.set(256, 4, {width}).set(257, 4, {height}).set(258, 3, {8}).set(259, 3, {1}).set(262, 3, {1});
  d.set(273, 4, offsets).set(277, 3, {1}).set(278, 4, {rows}).set(279, 4, counts);
  d.set(282, 5, {72, 1}).set(283, 5, {72, 1}).set(296, 3, {2});
  return d;
}

}  // namespace zot::test
