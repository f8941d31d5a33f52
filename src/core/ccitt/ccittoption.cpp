// Creator options turned into the CCITT library's options.
#include "core/ccitt/ccittoption.h"

namespace zot {
namespace {

// Fills the switches that the library's option types share in one template; the overloads then add
// what is particular to their scheme, the EOL flag for MH and K for MR.
template <class Library>
Library common_fields(const ZOT_CCITTOption& option) {
  Library lib;
  // For MMR this carries the EOFB setting, as eofb() and rtc() read the same field.
  lib.end_code = option.rtc() ? 1 : 0;
  lib.uncompressed = option.uncompressed() ? 1 : 0;
  lib.byte_aligned = option.byte_aligned() ? 1 : 0;
  return lib;
}

}  // namespace

QVMHOption library_option(const ZOT_CCITTMHOption& option) {
  QVMHOption lib = common_fields<QVMHOption>(option);
  lib.eol = option.eol() ? 1 : 0;
  return lib;
}

QVMROption library_option(const ZOT_CCITTMROption& option) {
  QVMROption lib = common_fields<QVMROption>(option);
  lib.k = option.k();
  return lib;
}

QVMMROption library_option(const ZOT_CCITTMMROption& option) {
  return common_fields<QVMMROption>(option);
}

}  // namespace zot
