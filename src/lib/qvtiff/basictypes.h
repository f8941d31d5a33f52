// Root class and status codes of the in-house TIFF structure library, which knows nothing of the
// library's manager and answers every operation with a small status code of its own.
#pragma once

#include <cstdint>

namespace zot {

class QVTIFF_BasicTypes {
 public:
  virtual ~QVTIFF_BasicTypes() = default;
};

class QVTIFF_Status {
 public:
  // Codes above 0 are success; 0 and below are failures.
  enum Code : int32_t {
    success = 1,
    io_failure = -1,         // a read, write or seek did not complete
    no_memory = -2,          // allocation failed
    not_available = -10,     // storage not open, index outside the values, no further IFD
    out_of_range = -20,      // a negative size or offset, or data beyond the end of the storage
    not_written = -30,       // a patch before the directory was loaded or saved
    bad_entry = -50,         // unknown field type or a repeated tag number
    bad_byte_order = -51,    // neither "II" nor "MM"
    too_many_entries = -52,  // more entries in one IFD than the library takes
    too_large = -100,        // a value block too large for 32 bits or for the directory's budget
  };

  QVTIFF_Status() = default;
  QVTIFF_Status(int32_t value) : code(value) {}
  virtual ~QVTIFF_Status() = default;

  bool succeeded() const { return code > 0; }

  int32_t code = success;
};

}  // namespace zot
