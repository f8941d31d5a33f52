// JBIG streams made and read by jbigkit's tools, for tests that need real T.82 / T.85 data and an
// independent decoder.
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
// jbgtopbm's reading of plane `plane` of a stream, through files in `dir`; none when jbgtopbm refuses the
// stream (it reports a stream that ends early, in its header or in its data, as an error).
std::optional<bilevel_image> decode_with_jbgtopbm(const std::string& dir, const std::vector<uint8_t>& stream,
                                                  uint32_t plane = 0);

}  // namespace zot::test
