// jbigkit's encoders run on a PBM written to a file, and its decoder on a stream written to one.
#include "support/jbigkit.h"

#include "support/file_bytes.h"
#include "support/tool.h"

namespace zot::test {

// Hands images and streams to jbigkit's command-line tools through files and reads the results
// back. The file names are fixed, so calls of one function that share a directory overwrite each
// other's files and must not run at the same time.
std::optional<std::vector<uint8_t>> encode_pbm(const std::string& dir, const std::string& encoder,
                                               const std::vector<std::string>& args,
                                               const bilevel_image& image) {
  const std::string in = dir + "/in.pbm", out = dir + "/out.jbg";
  if (!write_pbm(in, image)) return std::nullopt;
  std::vector<std::string> command{encoder};
  command.insert(command.end(), args.begin(), args.end());
  // The file names go last, after the options, as the tools expect.
  command.insert(command.end(), {in, out});
  if (run_tool(command) != 0) return std::nullopt;
  return read_file_bytes(out);
}

std::optional<bilevel_image> decode_with_jbgtopbm(const std::string& dir, const std::vector<uint8_t>& stream,
                                                  uint32_t plane) {
  // These names differ from those of encode_pbm, so decoding in the same directory leaves its
  // in.pbm and out.jbg alone.
  const std::string in = dir + "/oracle.jbg", out = dir + "/oracle.pbm";
  if (!write_file_bytes(in, stream)) return std::nullopt;
  if (run_tool({"jbgtopbm", "-p", std::to_string(plane), in, out}) != 0) return std::nullopt;
  return read_pbm(out);
}

}  // namespace zot::test
