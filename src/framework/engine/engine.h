// Engines: the stages of a pull pipeline. The caller runs the last engine until execute answers false;
// an engine lacking input makes its reader run the producing engine, so one call pulls the whole chain.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "framework/base/header.h"
#include "framework/base/root.h"

namespace zot {

class ZOT_DstBuffer;
class ZOT_SrcBuffer;

class ZOT_Engine : public ZOT_Object {
 public:
  using ZOT_Object::ZOT_Object;

  // Leaves the relation (when initiated), then ends through the dependency map.
  bool release() override;
  bool on_end() override { return true; }
  // Produces the next unit; false when all are produced or after a failure (final either way).
  virtual bool execute() = 0;
  // Passes over the next unit.
  virtual bool skip() = 0;
  virtual const ZOT_Header* header() const = 0;
  // The one reader of this engine's output.
  virtual ZOT_SrcBuffer* src_buffer() = 0;
  // n pass-through engines that each deliver this engine's whole output.
  virtual ZOT_Vector<ZOT_Engine*> branch(uint32_t n) = 0;
  // True while the request holds no error; initiates call it first.
  bool ok() const;
};

class ZOT_BufferOutputEngine : public ZOT_Engine {
 public:
  explicit ZOT_BufferOutputEngine(ZOT_Manager* manager) : ZOT_Engine(manager), header_(manager) {}

  bool initiate(const ZOT_Header* header, ZOT_DstBuffer* dst);
  bool release() override;
  bool on_end() override;
  bool skip() override { return execute(); }
  const ZOT_Header* header() const override { return &header_; }
  ZOT_SrcBuffer* src_buffer() override;
  ZOT_Vector<ZOT_Engine*> branch(uint32_t n) override;

  ZOT_DstBuffer* dst() const { return dst_; }

 protected:
  ZOT_Header header_;
  ZOT_DstBuffer* dst_ = nullptr;
};

// Input half of engines with one input buffer (mixed in after the output half).
class ZOT_BufferInputEngine {
 public:
  explicit ZOT_BufferInputEngine(ZOT_Manager* manager) : input_manager_(manager) {}
  virtual ~ZOT_BufferInputEngine() = default;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src);
  bool on_end(bool initiated);
  ZOT_SrcBuffer* src() const { return src_; }

 protected:
  ZOT_Manager* input_manager_;
  ZOT_SrcBuffer* src_ = nullptr;
};

// Input half of engines with several input buffers; keeps copies of the input headers.
class ZOT_NBuffersInputEngine {
 public:
  explicit ZOT_NBuffersInputEngine(ZOT_Manager* manager);
  virtual ~ZOT_NBuffersInputEngine() = default;

  bool initiate(const ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs);
  bool on_end(bool initiated);

  std::size_t inputs() const { return srcs_.size(); }
  ZOT_SrcBuffer* src(std::size_t i) const { return srcs_[i]; }
  const ZOT_Header* input_header(std::size_t i) const { return headers_[i]; }

 protected:
  ZOT_Manager* input_manager_;
  ZOT_Vector<ZOT_Header*> headers_;
  ZOT_Vector<ZOT_SrcBuffer*> srcs_;
};

// A sink: no output buffer.
class ZOT_NoOutputEngine : public ZOT_Engine {
 public:
  using ZOT_Engine::ZOT_Engine;

  bool skip() override;
  const ZOT_Header* header() const override;
  ZOT_SrcBuffer* src_buffer() override;
  ZOT_Vector<ZOT_Engine*> branch(uint32_t n) override;
};

}  // namespace zot
