// The first-error rule, the end of a request, and the status record's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/statuscode.h"
#include "framework/base/status.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;
// Checks how a manager boils the reports of one request down to a single status, and how that
// status stores its texts. Reports go in through error(), the kept one is read through status(),
// and finish() hands it out and clears the manager for the next request. The remaining tests cover
// trimming and copying of the texts, the ranges of the code table and the version check.
constexpr int32_t W_ATTR = 0x40200000;
constexpr int32_t W_DATA = 0x40400000;
// Error words have the top bit set, so they are negative as int32_t and need the cast.
constexpr int32_t E_IO = static_cast<int32_t>(0x80020000);
constexpr int32_t E_DATA = static_cast<int32_t>(0x80400000);

// A kept warning leaves held non-zero while finish still answers true; in these cases only a kept
// error makes it false.
struct ReportCase {
  const char* name;
  std::vector<int32_t> reports;
  int32_t held;           // what the handler keeps
  bool finish_result;     // what finish answers
};

TEST(FirstErrorHandler, KeepsTheFirstErrorAndLetsAnErrorReplaceAWarning) {
  const ReportCase cases[] = {
      {"nothing", {}, 0, true},
      {"code 0 only", {0}, 0, true},
      {"one warning", {W_ATTR}, W_ATTR, true},
      {"first warning kept against later warnings", {W_ATTR, W_DATA}, W_ATTR, true},
      {"error replaces warning", {W_ATTR, E_IO}, E_IO, false},
      {"first error stands", {E_IO, E_DATA}, E_IO, false},
      {"warning after error ignored", {E_IO, W_ATTR}, E_IO, false},
      {"code 0 after error ignored", {E_IO, 0}, E_IO, false},
      {"warning, warning, error, error, 0", {W_DATA, W_ATTR, E_DATA, E_IO, 0}, E_DATA, false},
      {"categoryless non-zero word is kept against everything", {0x00000001, E_IO}, 0x00000001, true},
  };
  // In the longest case W_DATA is kept, W_ATTR is ignored, E_DATA replaces the warning, and E_IO
  // and 0 change nothing. The word 1 is neither warning nor error, so not even E_IO replaces it.
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    CountingManager m;
    int line = 1;
    for (int32_t code : c.reports) m.error(code, "Reporter::method()", "a/b/file.cpp", line++);
    // Has to be read before finish(), which clears the handler.
    EXPECT_EQ(m.status().code().value(), c.held);
    ZOT_Status out(&m);
    EXPECT_EQ(m.finish(out), c.finish_result);
    EXPECT_EQ(out.code().value(), c.held);
    EXPECT_EQ(m.status().code().value(), 0) << "finish resets the handler";
  }
}

TEST(FirstErrorHandler, KeepsTheTextFileAndLineOfTheKeptReport) {
  CountingManager m;
  m.error(W_ATTR, "ZOT_TIFFInfo::validate() - no XResolution.", "/src/core/tiff/tiffinfo.cpp", 42);
  m.error(E_DATA, "ZOT_DecodeMMREngine::execute()", "C:\\src\\ccitt.cpp", 7);
  m.error(E_IO, "Later::error()", "x.cpp", 9);
  // Text, file and line change together: the error replaced all three of the warning's, and the
  // later error touched none.
  EXPECT_STREQ(m.status().function(), "ZOT_DecodeMMREngine::execute()");
  EXPECT_STREQ(m.status().file(), "ccitt.cpp");
  EXPECT_EQ(m.status().line(), 7);
  m.reset();
  EXPECT_EQ(m.status().code().value(), 0);
  EXPECT_STREQ(m.status().function(), "");
}

TEST(Status, KeepsOnlyTheLastPathComponentAndAtMost255Characters) {
  struct {
    // Both kinds of slash separate, and the last one of either kind decides. A path ending in a
    // slash, like a null path, leaves an empty name.
    const char* path;
    const char* kept;
  } paths[] = {
      {"a\\b\\c/d.cpp", "d.cpp"}, {"a/b/c\\d.cpp", "d.cpp"}, {"plain.cpp", "plain.cpp"}, {"dir/", ""}, {nullptr, ""},
  };
  CountingManager m;
  for (const auto& p : paths) {
    ZOT_Status s(&m, E_IO, "F::f()", p.path, 1);
    EXPECT_STREQ(s.file(), p.kept) << (p.path ? p.path : "null");
  }
  std::string long_text(300, 'x');
  ZOT_Status s(&m, E_IO, long_text.c_str(), "f.cpp", 1);
  EXPECT_EQ(std::string(s.function()), long_text.substr(0, 255));
  ZOT_Status copy(&m);
  copy = s;
  const ZOT_Status& same = copy;
  // Self-assignment must keep the text; clearing the target before copying would lose it.
  copy = same;
  EXPECT_EQ(std::string(copy.function()), long_text.substr(0, 255));
  EXPECT_EQ(copy.code().value(), E_IO);
}

TEST(StatusCode, NamedWordsAndClassification) {
  EXPECT_EQ(ZOT_StatusCode::error_no_memory.value(), static_cast<int32_t>(0x80010000));
  EXPECT_EQ(ZOT_StatusCode::warning_unsupported.value(), 0x41000000);
  EXPECT_EQ(ZOT_StatusCode::error_category_26.value(), static_cast<int32_t>(0x84000000));
  // The ranges depend on the table's order, warnings at 2 to 12 and errors at 13 to 24, so a word
  // inserted among them shifts these bounds.
  for (int i = 2; i < 13; ++i) EXPECT_TRUE(ZOT_StatusCode(ZOT_StatusCode::table[i]).is_warning());
  for (int i = 13; i < 25; ++i) EXPECT_TRUE(ZOT_StatusCode(ZOT_StatusCode::table[i]).is_error());
  EXPECT_TRUE(is_compatible_version(0x01070000));
  EXPECT_FALSE(is_compatible_version(0x01070001));
  EXPECT_FALSE(is_compatible_version(0x01060000));
}

}  // namespace
}  // namespace zot
