// The check of a TIFF-FX page compressed with JBIG (Compression 9): its first strip must start with a
// readable JBIG header that describes the page.
#pragma once

#include <cstdint>

namespace zot {

class ZOT_Manager;
class ZOT_InputStorage;

// Reads the JBIG header (and walks the stripes for a NEWLEN) at `strip_offset` of the page's file, no
// further than the strip's `strip_length` bytes as reading takes them (tiff_strip_range: a strip of no
// stated length ends before what the page's directory tells the file holds after it), so that what follows
// a stream cut short or holding nothing (a directory, its values, another strip) is never read as its
// rest; bit-reversed when the page has FillOrder 2. Leaves the file's position where it was. Errors
// (false): the file cannot be read, the header's fields are not valid (the JBIG information reports
// why), or it does not describe the page: more than one plane, or a width other than `image_width`.
// A stream that is not whole (the file ends before its header, inside it or inside its stripes, or
// the stripes hold a marker none may hold) is damaged data, not a page of another kind: a warning, and
// the page's reading answers for it where the strip is decoded. A whole stream whose height (after a
// NEWLEN) differs from `image_length` is a warning: such a page is read with its missing rows white or
// its surplus lines dropped.
bool validate_jbig_strip(ZOT_Manager* manager, ZOT_InputStorage* file, uint64_t strip_offset,
                         uint64_t strip_length, bool fill_order_2, uint32_t image_width,
                         uint32_t image_length);

}  // namespace zot
