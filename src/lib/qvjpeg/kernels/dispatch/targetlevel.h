// Instruction-level instances of kernel bodies. A body written once as an always-inline function is
// compiled again inside a function carrying each level's target attribute, so every dispatch slot holds
// code built for its own level, while the translation unit keeps the baseline flags: no inline or
// template code built for a higher level can reach a generic caller.
#pragma once

#include "lib/qvjpeg/kernels/kernels.h"

// The vector variants exist on x86-64 (where SSE and SSE2 are part of the baseline) unless the build
// asks for the generic kernels only; elsewhere every slot holds the generic code.
#if defined(__x86_64__) && !defined(ZOT_JPEG_GENERIC_ONLY)
#define ZOT_JPEG_X86 1
#else
#define ZOT_JPEG_X86 0
#endif

#define ZOT_KERNEL_BODY [[gnu::always_inline]] inline

#if ZOT_JPEG_X86
namespace zot::kernel_level {

#define ZOT_KERNEL_LEVEL(name, isa)                  \
  template <auto Body>                               \
  struct name {                                      \
    template <class... A>                            \
    [[gnu::target(isa)]] static kernel_status run(A... a) { \
      return Body(a...);                             \
    }                                                \
  };
// Variants 1 and 2 (SSE, SSE2) share the x86-64 baseline; 3, 4 and 5 are SSE3, SSSE3 and SSE4.1.
ZOT_KERNEL_LEVEL(sse, "sse")
ZOT_KERNEL_LEVEL(sse2, "sse2")
ZOT_KERNEL_LEVEL(sse3, "sse3")
ZOT_KERNEL_LEVEL(ssse3, "ssse3")
ZOT_KERNEL_LEVEL(sse41, "sse4.1")
#undef ZOT_KERNEL_LEVEL

}  // namespace zot::kernel_level
#endif
