// Reading and writing whole files.
#include "support/file_bytes.h"

#include <cstring>
#include <fstream>

#include "support/temp_dir.h"

namespace zot::test {

// Moves whole files between disk and byte vectors. The reader opens at the end to learn the size
// and allocates once; a failed open, seek or read gives none, while an empty file gives an empty
// vector. The comparison works through pieces of 1 MiB instead.
std::optional<std::vector<uint8_t>> read_file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return std::nullopt;
  // One read of the whole file: test files reach tens of MiB.
  const std::streamoff size = f.tellg();
  if (size < 0 || !f.seekg(0)) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

bool file_holds(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::vector<char> piece(1 << 20);
  std::size_t at = 0;
  while (f) {
    f.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto n = static_cast<std::size_t>(f.gcount());
    // `at` never passes bytes.size(), so the subtraction cannot wrap, and a longer file is refused
    // before memcmp could read past the vector.
    if (n > bytes.size() - at || std::memcmp(piece.data(), bytes.data() + at, n) != 0) return false;
    at += n;
  }
  // A loop ended by a read error counts as a difference, and so does a file that is too short.
  return f.eof() && at == bytes.size();
}

bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Comes before the stream is opened, since opening truncates the file.
  keep_earlier_version(path);
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace zot::test
