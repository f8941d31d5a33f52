// Modified Huffman (T.4 one-dimensional, and TIFF Compression 2) decoding: the creators, plain and for TIFF
// pages, to raw rows and to run-length lines, and their engines.
#pragma once

#include "core/ccitt/ccittcreator.h"
#include "core/ccitt/ccittoption.h"
#include "core/ccitt/decodeccittengine.h"
#include "lib/qvccitt/qvmhdecoder.h"

namespace zot {

// Fits the shared CCITT decoding templates to the one-dimensional scheme. Each engine pairs the MH
// option type and QVMHDecoder with a base for raw rows or for run-length lines. A plain creator
// names its engine as a template argument, and a TIFF creator names a plain creator in the same
// way. The classes add no fields and no decoding steps of their own: the work is done in the
// bases, and the overrides only supply the scheme and a text.
class ZOT_DecodeMHEngine
    : public ZOT_DecodeCCITTSchemeEngine<ZOT_DecodeCCITTEngine, ZOT_CCITTMHOption, QVMHDecoder> {
 public:
  using ZOT_DecodeCCITTSchemeEngine::ZOT_DecodeCCITTSchemeEngine;

 protected:
  const char* text() const override { return "ZOT_DecodeMHEngine::initiate()"; }
  const ZOT_EncodeType* scheme() const override { return ZOT_EncodeType::mh(); }
};

// Shares its option type and decoder with the raw-row engine, so a change to either reaches both
// kinds of output.
class ZOT_DecodeMHToQVRLEEngine
    : public ZOT_DecodeCCITTSchemeEngine<ZOT_DecodeCCITTToQVRLEEngine, ZOT_CCITTMHOption, QVMHDecoder> {
 public:
  using ZOT_DecodeCCITTSchemeEngine::ZOT_DecodeCCITTSchemeEngine;

 protected:
  const char* text() const override { return "ZOT_DecodeMHToQVRLEEngine::initiate()"; }
  const ZOT_EncodeType* scheme() const override { return ZOT_EncodeType::mh(); }
};

// The last template argument follows the engine's output: false beside the raw-row engine, true
// beside the run-length one. Keep the two in step.
class ZOT_DecodeMH : public ZOT_DecodeCCITTCreator<ZOT_DecodeMHOption, ZOT_DecodeMHEngine, false> {
 public:
  using ZOT_DecodeCCITTCreator::ZOT_DecodeCCITTCreator;
  // Gives the same value as scheme() in the engine, so creator and engine name one scheme.
  const ZOT_EncodeType* encode_type() const override { return ZOT_EncodeType::mh(); }

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMH::engine()"; }
};

class ZOT_DecodeMHForTIFF : public ZOT_DecodeCCITTForTIFF<ZOT_DecodeMH, ZOT_DecodeMHOption> {
 public:
  using ZOT_DecodeCCITTForTIFF::ZOT_DecodeCCITTForTIFF;

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMHForTIFF::engine()"; }
};

class ZOT_DecodeMHToQVRLE
    : public ZOT_DecodeCCITTCreator<ZOT_DecodeMHOption, ZOT_DecodeMHToQVRLEEngine, true> {
 public:
  using ZOT_DecodeCCITTCreator::ZOT_DecodeCCITTCreator;
  const ZOT_EncodeType* encode_type() const override { return ZOT_EncodeType::mh(); }

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMHToQVRLE::engine()"; }
};

class ZOT_DecodeMHToQVRLEForTIFF : public ZOT_DecodeCCITTForTIFF<ZOT_DecodeMHToQVRLE, ZOT_DecodeMHOption> {
 public:
  using ZOT_DecodeCCITTForTIFF::ZOT_DecodeCCITTForTIFF;

 protected:
  const char* engine_text() const override { return "ZOT_DecodeMHToQVRLEForTIFF::engine()"; }
};

}  // namespace zot
