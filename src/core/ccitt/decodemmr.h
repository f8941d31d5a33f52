// Modified modified READ (T.6) decoding: the creators, plain and for TIFF pages, to raw rows and to
// run-length lines, and their engines.
#pragma once

#include "core/ccitt/ccittcreator.h"
#include "core/ccitt/ccittoption.h"
#include "core/ccitt/decodeccittengine.h"
#include "lib/qvccitt/qvmmrdecoder.h"

namespace zot {

// Fits the shared CCITT decoding templates to the T.6 scheme. The engines join the MMR option type
// and QVMMRDecoder to one of two bases, which settles whether raw rows or run-length lines come
// out. The plain creators are tied to these engines by template argument, and the TIFF creators
// are built over the plain ones. Since nothing here overrides a decoding step, a change in
// behaviour belongs in the bases or the decoder, and a change of scheme touches the option type,
// the decoder and the scheme overrides together.
class ZOT_DecodeMMREngine
    : public ZOT_DecodeCCITTSchemeEngine<ZOT_DecodeCCITTEngine, ZOT_CCITTMMROption, QVMMRDecoder> {
 public:
  using ZOT_DecodeCCITTSchemeEngine::ZOT_DecodeCCITTSchemeEngine;

 protected:
  const char* text() const override { return "ZOT_DecodeMMREngine::initiate()"; }
  const ZOT_EncodeType* scheme() const override { return ZOT_EncodeType::mmr(); }
};

// Only the base passed as first argument and the text differ from the raw-row engine.
class ZOT_DecodeMMRToQVRLEEngine
    : public ZOT_DecodeCCITTSchemeEngine<ZOT_DecodeCCITTToQVRLEEngine, ZOT_CCITTMMROption, QVMMRDecoder> {
 public:
  using ZOT_DecodeCCITTSchemeEngine::ZOT_DecodeCCITTSchemeEngine;

 protected:
  const char* text() const override { return "ZOT_DecodeMMRToQVRLEEngine::initiate()"; }
  const ZOT_EncodeType* scheme() const override { return ZOT_EncodeType::mmr(); }
};

// The flag false belongs with the raw-row engine; the run-length creator passes true with its own
// engine.
class ZOT_DecodeMMR : public ZOT_DecodeCCITTCreator<ZOT_DecodeMMROption, ZOT_DecodeMMREngine, false> {
 public:
  using ZOT_DecodeCCITTCreator::ZOT_DecodeCCITTCreator;
  const ZOT_EncodeType* encode_type() const override { return ZOT_EncodeType::mmr(); }

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMMR::engine()"; }
};

// Takes its option type from the same MMR family as the plain creator it is built over.
class ZOT_DecodeMMRForTIFF : public ZOT_DecodeCCITTForTIFF<ZOT_DecodeMMR, ZOT_DecodeMMROption> {
 public:
  using ZOT_DecodeCCITTForTIFF::ZOT_DecodeCCITTForTIFF;

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMMRForTIFF::engine()"; }
};

class ZOT_DecodeMMRToQVRLE
    : public ZOT_DecodeCCITTCreator<ZOT_DecodeMMROption, ZOT_DecodeMMRToQVRLEEngine, true> {
 public:
  using ZOT_DecodeCCITTCreator::ZOT_DecodeCCITTCreator;
  const ZOT_EncodeType* encode_type() const override { return ZOT_EncodeType::mmr(); }

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMMRToQVRLE::engine()"; }
};

class ZOT_DecodeMMRToQVRLEForTIFF : public ZOT_DecodeCCITTForTIFF<ZOT_DecodeMMRToQVRLE, ZOT_DecodeMMROption> {
 public:
  using ZOT_DecodeCCITTForTIFF::ZOT_DecodeCCITTForTIFF;

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMMRToQVRLEForTIFF::engine()"; }
};

}  // namespace zot
