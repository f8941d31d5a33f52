// The TIFF information the exported interface builds: a TIFF page plus the file's TIFF-FX global
// parameters, the check of the page against the profile they name, and the check of JBIG pages.
#pragma once

#include <cstdint>

#include "core/tiff/tiffinfo.h"
#include "qvextension/tifffx/tifffxglobalparameters.h"

namespace zot {

class ZOT_TIFFFXInfo : public ZOT_TIFFInfo {
 public:
  explicit ZOT_TIFFFXInfo(ZOT_Manager* manager) : ZOT_TIFFInfo(manager) {}
  ~ZOT_TIFFFXInfo() override;

  using ZOT_TIFFInfo::load;
  bool load(ZOT_InputStorage* storage, uint32_t offset, EndianType endian) override;
  bool validate() override;

  // Reads the GlobalParametersIFD the page names (tag 400) and checks the page against its profile.
  bool load_tifffx_attrs(ZOT_InputStorage* storage);
  // Profile checks: a mismatch is a warning and answers false.
  bool validate_s();
  bool validate_f();
  bool validate_j();
  bool validate_c();
  bool validate_l();
  bool validate_m();
  // A JBIG page must be bilevel and start with a readable JBIG header.
  bool validate_jbig();

  // The last load's global parameters; null when the file has none.
  const ZOT_TIFFFXGlobalParameters* global_parameters() const { return global_parameters_; }

 private:
  void release_global_parameters();
  // Fax profiles need a bilevel header; an error when they do not get one.
  bool validate_bwfax();
  // A profile check's result, with its warning when the page does not fit.
  bool checked(bool fits, const char* text);
  // Whether the global parameters allow coding method `bit` (true without global parameters).
  bool allows(uint32_t bit) const;
  // The JBIG header check of the page's first strip.
  bool load_jbig_header();

  ZOT_TIFFFXGlobalParametersInternal* global_parameters_ = nullptr;
};

}  // namespace zot
