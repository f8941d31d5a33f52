// What old-style JPEG page tables hold their pages to, each made once per stream: djpeg's image of a
// stream, and the routes' images of a page of one whole interchange stream (the scaled routes' twin).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shownroutes.h"
#include "support/jpeg_fixtures.h"

namespace zot::test {

// A picture the old-style JPEG tables code with cjpeg.
struct PictureSpec {
  const char* name;
  int width, height, components;
  const char* sampling;  // cjpeg's -sample for three components
  uint64_t seed;
};

class OldJPEGOracles {
 public:
  // Files go into `dir`, which outlives this object.
  explicit OldJPEGOracles(std::string dir) : dir_(std::move(dir)) {}

  // djpeg's 8-bit RGB image of the stream (gray repeated in three channels).
  const std::optional<Samples>& djpeg(const byte_vector& stream);
  // The stream as a page of one whole interchange stream, shown on every route.
  const std::vector<PageImage>& whole(const byte_vector& stream);

 private:
  std::string dir_;
  std::map<byte_vector, std::optional<Samples>> djpeg_;
  std::map<byte_vector, std::vector<PageImage>> whole_;
};

}  // namespace zot::test
