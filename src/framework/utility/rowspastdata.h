// The bound on the rows a decoder fills once its data has run out, so that a page costs what its data
// holds rather than what its directory declares.
#pragma once

#include <cstdint>

namespace zot {

// Rows that may be filled whatever the data gave, and more only while they stay within the ratio times
// the rows the data gave: a truncated scan or fax is still shown as far as it goes, while a page that
// declares far more rows than its data holds is damaged data.
inline constexpr uint64_t ZOT_FILLED_ROWS_FLOOR = 65536;
inline constexpr uint64_t ZOT_FILLED_ROWS_RATIO = 16;

constexpr bool too_many_missing_rows(uint64_t rows_from_data, uint64_t rows_missing) {
  return rows_missing > ZOT_FILLED_ROWS_FLOOR && rows_missing > ZOT_FILLED_ROWS_RATIO * rows_from_data;
}

// A decoder's account of the rows its data gave and the rows it fills, over all its strips.
class ZOT_RowsPastData {
 public:
  void row_from_data() { ++from_data_; }
  void next_strip() { strip_ran_out_ = false; }
  // A row without data, `rows_left` rows (this one included) before its strip ends, all of them
  // without data: whether the decoder may fill them. The rest of a strip is counted once.
  bool may_fill_strip(uint64_t rows_left) {
    if (strip_ran_out_) return true;
    strip_ran_out_ = true;
    return may_fill(rows_left);
  }
  // A damaged row in a strip that still has data: whether the decoder may keep it.
  bool may_fill_row() { return strip_ran_out_ || may_fill(1); }

 private:
  bool may_fill(uint64_t rows) {
    filled_ += rows;
    return !too_many_missing_rows(from_data_, filled_);
  }

  uint64_t from_data_ = 0;
  uint64_t filled_ = 0;
  bool strip_ran_out_ = false;
};

}  // namespace zot
