// The description of a one-dimensional look-up table: entry width and type, one table per channel or
// one for all, and the table bytes themselves (owned, in manager memory).
#pragma once

#include <cstdint>

#include "framework/base/root.h"
#include "framework/base/types.h"

namespace zot {

class ZOT_LutData : public ZOT_Utility {
 public:
  explicit ZOT_LutData(ZOT_Manager* manager) : ZOT_Utility(manager) {}
  ZOT_LutData(const ZOT_LutData&) = delete;
  ZOT_LutData& operator=(const ZOT_LutData&) = delete;
  ~ZOT_LutData() override;

  // Replaces the table by a copy of `size` bytes; size must be channels x bits x entries / 8 (a null
  // table goes with size 0 and empties the record). False after a report, record unchanged.
  bool value(const uint8_t* table, uint64_t size);
  // True for the all-zero record; otherwise for 8/16/32/64-bit entries the data type accepts, at least
  // one channel, 1..65536 entries and a table.
  bool is_valid() const;

  const uint8_t* table() const { return table_; }
  // Bytes held, as given to value(); an engine compares it with the fields, which a caller may have
  // changed after value().
  uint64_t table_bytes() const { return table_bytes_; }
  // channels x bits x entries / 8, computed without wrapping.
  uint64_t expected_bytes() const { return uint64_t{channels} * bits * entries / 8; }

  uint16_t bits = 0;
  uint16_t channels = 0;
  uint32_t entries = 0;
  const ZOT_DataType* data_type = ZOT_DataType::u_integer;

 private:
  uint8_t* table_ = nullptr;
  uint64_t table_bytes_ = 0;
};

}  // namespace zot
