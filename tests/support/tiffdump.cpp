// Running and parsing tiffdump.
#include "support/tiffdump.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "support/files.h"
#include "support/tool.h"

namespace zot::test {

namespace {

// "Name (256) SHORT (3) 1<...>" or "700 (0x2bc) BYTE (1) 1811<...>"; names may hold spaces, values
// may hold anything, so the part before the first '<' is read from its end.
bool parse_entry(const std::string& line, DumpEntry* e) {
  // The caller passes lines that contain '<' and end in '>'; the slicing here relies on both.
  std::size_t open = line.find('<');
  std::istringstream head(line.substr(0, open));
  std::vector<std::string> words;
  for (std::string w; head >> w;) words.push_back(w);
  if (words.size() < 4) return false;
  std::size_t n = words.size();
  // Base 0 reads decimal and 0x forms alike, and strtoul stops at the closing parenthesis, so
  // "(3)" gives 3.
  auto number = [](const std::string& w) {
    return std::strtoul(w.c_str() + (w[0] == '(' ? 1 : 0), nullptr, 0);
  };
  e->count = static_cast<uint32_t>(number(words[n - 1]));
  e->type = static_cast<uint16_t>(number(words[n - 2]));
  const std::string& tag = words[n - 4];
  // A "(0x" word means the tag has no name and its decimal number stands one word earlier. That
  // needs a fifth word, or n - 5 would wrap around.
  if (tag.rfind("(0x", 0) == 0 && n < 5) return false;
  e->tag = static_cast<uint16_t>(tag.rfind("(0x", 0) == 0 ? number(words[n - 5]) : number(tag));
  // Drops the '<' and the final '>': for "1<256>" open is 1 and the length 6, so 3 characters from
  // index 2 are taken.
  e->values = line.substr(open + 1, line.size() - open - 2);
  return true;
}

}  // namespace

Dump tiffdump(const std::string& path) {
  Dump dump;
  // A listing file of this process's own, so that test programs running at once do not share one.
  std::string listing = temp_path("tiffdump-" + std::to_string(getpid()) + ".txt");
  dump.ran = tool_available("tiffdump");
  if (!dump.ran) return dump;
  // The exit status is not looked at, so whatever was listed for a damaged file is still parsed.
  run_tool({"tiffdump", "-m", "1000000000", path}, listing);
  std::vector<uint8_t> text = read_file(listing);
  std::remove(listing.c_str());
  std::string out(text.begin(), text.end());
  static const std::regex magic(R"(^Magic: 0x([0-9a-f]+) <[a-z-]+> Version: 0x([0-9a-f]+))");
  static const std::regex directory(R"(^Directory \d+: offset (\d+) \(0x[0-9a-f]+\) next (\d+) )");
  std::istringstream lines(out);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (line.rfind("Magic:", 0) == 0 && std::regex_search(line, m, magic)) {
      // 0x4d4d is "MM", the big-endian byte order mark.
      dump.big_endian = std::stoul(m[1], nullptr, 16) == 0x4d4d;
      dump.version = static_cast<uint16_t>(std::stoul(m[2], nullptr, 16));
    } else if (line.rfind("Directory ", 0) == 0 && std::regex_search(line, m, directory)) {
      DumpDirectory d;
      d.offset = static_cast<uint32_t>(std::stoul(m[1]));
      d.next = static_cast<uint32_t>(std::stoul(m[2]));
      dump.directories.push_back(d);
    } else if (!dump.directories.empty() && !line.empty() && line.back() == '>' &&
               line.find('<') != std::string::npos) {
      DumpEntry e;
      if (parse_entry(line, &e)) dump.directories.back().entries.push_back(e);
    }
  }
  return dump;
}

}  // namespace zot::test
