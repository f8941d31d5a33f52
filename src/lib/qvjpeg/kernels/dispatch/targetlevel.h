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

namespace zot::kernel_level {

#if ZOT_JPEG_X86

#define ZOT_KERNEL_LEVEL(name, isa)                         \
  template <auto Body>                                      \
  struct name {                                             \
    template <class... A>                                   \
    [[gnu::target(isa)]] static kernel_status run(A... a) { \
      return Body(a...);                                    \
    }                                                       \
  };
// Variants 1 and 2 (SSE, SSE2) share the x86-64 baseline; 3, 4 and 5 are SSE3, SSSE3 and SSE4.1.
ZOT_KERNEL_LEVEL(sse, "sse")
ZOT_KERNEL_LEVEL(sse2, "sse2")
ZOT_KERNEL_LEVEL(sse3, "sse3")
ZOT_KERNEL_LEVEL(ssse3, "ssse3")
ZOT_KERNEL_LEVEL(sse41, "sse4.1")
#undef ZOT_KERNEL_LEVEL
#endif

// The table of a family whose variants above 0 all run one body: slot 0 the generic implementation,
// slots 1 to 5 the body built for each level (every slot the generic one without vector variants).
template <class Fn, auto Generic, auto Body>
constexpr kernel_dispatch_table<Fn> levels() {
#if ZOT_JPEG_X86
  return {Generic, sse<Body>::run, sse2<Body>::run, sse3<Body>::run, ssse3<Body>::run, sse41<Body>::run};
#else
  return {Generic, Generic, Generic, Generic, Generic, Generic};
#endif
}

// The table of a family whose slot 1 runs its own body and slots 2 to 5 a vector body: slot 0 the generic
// implementation, slot 1 `Level1` built for SSE, slots 2 to 5 `Body` built for each level (every slot the
// generic one without vector variants).
template <class Fn, auto Generic, auto Level1, auto Body>
constexpr kernel_dispatch_table<Fn> vector_levels() {
#if ZOT_JPEG_X86
  return {Generic, sse<Level1>::run, sse2<Body>::run, sse3<Body>::run, ssse3<Body>::run, sse41<Body>::run};
#else
  return {Generic, Generic, Generic, Generic, Generic, Generic};
#endif
}

}  // namespace zot::kernel_level
