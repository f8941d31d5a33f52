// Modified READ (T.4 two-dimensional) decoding: the creators, plain and for TIFF pages, to raw rows and to
// run-length lines, and their engines.
#pragma once

#include "core/ccitt/ccittcreator.h"
#include "core/ccitt/ccittoption.h"
#include "core/ccitt/decodeccittengine.h"
#include "lib/qvccitt/qvmrdecoder.h"

namespace zot {

// Fits the shared CCITT decoding templates to the two-dimensional T.4 scheme. Both engines use the
// MR option type and QVMRDecoder, and differ in the base that takes the decoded lines. Each plain
// creator selects one engine through its template arguments, and each TIFF creator wraps the
// arguments of one plain creator. All the classes inherit their bases' constructors and hold no
// state of their own, so they are set up just as the bases are.
class ZOT_DecodeMREngine
    : public ZOT_DecodeCCITTSchemeEngine<ZOT_DecodeCCITTEngine, ZOT_CCITTMROption, QVMRDecoder> {
 public:
  using ZOT_DecodeCCITTSchemeEngine::ZOT_DecodeCCITTSchemeEngine;

 protected:
  const char* text() const override { return "ZOT_DecodeMREngine::initiate()"; }
  const ZOT_EncodeType* scheme() const override { return ZOT_EncodeType::mr(); }
};

// The run-length base replaces the raw-row one here, while the decoder stays the same, so both
// outputs read the code alike.
class ZOT_DecodeMRToQVRLEEngine
    : public ZOT_DecodeCCITTSchemeEngine<ZOT_DecodeCCITTToQVRLEEngine, ZOT_CCITTMROption, QVMRDecoder> {
 public:
  using ZOT_DecodeCCITTSchemeEngine::ZOT_DecodeCCITTSchemeEngine;

 protected:
  const char* text() const override { return "ZOT_DecodeMRToQVRLEEngine::initiate()"; }
  const ZOT_EncodeType* scheme() const override { return ZOT_EncodeType::mr(); }
};

// Engine and flag form a pair: this creator passes false with raw rows, and the QVRLE creator
// passes true with run-length lines.
class ZOT_DecodeMR : public ZOT_DecodeCCITTCreator<ZOT_DecodeMROption, ZOT_DecodeMREngine, false> {
 public:
  using ZOT_DecodeCCITTCreator::ZOT_DecodeCCITTCreator;
  // Must stay equal to the engine's scheme(), which also returns mr().
  const ZOT_EncodeType* encode_type() const override { return ZOT_EncodeType::mr(); }

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMR::engine()"; }
};

class ZOT_DecodeMRForTIFF : public ZOT_DecodeCCITTForTIFF<ZOT_DecodeMR, ZOT_DecodeMROption> {
 public:
  using ZOT_DecodeCCITTForTIFF::ZOT_DecodeCCITTForTIFF;

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMRForTIFF::engine()"; }
};

class ZOT_DecodeMRToQVRLE
    : public ZOT_DecodeCCITTCreator<ZOT_DecodeMROption, ZOT_DecodeMRToQVRLEEngine, true> {
 public:
  using ZOT_DecodeCCITTCreator::ZOT_DecodeCCITTCreator;
  const ZOT_EncodeType* encode_type() const override { return ZOT_EncodeType::mr(); }

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMRToQVRLE::engine()"; }
};

class ZOT_DecodeMRToQVRLEForTIFF : public ZOT_DecodeCCITTForTIFF<ZOT_DecodeMRToQVRLE, ZOT_DecodeMROption> {
 public:
  using ZOT_DecodeCCITTForTIFF::ZOT_DecodeCCITTForTIFF;

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMRToQVRLEForTIFF::engine()"; }
};

}  // namespace zot
