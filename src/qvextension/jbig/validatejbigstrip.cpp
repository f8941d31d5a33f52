// The JBIG page check for the TIFF-FX information.
#include "qvextension/jbig/validatejbigstrip.h"

#include <algorithm>

#include "framework/io/bitreverseinput.h"
#include "framework/io/inputstoragebound.h"
#include "framework/manager/manager.h"
#include "qvextension/jbig/jbiginfo.h"

namespace zot {

namespace {

// Whether the stream at the storage's position describes a page of `image_width` x `image_length`; false
// after a report. A stream cut short passes with a warning (its decoder reports the damage), and so does
// a whole one of another height.
bool describes_page(ZOT_Manager* manager, ZOT_InputStorage* input, uint32_t image_width,
                    uint32_t image_length) {
  using Extent = ZOT_JBIGInfo::Extent;
  ZOT_JBIGInfo info(manager);
  Extent extent = Extent::whole;
  if (!info.survey(input, &extent)) return false;
  if (extent != Extent::cut_in_header && (info.p() != 1 || info.width() != image_width)) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_attribute,
               "ZOT_TIFFFXInfo::validate_jbig() - the JBIG image does not fit the page.");
    return false;
  }
  if (extent != Extent::whole) {
    ZOT_REPORT(manager, ZOT_StatusCode::warning_corrupt_data,
               "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged.");
  } else if (info.height() != image_length) {
    ZOT_REPORT(manager, ZOT_StatusCode::warning_invalid_attribute,
               "ZOT_TIFFFXInfo::validate_jbig() - the JBIG image and the page differ in height.");
  }
  return true;
}

// Whether the strip's stream describes the page, read from the storage's position no further than the
// strip's `length` bytes, bit-reversed for FillOrder 2; false after a report.
bool strip_describes_page(ZOT_Manager* manager, ZOT_InputStorage* file, uint64_t length, bool fill_order_2,
                          uint32_t image_width, uint32_t image_length) {
  const int64_t rest = std::max<int64_t>(file->size() - file->position(), 0);
  const int64_t bound = length < static_cast<uint64_t>(rest) ? static_cast<int64_t>(length) : rest;
  ZOT_InputStorageBound* strip = ZOT_InputStorageBound::create(manager, file, bound);
  if (strip == nullptr) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_io,
               "ZOT_TIFFFXInfo::validate_jbig() - couldn't bound the strip's bytes.");
    return false;
  }
  ZOT_InputStorage* stream = strip;
  if (fill_order_2) {
    stream = ZOT_BitReverseInput::create(manager, strip);
    // The reversing storage holds the window now.
    strip->release();
    if (stream == nullptr) {
      ZOT_REPORT(manager, ZOT_StatusCode::error_io,
                 "ZOT_TIFFFXInfo::validate_jbig() - couldn't create BitReverseInputStorage.");
      return false;
    }
  }
  const bool ok = describes_page(manager, stream, image_width, image_length);
  stream->release();
  return ok;
}

}  // namespace

bool validate_jbig_strip(ZOT_Manager* manager, ZOT_InputStorage* file, uint64_t strip_offset,
                         uint64_t strip_length, bool fill_order_2, uint32_t image_width,
                         uint32_t image_length) {
  if (file == nullptr) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_argument, "ZOT_TIFFFXInfo::validate_jbig()");
    return false;
  }
  const int64_t position = file->position();
  if (strip_offset > INT64_MAX || !file->seek(static_cast<int64_t>(strip_offset))) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_io,
               "ZOT_TIFFFXInfo::validate_jbig() - couldn't move to strip_offsets position.");
    file->seek(position);
    return false;
  }
  bool ok = true;
  if (file->position() != static_cast<int64_t>(strip_offset)) {
    // The storage stops at the end of the file: the strip is not in it, which its reading reports.
    ZOT_REPORT(manager, ZOT_StatusCode::warning_corrupt_data,
               "ZOT_TIFFFXInfo::validate_jbig() - the strip starts past the end of the file.");
  } else {
    ok = strip_describes_page(manager, file, strip_length, fill_order_2, image_width, image_length);
  }
  if (!file->seek(position)) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_io,
               "ZOT_TIFFFXInfo::validate_jbig() - couldn't move back to original position.");
    return false;
  }
  return ok;
}

}  // namespace zot
