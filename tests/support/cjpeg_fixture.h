// Baseline JPEG fixtures made by cjpeg (libjpeg-turbo) from synthetic pictures: smooth waves, hard
// edges and random texture, in gray and colour, at several qualities, samplings and restart intervals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zot::test {

struct cjpeg_case {
  const char* name;
  int width, height, channels, noise;
  std::vector<std::string> options;
};

// The fixtures the kernel tests decode.
std::vector<cjpeg_case> cjpeg_cases();

// The stream cjpeg makes of the case's picture (files in `folder`); empty when cjpeg fails.
std::vector<uint8_t> make_cjpeg_stream(const cjpeg_case& c, const std::string& folder);

}  // namespace zot::test
