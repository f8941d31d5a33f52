// PNM files in and out of ImageMagick for the oracle tests.
#include "support/imagemagick.h"

#include <unistd.h>

#include <sstream>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// Runs one ImageMagick operation on a raster by way of files: the raster is written as PNM,
// convert is run on it, and its output is parsed back into a raster. The program at the fixed path
// is preferred, and the bare name is used otherwise.
std::string convert_program() {
  return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

// The raster's packed lines behind a PBM, PGM or PPM header: the same byte layout.
std::vector<uint8_t> pnm_bytes(const Raster& r) {
  std::ostringstream header;
  header << (r.bits == 1 ? "P4" : r.samples == 3 ? "P6" : "P5") << "\n" << r.width << " " << r.height << "\n";
  // PBM has no maximum-value line; a reader would take one for pixel data.
  if (r.bits != 1) header << "255\n";
  std::string h = header.str();
  std::vector<uint8_t> bytes(h.begin(), h.end());
  bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end());
  return bytes;
}

// Width and height come from the file, since an operation such as a rotation can change them;
// `like` supplies only the depth and the samples.
bool raster_of_pnm(const std::vector<uint8_t>& bytes, const Raster& like, Raster* r) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string magic;
  // `max` starts at 1 so that a P4 file, which has no such field, passes the check below.
  uint32_t w = 0, h = 0, max = 1;
  in >> magic >> w >> h;
  if (magic != "P4") in >> max;
  // Just one whitespace byte separates header and pixels; skipping more could eat pixel bytes that
  // look like blanks.
  in.get();
  if (!in || max != (like.bits == 1 ? 1u : 255u)) return false;
  *r = Raster(w, h, like.bits, like.samples);
  std::size_t start = static_cast<std::size_t>(in.tellg());
  if (bytes.size() - start != r->bytes.size()) return false;
  r->bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
  return true;
}

}  // namespace

bool have_imagemagick() {
  return run_tool({convert_program(), "-version"}) == 0;
}

bool imagemagick(const Raster& in, const std::string& operation, Raster* out) {
  if ((in.bits != 1 || in.samples != 1) && (in.bits != 8 || (in.samples != 1 && in.samples != 3)))
    return false;
  temp_dir dir;
  // convert picks the output format from the extension, so the result comes back in the type that
  // was sent.
  const std::string ext = in.bits == 1 ? ".pbm" : in.samples == 3 ? ".ppm" : ".pgm";
  const std::string src = dir.file("in" + ext), dst = dir.file("out" + ext);
  if (!write_file_bytes(src, pnm_bytes(in))) return false;
  std::vector<std::string> args = {convert_program(), src};
  // Split at blanks, so "-rotate 90" becomes two arguments and no single argument can hold a
  // space.
  std::istringstream words(operation);
  for (std::string w; words >> w;) args.push_back(w);
  args.push_back(dst);
  if (run_tool(args) != 0) return false;
  std::optional<std::vector<uint8_t>> bytes = read_file_bytes(dst);
  return bytes && raster_of_pnm(*bytes, in, out);
}

}  // namespace zot::test
