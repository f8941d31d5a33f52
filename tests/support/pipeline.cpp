// Memory-backed source engines and a pulling reader for tests.
#include "support/pipeline.h"

#include <algorithm>
#include <cstring>

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/engine/enginecreator.h"

namespace zot::test {
namespace {

// Serves its own copy of the given bytes, one unit per execute(), so the caller's vector need not
// outlive initiate().
class MemorySourceEngine final : public ZOT_BufferOutputEngine {
 public:
  using ZOT_BufferOutputEngine::ZOT_BufferOutputEngine;
  ~MemorySourceEngine() override {
    // Still null when initiate() failed before or at the allocation.
    if (bytes_ != nullptr) manager()->deallocate(bytes_);
  }

  bool initiate(const ZOT_Header* header, ZOT_DstBuffer* dst, const std::vector<uint8_t>* bytes,
                uint32_t unit, bool reports_short_data) {
    if (!ZOT_BufferOutputEngine::initiate(header, dst)) return false;
    // Only bytes that fall short of the header's height times line_bytes() count as cut; a full
    // raster ends without a report even when reporting was asked for.
    reports_short_data_ = reports_short_data && bytes->size() < header->line_bytes() * header->height();
    size_ = bytes->size();
    // Empty input still asks for one byte, so a null result means a failed allocation.
    bytes_ = static_cast<uint8_t*>(manager()->allocate(std::max<std::size_t>(size_, 1)));
    if (bytes_ == nullptr) return false;
    if (size_ != 0) std::memcpy(bytes_, bytes->data(), size_);
    // A unit of 0 stands for one line of the header's raster.
    unit_ = unit != 0 ? unit : static_cast<uint32_t>(header->line_bytes());
    return dst_->block_bytes(unit_);
  }

  // Each call passes on at most one unit and returns false once nothing is left: 10 bytes in units
  // of 4 go out as 4, 4 and 2, and the fourth call returns false.
  bool execute() override {
    if (done_ >= size_) {
      // The error comes only after every byte present has been delivered, so a reader gets the
      // partial data first.
      if (reports_short_data_)
        ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "MemorySourceEngine::execute()");
      return false;
    }
    uint8_t* out = dst_->get();
    if (out == nullptr) return false;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(unit_, size_ - done_));
    std::memcpy(out, bytes_ + done_, n);
    done_ += n;
    return dst_->release(n);
  }

 private:
  uint8_t* bytes_ = nullptr;
  uint64_t size_ = 0;
  uint64_t done_ = 0;
  uint32_t unit_ = 0;
  bool reports_short_data_ = false;
};

ZOT_Engine* make_memory_source(ZOT_Manager* manager, const ZOT_Header& header,
                               const std::vector<uint8_t>& bytes, uint32_t unit, bool reports_short_data) {
  ZOT_EngineCreator creator(manager);
  ZOT_DstBufferProxy* proxy = manager->create_dst_buffer_proxy();
  // Without a proxy no engine is created, and connect_engine() is handed null for both.
  MemorySourceEngine* e =
      proxy != nullptr ? create<MemorySourceEngine>(manager, &header, proxy, &bytes, unit, reports_short_data)
                       : nullptr;
  return creator.connect_engine(e, nullptr, proxy);
}

}  // namespace

void describe(ZOT_Header& header, uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
              const ZOT_ColorType* colour, const ZOT_DataType* data) {
  header.width(width);
  header.height(height);
  header.bits_per_sample(bits);
  header.samples_per_pixel(samples);
  header.color_type(colour);
  header.data_type(data);
  header.encode_type(ZOT_EncodeType::raw());
}

ZOT_Engine* memory_source(ZOT_Manager* manager, const ZOT_Header& header, const std::vector<uint8_t>& bytes,
                          uint32_t unit) {
  return make_memory_source(manager, header, bytes, unit, false);
}

ZOT_Engine* cut_source(ZOT_Manager* manager, const ZOT_Header& header, const std::vector<uint8_t>& bytes) {
  return make_memory_source(manager, header, bytes, 0, true);
}

ZOT_Engine* raster_source(ZOT_Manager* manager, const ZOT_Header& header, const std::vector<uint8_t>& bytes) {
  return memory_source(manager, header, bytes, 0);
}

// Appends to `out` what it reads. True means only that the reader was set up: the loop stops at
// the first failed skip() or null get() without telling why.
bool pull(ZOT_Engine* engine, std::vector<uint8_t>* out, uint32_t unit, uint32_t skip_every) {
  ZOT_SrcBuffer* reader = engine->src_buffer();
  if (reader == nullptr) return false;
  if (unit != 0 && !reader->block_bytes(unit)) {
    reader->release();
    return false;
  }
  for (uint32_t i = 1;; ++i) {
    // Counting starts at 1, so skip_every 3 leaves out units 3, 6, 9 and so on, and 1 skips every
    // unit.
    if (skip_every != 0 && i % skip_every == 0) {
      if (!reader->skip()) break;
      continue;
    }
    uint32_t length = 0;
    uint8_t* p = reader->get(&length);
    if (p == nullptr) break;
    out->insert(out->end(), p, p + length);
    // The unit is given back only after its bytes are copied out of the reader's buffer.
    reader->release_unit();
  }
  reader->release();
  return true;
}

}  // namespace zot::test
