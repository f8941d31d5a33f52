// Reading and saving one page through a counting storage and a counting manager.
#include "support/counted_page.h"

#include "core/tiff/readtiffcode.h"
#include "core/tiff/tiffpagecheck.h"
#include "core/tiff/writetiffcode.h"
#include "core/tiff/writetiffoption.h"
#include "core/tiff/writetiffstorage.h"
#include "framework/base/create.h"
#include "framework/io/fileinputstorage.h"
#include "qvextension/tifffx/readtifffx.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"

namespace zot::test {

namespace {

// The file at `path` behind a counter; null when it cannot be opened.
CountingInput* counted_file(ZOT_Manager* m, const std::string& path) {
  // Reads or saves one TIFF page while counting the source's bytes and calls and the manager's
  // peak memory. Both functions wrap the file in a CountingInput, load its ZOT_TIFFFXInfo and run
  // an engine made from the two. Saving also compares the written file with the source. The
  // counters must be copied out before the source is released.
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(m, path.c_str());
  CountingInput* counter = file != nullptr ? create<CountingInput>(m, file) : nullptr;
  // The counter holds the file now.
  if (file != nullptr) file->release();
  return counter;
}

// An Orientation turned clockwise by `turn` quarter turns (of the eight, those of one cycle).
uint32_t turned(uint32_t orientation, uint32_t turn) {
  // One turn takes 1 to 6 and 2 to 7; the second row holds the mirrored orientations, which never
  // turn into unmirrored ones.
  static constexpr uint32_t cycles[2][4] = {{1, 6, 3, 8}, {2, 7, 4, 5}};
  for (const auto& cycle : cycles) {
    for (uint32_t k = 0; k < 4; ++k)
      if (cycle[k] == orientation) return cycle[(k + turn) % 4];
  }
  // A value outside 1 to 8 is in neither cycle and stays as it is.
  return orientation;
}

}  // namespace

CountedRead read_counted_page(const std::string& path) {
  CountedRead r;
  CountingManager m;
  CountingInput* file = counted_file(&m, path);
  if (file == nullptr) return r;
  {
    ZOT_TIFFFXInfo info(&m);
    ZOT_Engine* e = info.load(file, 0u) ? ZOT_ReadTIFFFX(&m).engine(file, &info) : nullptr;
    r.ok = e != nullptr && pull(e, &r.lines) && m.ok();
  }
  // The info is gone by now, but the counter is still held, so its totals can be read.
  r.bytes_read = file->bytes;
  r.calls = file->calls;
  file->release();
  r.peak = m.memory().peak_bytes();
  return r;
}

PageSave save_counted_page(const std::string& path, const std::string& out, uint32_t turn) {
  PageSave s;
  CountingManager m;
  CountingInput* source = counted_file(&m, path);
  ZOT_WriteTIFFStorage* tiff =
      source != nullptr ? ZOT_WriteTIFFStorage::create_on_file(&m, out.c_str()) : nullptr;
  bool ok = tiff != nullptr;
  uint32_t orientation = 0;
  if (ok) {
    ZOT_TIFFFXInfo info(&m);
    ZOT_StoredStrips* strips = info.load(source, 0u) ? ZOT_StoredStrips::create(&m, source, &info) : nullptr;
    ZOT_WriteTIFFCodeOption option(&m, info);
    option.orientation =
        static_cast<ZOT_TIFFAttributes::Orientation>(turned(static_cast<uint32_t>(option.orientation), turn));
    orientation = static_cast<uint32_t>(option.orientation);
    ZOT_Engine* writer = strips != nullptr ? ZOT_WriteTIFFCode(&m).engine(strips, tiff, &option) : nullptr;
    // The writer holds the strips now.
    if (strips != nullptr) strips->release();
    ok = writer != nullptr;
    // execute() returning false ends the loop on success and on failure alike; m.ok() below tells
    // them apart.
    while (ok && writer->execute()) {
    }
    if (writer != nullptr) writer->release();
    ok = ok && m.ok();
  }
  // release() stands first so that it runs even when `ok` is already false. Its result counts as
  // part of the save, and the file is opened again only afterwards.
  if (tiff != nullptr) ok = tiff->release() && ok;
  ZOT_FileInputStorage* copy = ok ? ZOT_FileInputStorage::create(&m, out.c_str()) : nullptr;
  if (copy != nullptr) {
    // Writing has moved the source, so it is rewound before the comparison.
    ok = source->to_begin() && ZOT_TIFFPageCheck(&m).same_page(source, copy, 0, orientation);
    copy->release();
  }
  s.ok = ok && copy != nullptr && m.ok();
  if (source != nullptr) {
    // Taken after the comparison, so the totals include what the check read from the source.
    s.bytes_read = source->bytes;
    s.calls = source->calls;
    source->release();
  }
  s.peak = m.memory().peak_bytes();
  return s;
}

}  // namespace zot::test
