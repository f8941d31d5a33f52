// djpeg's images of streams and the routes' images of their whole-stream pages, each made once.
#include "oldjpegoracles.h"

#include "support/file_bytes.h"
#include "support/rgbrenderings.h"

namespace zot::test {

const std::optional<Samples>& OldJPEGOracles::djpeg(const byte_vector& stream) {
  if (auto found = djpeg_.find(stream); found != djpeg_.end()) return found->second;
  auto image = djpeg_rgb(dir_, {stream});
  if (image) image = gray_as_rgb(*image);
  return djpeg_[stream] = image;
}

const std::vector<PageImage>& OldJPEGOracles::whole(const byte_vector& stream) {
  if (auto found = whole_.find(stream); found != whole_.end()) return found->second;
  const std::string path = dir_ + "/whole.tif";
  const byte_vector page = old_style_jpeg_tiff(stream, old_jpeg_form::whole_stream);
  return whole_[stream] =
             write_file_bytes(path, page) ? shown_on_every_route(path) : std::vector<PageImage>{};
}

}  // namespace zot::test
