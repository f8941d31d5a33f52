// TIFF files laid out as a writer that appends pages makes them: each page's IFD followed at once by its
// one strip, the pages linked in file order. Small enough to build files of a hundred thousand pages in
// memory at once, and to append a page to a file as it stands.
#pragma once

#include <cstdint>
#include <vector>

namespace zot::test {

// One page of one strip (little-endian; every value in its entry).
struct ChainPage {
  uint32_t width = 1;
  uint32_t height = 1;
  uint16_t bits = 8;
  uint16_t compression = 1;
  uint16_t photometric = 1;
  std::vector<uint8_t> strip = {0x80};
};

// Bytes from an IFD's offset to its link field, and from there to its strip.
constexpr uint32_t kChainLinkAt = 2 + 9 * 12;
constexpr uint32_t kChainStripAt = kChainLinkAt + 4;

// A header whose first IFD is at 8 and nothing else.
std::vector<uint8_t> chain_header();
// Appends the page at the end of the file (on a word boundary), IFD and then strip, its link `next`; the
// IFD's offset.
uint32_t append_page(std::vector<uint8_t>& file, const ChainPage& page, uint32_t next = 0);
// The link of the IFD at `ifd` set to `next`.
void set_link(std::vector<uint8_t>& file, uint32_t ifd, uint32_t next);
// `count` copies of the page, each linked to the next one; the last links to `last_link` (0 ends the
// chain). `ifds` receives every IFD's offset when given.
std::vector<uint8_t> page_chain(uint32_t count, const ChainPage& page = {}, uint32_t last_link = 0,
                                std::vector<uint32_t>* ifds = nullptr);

}  // namespace zot::test
