// libtiff's tiffdump as a test oracle: runs it on a file and parses its listing of the header, the
// directories and every entry with its values as tiffdump prints them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zot::test {

struct DumpEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::string values;  // between < and >, as printed; empty where tiffdump could not read them
};

struct DumpDirectory {
  uint32_t offset = 0;
  uint32_t next = 0;
  std::vector<DumpEntry> entries;
};

struct Dump {
  bool ran = false;  // tiffdump could be run at all
  bool big_endian = false;
  uint16_t version = 0;  // 42 classic, 43 BigTIFF, 0 not a TIFF header
  std::vector<DumpDirectory> directories;
};

// The listing of every directory, every value printed (tiffdump -m with a large limit).
Dump tiffdump(const std::string& path);

}  // namespace zot::test
