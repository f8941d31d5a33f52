// PNM files in and out of ImageMagick for the oracle tests.
#include "support/imagemagick.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zot::test {
namespace {

const char* convert_program() { return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert"; }

std::filesystem::path temp_dir() {
  const char* env = std::getenv("ZOT_TEST_TMP");
  std::filesystem::path dir = env != nullptr ? env : std::filesystem::temp_directory_path().string();
  dir /= "imagemagick-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

bool write_pnm(const Raster& r, const std::filesystem::path& path) {
  const char* magic = r.bits == 1 ? "P4" : r.samples == 3 ? "P6" : "P5";
  std::ofstream out(path, std::ios::binary);
  out << magic << "\n" << r.width << " " << r.height << "\n";
  if (r.bits != 1) out << "255\n";
  out.write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
  return static_cast<bool>(out);
}

bool read_pnm(const std::filesystem::path& path, const Raster& like, Raster* r) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  uint32_t w = 0, h = 0, max = 1;
  in >> magic >> w >> h;
  if (magic != "P4") in >> max;
  in.get();
  if (!in || max != (like.bits == 1 ? 1u : 255u)) return false;
  *r = Raster(w, h, like.bits, like.samples);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != r->bytes.size()) return false;
  r->bytes = std::move(bytes);
  return true;
}

}  // namespace

bool have_imagemagick() {
  std::string probe = std::string(convert_program()) + " -version >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

bool imagemagick(const Raster& in, const std::string& operation, Raster* out) {
  if ((in.bits != 1 || in.samples != 1) && (in.bits != 8 || (in.samples != 1 && in.samples != 3))) return false;
  std::filesystem::path dir = temp_dir();
  const char* ext = in.bits == 1 ? ".pbm" : in.samples == 3 ? ".ppm" : ".pgm";
  std::filesystem::path src = dir / (std::string("in") + ext), dst = dir / (std::string("out") + ext);
  if (!write_pnm(in, src)) return false;
  std::string command = std::string(convert_program()) + " " + src.string() + " " + operation + " " + dst.string();
  bool ok = std::system(command.c_str()) == 0 && read_pnm(dst, in, out);
  std::filesystem::remove_all(dir);
  return ok;
}

}  // namespace zot::test
