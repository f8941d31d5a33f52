// Keeps the first error of a request; a held warning gives way to a later error, never to a warning.
#pragma once

#include "framework/manager/manager.h"
#include "platform/mutex.h"

namespace zot {

class ZOT_FirstErrorHandler final : public ZOT_ErrorHandler {
 public:
  explicit ZOT_FirstErrorHandler(ZOT_Manager* manager) : manager_(manager), held_(manager) {}

  using ZOT_ErrorHandler::error;
  const ZOT_Status& status() const override { return held_; }
  void error(ZOT_StatusCode code, const char* function, const char* file, int32_t line) override;
  void reset() override;

 private:
  ZOT_Manager* manager_;
  ZOT_Status held_;
  sys::PlainMutex mutex_;
};

}  // namespace zot
