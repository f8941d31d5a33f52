// The TIFF-FX global parameters of a file (its GlobalParametersIFD): the coding methods it allows,
// the fax profile it claims, its profile type and its JBIG options.
#pragma once

#include <cstdint>

#include "framework/base/root.h"

namespace zot {

class ZOT_InputStorage;

class ZOT_TIFFFXGlobalParameters {
 public:
  virtual uint32_t coding_methods() const = 0;
  virtual uint32_t fax_profile() const = 0;
  virtual uint32_t profile_type() const = 0;
  virtual uint32_t t82_options() const = 0;
  virtual ~ZOT_TIFFFXGlobalParameters() = default;
};

class ZOT_TIFFFXGlobalParametersInternal final : public ZOT_Utility, public ZOT_TIFFFXGlobalParameters {
 public:
  explicit ZOT_TIFFFXGlobalParametersInternal(ZOT_Manager* manager) : ZOT_Utility(manager) {}

  // Reads the GlobalParametersIFD at the storage position; absent tags keep their defaults.
  bool load(ZOT_InputStorage* storage, bool little_endian);

  uint32_t coding_methods() const override { return coding_methods_; }
  uint32_t fax_profile() const override { return fax_profile_; }
  uint32_t profile_type() const override { return profile_type_; }
  uint32_t t82_options() const override { return t82_options_; }

 private:
  // Every coding method allowed; no profile.
  uint32_t coding_methods_ = 0xFFFFFFFF;
  uint32_t fax_profile_ = 0xFFFFFFFF;
  uint32_t profile_type_ = 0;
  uint32_t t82_options_ = 0;
};

}  // namespace zot
