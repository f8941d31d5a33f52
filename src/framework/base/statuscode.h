// The library's 32-bit status words: bit 31 error, bit 30 warning, one category bit among bits 16-26.
#pragma once

#include <cstdint>

namespace zot {

// Wraps a signed 32-bit word so that its severity can be read from the sign and one bit.
// Conversion is implicit in both directions, so codes travel and compare as plain integers. The
// named constants take their words from a single table by position, which also lets code walk
// through all named words. Table order and the indexes used in the constants' definitions
// therefore have to change together.
class ZOT_StatusCode {
 public:
  // A default-constructed code is 0, which reads as success.
  constexpr ZOT_StatusCode(int32_t value = 0) : value_(value) {}
  constexpr operator int32_t() const { return value_; }
  constexpr int32_t value() const { return value_; }
  // Bit 31 is the sign bit, so any word that has it set, such as 0x80020000, is negative.
  constexpr bool is_error() const { return value_ < 0; }
  // The error test comes first: a word with both bits 31 and 30 set counts as an error and not
  // also as a warning.
  constexpr bool is_warning() const { return !is_error() && (value_ & 0x40000000) != 0; }
  // Only the zero word is success. A positive word without bit 30, such as 1, is neither error,
  // warning nor success, so "not an error" and "success" are different tests.
  constexpr bool is_success() const { return value_ == 0; }

  // Declared without values because the class is still incomplete here; the definitions below the
  // class supply them.
  static const ZOT_StatusCode success;
  static const ZOT_StatusCode warning;
  static const ZOT_StatusCode warning_no_memory;
  static const ZOT_StatusCode warning_io;
  static const ZOT_StatusCode warning_version;
  static const ZOT_StatusCode warning_state;
  static const ZOT_StatusCode warning_unknown_format;
  static const ZOT_StatusCode warning_invalid_attribute;
  static const ZOT_StatusCode warning_corrupt_data;
  static const ZOT_StatusCode warning_invalid_argument;
  static const ZOT_StatusCode warning_unsupported;
  static const ZOT_StatusCode warning_category_25;
  static const ZOT_StatusCode warning_category_26;
  static const ZOT_StatusCode error;
  static const ZOT_StatusCode error_no_memory;
  static const ZOT_StatusCode error_io;
  static const ZOT_StatusCode error_version;
  static const ZOT_StatusCode error_state;
  static const ZOT_StatusCode error_unknown_format;
  static const ZOT_StatusCode error_invalid_attribute;
  static const ZOT_StatusCode error_corrupt_data;
  static const ZOT_StatusCode error_invalid_argument;
  static const ZOT_StatusCode error_unsupported;
  static const ZOT_StatusCode error_category_25;
  static const ZOT_StatusCode error_category_26;

  // The 25 named words in order: success, plain warning, the eleven warnings by category bit, plain
  // error, the eleven errors by category bit.
  static const int32_t table[25];

 private:
  int32_t value_;
};

// An error stands twelve entries after the warning of the same category: warning_io at 3 is
// 0x40020000 and error_io at 15 is 0x80020000. Category bit n is at n - 14 for warnings and n - 2
// for errors. The casts are needed because literals from 0x80000000 up do not fit int32_t, and
// braces refuse a narrowing conversion.
inline constexpr int32_t ZOT_StatusCode::table[25] = {
    0x00000000,                                                              // success
    0x40000000,                                                              // warning
    0x40010000, 0x40020000, 0x40040000, 0x40080000, 0x40100000, 0x40200000,  // warnings
    0x40400000, 0x40800000, 0x41000000, 0x42000000, 0x44000000,              //
    static_cast<int32_t>(0x80000000),                                        // error
    static_cast<int32_t>(0x80010000), static_cast<int32_t>(0x80020000),      // errors
    static_cast<int32_t>(0x80040000), static_cast<int32_t>(0x80080000),      //
    static_cast<int32_t>(0x80100000), static_cast<int32_t>(0x80200000),      //
    static_cast<int32_t>(0x80400000), static_cast<int32_t>(0x80800000),      //
    static_cast<int32_t>(0x81000000), static_cast<int32_t>(0x82000000),      //
    static_cast<int32_t>(0x84000000)};

// The table has to be defined above these lines, because a constexpr initialiser can read only
// values that are already constant. Being inline, the definitions may appear in every source that
// includes the header.
inline constexpr ZOT_StatusCode ZOT_StatusCode::success{table[0]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning{table[1]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning_no_memory{table[2]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning_io{table[3]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning_version{table[4]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning_state{table[5]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning_unknown_format{table[6]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning_invalid_attribute{table[7]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning_corrupt_data{table[8]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning_invalid_argument{table[9]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning_unsupported{table[10]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning_category_25{table[11]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::warning_category_26{table[12]};
// Errors start at index 13; a new warning category would shift this and every index after it.
inline constexpr ZOT_StatusCode ZOT_StatusCode::error{table[13]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::error_no_memory{table[14]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::error_io{table[15]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::error_version{table[16]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::error_state{table[17]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::error_unknown_format{table[18]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::error_invalid_attribute{table[19]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::error_corrupt_data{table[20]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::error_invalid_argument{table[21]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::error_unsupported{table[22]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::error_category_25{table[23]};
inline constexpr ZOT_StatusCode ZOT_StatusCode::error_category_26{table[24]};

// The interface version every concrete engine was built for.
inline constexpr uint32_t ZOT_INTERFACE_VERSION = 0x01070000;

// True exactly for the version this library implements.
constexpr bool is_compatible_version(uint32_t version) { return version == ZOT_INTERFACE_VERSION; }

}  // namespace zot
