// Laying out appended pages: header, then IFD and strip of each page in turn.
#include "support/page_chain.h"

namespace zot::test {

namespace {

// Stores the low `size` bytes of `value`, lowest first: 300 in 2 bytes becomes 0x2C 0x01. It
// overwrites in place, so `out` must already reach `at + size`.
void put(std::vector<uint8_t>& out, std::size_t at, uint32_t value, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> chain_header() {
  return {'I', 'I', 42, 0, 8, 0, 0, 0};
}

uint32_t append_page(std::vector<uint8_t>& file, const ChainPage& page, uint32_t next) {
  // TIFF wants an IFD on a word boundary. After the 8-byte header, 114 bytes of IFD and a 1-byte
  // strip the size is 123, so the next IFD starts at 124.
  if (file.size() % 2 != 0) file.push_back(0);
  const auto ifd = static_cast<uint32_t>(file.size());
  const auto strip_count = static_cast<uint32_t>(page.strip.size());
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  // Tags must ascend, and their number must stay the 9 that kChainLinkAt and the count written
  // below assume.
  const Entry entries[] = {
      {256, 4, page.width},
      {257, 4, page.height},
      {258, 3, page.bits},
      {259, 3, page.compression},
      {262, 3, page.photometric},
      {273, 4, ifd + kChainStripAt},
      {277, 3, 1},
      {278, 4, page.height},
      {279, 4, strip_count},
  };
  // The new bytes are zero, which leaves the upper half of a SHORT's 4-byte value field 0.
  file.resize(file.size() + kChainStripAt);
  put(file, ifd, 9, 2);
  std::size_t at = ifd + 2;
  for (const Entry& e : entries) {
    put(file, at, e.tag, 2);
    put(file, at + 2, e.type, 2);
    put(file, at + 4, 1, 4);
    put(file, at + 8, e.value, e.type == 3 ? 2 : 4);
    at += 12;
  }
  put(file, ifd + kChainLinkAt, next, 4);
  file.insert(file.end(), page.strip.begin(), page.strip.end());
  return ifd;
}

void set_link(std::vector<uint8_t>& file, uint32_t ifd, uint32_t next) {
  put(file, ifd + kChainLinkAt, next, 4);
}

std::vector<uint8_t> page_chain(uint32_t count, const ChainPage& page, uint32_t last_link,
                                std::vector<uint32_t>* ifds) {
  std::vector<uint8_t> file = chain_header();
  file.reserve(8 + std::size_t{count} * (kChainStripAt + page.strip.size() + 1));
  uint32_t previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t ifd = append_page(file, page);
    // The page before was appended with link 0, since this offset was not known until now.
    if (i > 0) set_link(file, previous, ifd);
    if (ifds != nullptr) ifds->push_back(ifd);
    previous = ifd;
  }
  if (count > 0) set_link(file, previous, last_link);
  return file;
}

}  // namespace zot::test
