// The look-up engine for input samples In (8 or 16 bits, unsigned or signed) and table entries Out:
// every sample is replaced by the entry of its channel's table at the sample's value.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/lut/lutdata.h"
#include "core/operation/power.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/engine/processengine.h"
#include "framework/manager/manager.h"

namespace zot {

template <class In, class Out>
class ZOT_Lut8xNbitsEngine : public ZOT_ProcessLineToLineWSEngine {
 public:
  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;

  bool on_end() override {
    if (table_ != nullptr) manager()->deallocate(table_);
    if (channel_tables_ != nullptr) manager()->deallocate(channel_tables_);
    table_ = nullptr;
    channel_tables_ = nullptr;
    return ZOT_ProcessEngine::on_end();
  }

  bool process_line(const uint8_t* in_line, uint8_t* out_line) override {
    const In* in = reinterpret_cast<const In*>(in_line);
    Out* out = reinterpret_cast<Out*>(out_line);
    if (one_table_) {
      // One table serves every channel: a flat walk over the line's samples.
      const Out* t = channel_tables_[0];
      const uint64_t n = uint64_t{width_} * channels_;
      for (uint64_t i = 0; i < n; ++i) out[i] = t[in[i]];
    } else if (channels_ == 3) {
      const Out* t0 = channel_tables_[0];
      const Out* t1 = channel_tables_[1];
      const Out* t2 = channel_tables_[2];
      for (uint32_t x = 0; x < width_; ++x, in += 3, out += 3) {
        out[0] = t0[in[0]];
        out[1] = t1[in[1]];
        out[2] = t2[in[2]];
      }
    } else {
      for (uint32_t x = 0; x < width_; ++x) {
        for (uint16_t c = 0; c < channels_; ++c, ++in, ++out) *out = channel_tables_[c][*in];
      }
    }
    return true;
  }

  uint32_t entries() const { return entries_; }
  int32_t offset() const { return offset_; }

 protected:
  // The part shared by the unsigned and signed engines; the source must already be known to have
  // samples of In's width for the table to cover every value.
  bool initiate_lut(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, const ZOT_LutData* lut,
                    const ZOT_ColorType* colour) {
    if (!ZOT_ProcessLineToLineWSEngine::initiate(header, src, dst)) return false;
    if (header->bits_per_sample() != 8 * sizeof(In) || !header->palette().empty()) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_Lut8xNbitsEngine::initiate()");
      return false;
    }
    const uint16_t channels = header->samples_per_pixel();
    // The record's fields may have changed after value(): the bytes it holds must still match them.
    if (lut == nullptr || lut->table() == nullptr || !lut->is_valid() ||
        (lut->channels != 1 && lut->channels != channels) || lut->bits != 8 * sizeof(Out) ||
        lut->entries != power(2, header->bits_per_sample()) || lut->table_bytes() != lut->expected_bytes()) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Lut8xNbitsEngine::initiate()");
      return false;
    }
    if (colour != nullptr) {
      if (lut->channels > 1 && !colour->accepts_channels(lut->channels)) {
        ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Lut8xNbitsEngine::initiate()");
        return false;
      }
      header_.color_type(colour);
    }
    header_.bits_per_sample(lut->bits);
    header_.data_type(lut->data_type);
    // A one-channel table under a colour type of another channel count would describe an image no
    // later stage can read.
    if (!header_.is_valid()) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Lut8xNbitsEngine::initiate()");
      return false;
    }
    entries_ = lut->entries;
    width_ = header_.width();
    channels_ = channels;
    one_table_ = lut->channels == 1;
    table_ = static_cast<Out*>(manager()->allocate(lut->table_bytes()));
    if (table_ == nullptr) return false;
    channel_tables_ = static_cast<const Out**>(manager()->callocate(sizeof(Out*) * channels));
    if (channel_tables_ == nullptr) return false;
    for (uint16_t c = 0, k = 0; c < channels; ++c) {
      channel_tables_[c] = table_ + uint64_t{k} * entries_ + offset_;
      if (!one_table_) ++k;
    }
    std::memcpy(table_, lut->table(), lut->table_bytes());
    return set_output_line();
  }

  uint32_t entries_ = 0;
  uint32_t width_ = 0;
  uint16_t channels_ = 0;
  bool one_table_ = false;
  Out* table_ = nullptr;
  // For signed input, 2^(bits-1): the pointers then address entry 0 for the most negative sample.
  int32_t offset_ = 0;
  const Out** channel_tables_ = nullptr;
};

}  // namespace zot

#include "core/operation/appendengine.h"

namespace zot {

// Appends Engine<In, Out> with Out chosen from the table record's width and type.
template <template <class, class> class Engine, class In>
ZOT_Engine* append_lut_engine(ZOT_EngineCreator& creator, ZOT_Engine* src, const ZOT_LutData* lut,
                              const ZOT_ColorType* colour) {
  const bool u = lut->data_type == ZOT_DataType::u_integer;
  switch (lut->bits) {
    case 8:
      return u ? append_engine<Engine<In, uint8_t>>(creator, src, lut, colour)
               : append_engine<Engine<In, int8_t>>(creator, src, lut, colour);
    case 16:
      return u ? append_engine<Engine<In, uint16_t>>(creator, src, lut, colour)
               : append_engine<Engine<In, int16_t>>(creator, src, lut, colour);
    case 32:
      if (u) return append_engine<Engine<In, uint32_t>>(creator, src, lut, colour);
      if (lut->data_type == ZOT_DataType::s_integer)
        return append_engine<Engine<In, int32_t>>(creator, src, lut, colour);
      return append_engine<Engine<In, float>>(creator, src, lut, colour);
    default:
      return append_engine<Engine<In, double>>(creator, src, lut, colour);
  }
}

}  // namespace zot
