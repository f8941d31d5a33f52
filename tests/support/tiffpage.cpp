// Reading a page through the TIFF-FX reader and, when asked, into the BMP writer.
#include "support/tiffpage.h"

#include "core/bmp/writebmp.h"
#include "core/colorspace/colorspace.h"
#include "core/lut/lut.h"
#include "core/lut/lutdata.h"
#include "framework/io/fileinputstorage.h"
#include "framework/io/memoryoutputstorage.h"
#include "qvextension/tifffx/readtifffx.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "support/countingmanager.h"
#include "support/memorystorage.h"
#include "support/pipeline.h"

namespace zot::test {

namespace {

// What the BMP writer takes as it is; everything else goes through a conversion to sRGB first.
bool bmp_ready(const ZOT_Header& h) {
  // Colour types are compared by address, so this relies on the accessors returning the same
  // object for the same type.
  const ZOT_ColorType* c = h.color_type();
  const bool palette = !h.palette().empty();
  if (h.bits_per_sample() == 1) return c == ZOT_ColorType::gray() || c == ZOT_ColorType::gray_reverse();
  if (h.bits_per_sample() != 8) return false;
  if (c == ZOT_ColorType::s_rgb())
    return (h.samples_per_pixel() == 1 && palette) || (h.samples_per_pixel() == 3 && !palette);
  return c == ZOT_ColorType::gray() && h.samples_per_pixel() == 1 && !palette;
}

// 16-bit samples to their high bytes, as the BMP writer takes 8 bits only.
ZOT_Engine* to_8_bits(ZOT_Manager* m, ZOT_Engine* e) {
  // A null engine passes straight through, so a failed colour conversion can be handed in
  // unchecked.
  if (e == nullptr || e->header()->bits_per_sample() != 16) return e;
  const uint16_t channels = e->header()->samples_per_pixel();
  // One run of 65536 entries per channel, laid end to end, so 3 channels take 196608 bytes. The
  // modulo restarts the ramp for each run, and the shift keeps the high byte: 0x1234 maps to 0x12.
  std::vector<uint8_t> table(std::size_t{channels} * 65536);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>((i % 65536) >> 8);
  ZOT_LutData lut(m);
  lut.bits = 8;
  lut.channels = channels;
  lut.entries = 65536;
  if (!lut.value(table.data(), table.size())) return nullptr;
  return ZOT_Lut(m).engine(e, &lut, nullptr);
}

void note_status(PageRead& r, const ZOT_Manager& m) {
  r.status = m.status().code().value();
  // A std::string cannot be assigned a null pointer, so a status with no function gives an empty
  // name.
  r.where = m.status().function() != nullptr ? m.status().function() : "";
}

}  // namespace

// The page is read once for its raw lines and, if asked, again for the BMP. Each read has its own
// manager, so peak_bytes and the first status cover the raw read alone. The steps fill r as they
// go, so a failure leaves the later fields at their defaults.
PageRead read_tiff_page(const std::string& path, uint32_t page, bool bmp) {
  PageRead r;
  {
    CountingManager m;
    ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, path.c_str());
    if (file == nullptr) {
      note_status(r, m);
      return r;
    }
    ZOT_TIFFFXInfo info(&m);
    r.loaded = info.load(file, page);
    ZOT_Engine* e = r.loaded ? ZOT_ReadTIFFFX(&m).engine(file, &info) : nullptr;
    r.built = e != nullptr;
    if (e != nullptr) {
      const ZOT_Header* h = e->header();
      r.width = h->width();
      r.height = h->height();
      r.bits = h->bits_per_sample();
      r.samples = h->samples_per_pixel();
      r.colour = h->color_type()->name();
      const auto& p = h->palette();
      if (!p.empty() && p.bits() == 8) r.palette.assign(p.data(), p.data() + p.byte_size());
      // The last engine ends as soon as it has delivered its last line: its header is read first.
      const uint64_t size = h->line_bytes() * h->height();
      // The total must also match line size times height, so a read that ends quietly with too few
      // lines does not count as pulled.
      r.pulled = pull(e, &r.raw) && r.raw.size() == size;
    }
    // Taken before the file is released and the manager finished, so that it reflects the read
    // itself.
    note_status(r, m);
    file->release();
    m.finish();
    r.peak_bytes = static_cast<uint64_t>(m.memory().peak_bytes());
  }
  // Without a complete raw read there is no point in trying the BMP.
  if (!bmp || !r.pulled) return r;
  CountingManager m;
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, path.c_str());
  ZOT_TIFFFXInfo info(&m);
  // The first chain has been run to its end, so the file is opened and the page information loaded
  // anew.
  ZOT_Engine* e = file != nullptr && info.load(file, page) ? ZOT_ReadTIFFFX(&m).engine(file, &info) : nullptr;
  if (e != nullptr && !bmp_ready(*e->header())) {
    r.converted = true;
    // The conversion to sRGB comes first and sees the full 16-bit samples; the cut to 8 bits
    // follows.
    e = to_8_bits(&m, ZOT_ColorSpace(&m).engine(e, ZOT_ColorType::s_rgb()));
  }
  MemoryOutput out(&m);
  ZOT_WriteBMPOption option(0, 300, 300, 0, 40, true);
  ZOT_Engine* writer = e != nullptr ? ZOT_WriteBMP(&m).engine(e, out.get(), &option) : nullptr;
  if (writer != nullptr) {
    // The writer drives the whole chain: each execute() call advances it until it returns false.
    while (writer->execute()) {
    }
    if (m.ok()) r.bmp = out.bytes();
  }
  // The status is replaced only on failure, so a warning noted by the raw read survives a BMP pass
  // that goes well.
  if (!m.ok()) note_status(r, m);
  if (file != nullptr) file->release();
  m.finish();
  return r;
}

}  // namespace zot::test
