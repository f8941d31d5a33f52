// The run-length line writer spreads a line over units of whole pairs when one unit is too small.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/operation/appendengine.h"
#include "core/operation/runlinereader.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/runlength.h"

namespace zot {
namespace {

using test::CountingManager;
using test::Runs;

// Writes its lines of runs with units of `unit` bytes.
class LineWriterEngine final : public ZOT_BufferOutputEngine {
 public:
  using ZOT_BufferOutputEngine::ZOT_BufferOutputEngine;
  // `lines` is kept by address and must outlive the engine. The unit size is set after the base
  // class has accepted the buffer, because dst_ is used for it.
  bool initiate(const ZOT_Header* header, ZOT_DstBuffer* dst, const std::vector<std::vector<uint32_t>>* lines,
                uint32_t unit) {
    lines_ = lines;
    return ZOT_BufferOutputEngine::initiate(header, dst) && dst_->block_bytes(unit);
  }
  bool execute() override {
    // False after the last line ends the output. An empty line is still written, as its closing
    // pair alone.
    if (next_ >= lines_->size()) return false;
    const std::vector<uint32_t>& v = (*lines_)[next_++];
    // The count is of values, not runs: ten for the first test line's five runs.
    return write_run_line(dst_, v.data(), static_cast<uint32_t>(v.size()));
  }

 private:
  const std::vector<std::vector<uint32_t>>* lines_ = nullptr;
  std::size_t next_ = 0;
};

TEST(RunLineWriter, SpreadsALineOverUnitsOfWholePairs) {
  const std::vector<std::vector<uint32_t>> lines = {{1, 2, 4, 5, 7, 8, 10, 11, 13, 14}, {}, {0, 20}};
  const std::vector<Runs> want = {{{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}}, {}, {{0, 20}}};
  // A pair takes 8 bytes, so a unit of 20 holds two pairs and leaves 4 bytes unused. The first
  // line needs five runs and a closing pair, 48 bytes: it is split in the smaller units, fills the
  // unit of 48 exactly and fits in 4096 with room to spare.
  for (uint32_t unit : {8u, 16u, 20u, 24u, 48u, 4096u}) {
    CountingManager m;
    {
      ZOT_Header h(&m);
      test::describe(h, 30, 3, 1, 1, ZOT_ColorType::gray());
      h.encode_type(ZOT_EncodeType::qv_rle());
      ZOT_DstBufferProxy* proxy = m.create_dst_buffer_proxy();
      ZOT_EngineCreator creator(&m);
      ZOT_Engine* e =
          creator.connect_engine(create<LineWriterEngine>(&m, &h, proxy, &lines, unit), nullptr, proxy);
      ASSERT_NE(e, nullptr);
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(test::pull(e, &bytes, 8));
      std::vector<Runs> got;
      ASSERT_TRUE(test::parse_runs(bytes, &got)) << unit;
      EXPECT_EQ(got, want) << unit;
      m.finish();
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

}  // namespace
}  // namespace zot
