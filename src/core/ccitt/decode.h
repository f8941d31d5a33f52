// The base of every decoder creator: appends a decoding engine to a chain, or hands the chain back
// unchanged when its output already has the creator's output encoding.
#pragma once

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;
class ZOT_EncodeType;

// The base of every decoder's option record.
class ZOT_DecodeOption : public ZOT_Utility {
 public:
  using ZOT_Utility::ZOT_Utility;
};

class ZOT_Decode : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;

  // The last engine of the extended chain, or null after a report.
  virtual ZOT_Engine* engine(ZOT_Engine* source) = 0;
  virtual const ZOT_DecodeOption* option() const { return nullptr; }
  // The encoding this creator decodes.
  virtual const ZOT_EncodeType* encode_type() const = 0;

 protected:
  // The first two steps of every creator: a null source, or one without a header, reports
  // 0x80800000 with `text` and sets `result` null; a source whose output already is `output` becomes
  // the result. True when neither applies and an engine has to be built.
  bool needs_engine(ZOT_Engine* source, const ZOT_EncodeType* output, const char* text, ZOT_Engine*& result);
};

}  // namespace zot
