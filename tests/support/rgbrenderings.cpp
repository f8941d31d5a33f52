// Pages rendered by Pillow and streams decoded by djpeg, read back from the PNM files they write.
#include "support/rgbrenderings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/file_bytes.h"
#include "support/files.h"
#include "support/tool.h"

namespace zot::test {

namespace {

// An 8-bit PGM or PPM file.
std::optional<Samples> read_pnm(const std::string& path) {
  const auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  unsigned width = 0, height = 0, maxval = 0;
  int header = 0;
  char kind = 0;
  // Only the first 64 bytes are turned into text, enough for these short headers, and the string
  // gives sscanf the terminating zero that file bytes lack.
  const std::string text(bytes->begin(),
                         bytes->begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(64, bytes->size())));
  // %n stores how many characters were consumed but does not count as a conversion, hence 4 and
  // not 5.
  if (std::sscanf(text.c_str(), "P%c %u %u %u%n", &kind, &width, &height, &maxval, &header) != 4 ||
      maxval != 255 || (kind != '5' && kind != '6')) {
    return std::nullopt;
  }
  Samples s;
  s.width = width;
  s.height = height;
  s.bits = 8;
  s.samples = kind == '6' ? 3 : 1;
  s.photometric = kind == '6' ? 2 : 1;
  // One whitespace byte separates the header from the pixels. For "P6\n2 1\n255\n" sscanf consumes
  // 10 characters, so the pixels start at offset 11.
  const size_t start = static_cast<size_t>(header) + 1;
  if (bytes->size() < start + size_t{width} * height * s.samples) return std::nullopt;
  s.bytes.assign(bytes->begin() + static_cast<std::ptrdiff_t>(start), bytes->end());
  return s;
}

}  // namespace

// Writes a small script into `dir`, runs it and reads the PPM it saves. Pillow's seek counts pages
// from 0. The file names are fixed, so calls that share a folder must not run at the same time.
std::optional<Samples> pillow_rgb(const std::string& dir, const std::string& path, uint32_t page) {
  const std::string script = dir + "/pillow-render.py", out = dir + "/pillow-render.ppm";
  {
    // The inner block closes the stream, which flushes the script to disk before Python is started
    // on it.
    std::ofstream f(script);
    f << "import sys\n"
         "from PIL import Image\n"
         "im = Image.open(sys.argv[1])\n"
         "im.seek(int(sys.argv[2]))\n"
         "im.convert('RGB').save(sys.argv[3], 'PPM')\n";
  }
  if (run_tool({python(), script, path, std::to_string(page), out}) != 0) return std::nullopt;
  return read_pnm(out);
}

std::optional<Samples> pillow_palette_rgb(const std::string& dir, const std::string& path) {
  const std::string out = dir + "/pillow-palette.ppm";
  // The colouring happens in the script, so the result comes back as plain RGB and needs no
  // palette here.
  if (run_tool({python(), ZOT_FIXTURE_SCRIPTS "/palette_page.py", path, out}) != 0) return std::nullopt;
  return read_pnm(out);
}

// Handles one stream at a time through the same two files in `dir` and appends each decoded part
// to `all`. One failing stream drops the whole result. An empty list gives an empty image, not
// none.
std::optional<Samples> djpeg_rgb(const std::string& dir, const std::vector<std::vector<uint8_t>>& streams,
                                 const std::vector<uint8_t>* tables) {
  Samples all;
  const std::string in = dir + "/djpeg-in.jpg", out = dir + "/djpeg-out.pnm";
  for (const std::vector<uint8_t>& stream : streams) {
    std::vector<uint8_t> whole = stream;
    // The markers SOI and EOI take 2 bytes each, so tables of 4 bytes or fewer carry no segments
    // and the stream is decoded as it is.
    if (tables != nullptr && tables->size() > 4 && stream.size() > 2) {
      // The tables' segments between their SOI and EOI go in after the stream's SOI.
      whole.assign(tables->begin(), tables->end() - 2);
      // The stream's own SOI is left out because the tables already supplied one. Tables of 600
      // bytes and a stream of 1000 give 598 + 998 = 1596 bytes, with the tables ahead of the scan
      // that needs them.
      whole.insert(whole.end(), stream.begin() + 2, stream.end());
    }
    if (!write_file_bytes(in, whole)) return std::nullopt;
    if (run_tool({"djpeg", "-nosmooth", "-dct", "int", "-outfile", out, in}) != 0) return std::nullopt;
    const auto part = read_pnm(out);
    // Parts can be stacked only when width and channel count agree. A height of 0 means nothing
    // has been added yet, so the first part sets both.
    if (!part || (all.height != 0 && (part->width != all.width || part->samples != all.samples)))
      return std::nullopt;
    all.width = part->width;
    all.samples = part->samples;
    all.bits = 8;
    all.photometric = part->samples == 3 ? 2 : 1;
    all.height += part->height;
    // Rows are stored top to bottom without padding, so appending the bytes puts this part
    // directly below the earlier ones.
    all.bytes.insert(all.bytes.end(), part->bytes.begin(), part->bytes.end());
  }
  return all;
}

// Lets a one-component result be compared byte for byte with an RGB rendering: the values 10, 20
// become 10, 10, 10, 20, 20, 20.
Samples gray_as_rgb(const Samples& in) {
  if (in.samples == 3) return in;
  Samples out = in;
  out.samples = 3;
  out.bytes.clear();
  for (const uint8_t v : in.bytes) out.bytes.insert(out.bytes.end(), 3, v);
  return out;
}

// Stops at the end of the shorter image, so a size mismatch does not show in the result, and two
// empty images give 0. Callers must compare the sizes themselves.
int max_difference(const Samples& a, const Samples& b) {
  int worst = 0;
  for (size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); ++i)
    worst = std::max(worst, std::abs(int{a.bytes[i]} - int{b.bytes[i]}));
  return worst;
}

}  // namespace zot::test
