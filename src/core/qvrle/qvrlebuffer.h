// A whole run-length image loaded into memory on first use, with random access to the runs of every
// line (rotation, nearest-neighbour scaling and inversion read images this way).
#pragma once

#include <cstdint>
#include <utility>

#include <framework/zot_vector>

#include "core/qvrle/qvrlelineruns.h"
#include "framework/base/header.h"

namespace zot {

class ZOT_SrcBuffer;

class ZOT_QVRLEBufferBase : public ZOT_Object {
 public:
  // Keeps the source buffer, and through it the engines behind it, alive until the image is loaded.
  class SrcBufHolder : public ZOT_Object {
   public:
    using ZOT_Object::ZOT_Object;
    bool on_end() override { return true; }
  };

  explicit ZOT_QVRLEBufferBase(ZOT_Manager* manager) : ZOT_Object(manager), header_(manager) {}
  ~ZOT_QVRLEBufferBase() override;

  // The source must deliver run-length lines: u_integer, 1 sample, 1 bit, encode type qv_rle.
  virtual bool initiate(ZOT_SrcBuffer* src, const ZOT_Header* header);
  bool on_end() override;

 protected:
  static bool accepts(const ZOT_Header* header);
  void release_holder();

  uint8_t* block_ = nullptr;
  ZOT_SrcBuffer* src_ = nullptr;
  ZOT_Header header_;
  SrcBufHolder* holder_ = nullptr;
};

class ZOT_QVRLEBuffer : public ZOT_QVRLEBufferBase {
 public:
  using Runs = ZOT_Vector<std::pair<unsigned int, unsigned int>>;

  explicit ZOT_QVRLEBuffer(ZOT_Manager* manager)
      : ZOT_QVRLEBufferBase(manager), lines_(manager), no_runs_(manager) {}
  // Allocates, constructs and initiates a buffer over the source; null after a report.
  static ZOT_QVRLEBuffer* create(ZOT_Manager* manager, ZOT_SrcBuffer* src, const ZOT_Header* header);

  bool initiate(ZOT_SrcBuffer* src, const ZOT_Header* header) override;
  bool on_end() override { return ZOT_QVRLEBufferBase::on_end(); }

  // The runs of a line (below the height) at its first run and past its last; the first request
  // loads the image. After a failed load, or for a line past the height, both mark the same place
  // in an empty line, so a loop from one to the other ends at once.
  ZOT_QVRLELineRuns runs_begin(uint32_t line);
  ZOT_QVRLELineRuns runs_end(uint32_t line);
  uint32_t height() const { return height_; }
  // Loads every line; false after a report.
  bool regist_runarray(ZOT_SrcBuffer* src, const ZOT_Header* header);

 private:
  bool load();

  ZOT_Vector<Runs> lines_;
  Runs no_runs_;
  uint8_t loaded_ = 0;  // 0 not yet, 1 loaded, 2 failed
  uint32_t height_ = 0;
};

}  // namespace zot
