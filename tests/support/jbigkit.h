// JBIG streams made by jbigkit's encoders, for tests that need real T.82 / T.85 data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/pnm.h"

namespace zot::test {

// The stream `encoder` ("pbmtojbg" or "pbmtojbg85") makes of `image` with `args`, through files in
// `dir`; none when the tool fails.
std::optional<std::vector<uint8_t>> encode_pbm(const std::string& dir, const std::string& encoder,
                                               const std::vector<std::string>& args,
                                               const bilevel_image& image);

}  // namespace zot::test
