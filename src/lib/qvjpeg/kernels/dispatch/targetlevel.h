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

// A body compiled with the translation unit's own (baseline) flags.
template <auto Body>
struct plain {
  template <class... A>
  static kernel_status run(A... a) {
    return Body(a...);
  }
};

// The table of a family with a generic body and a vector body: slot 0 the generic body, slot 1 the same
// function (`SharedLevel1`) or the generic body built for SSE, slots 2 to 5 the vector body built for each
// level (every slot the generic body without vector variants).
template <class Fn, auto Generic, auto Vector, bool SharedLevel1>
constexpr kernel_dispatch_table<Fn> vector_levels() {
#if ZOT_JPEG_X86
  constexpr Fn level1 = SharedLevel1 ? Fn{plain<Generic>::run} : Fn{sse<Generic>::run};
  return {plain<Generic>::run, level1, sse2<Vector>::run, sse3<Vector>::run, ssse3<Vector>::run,
          sse41<Vector>::run};
#else
  return {plain<Generic>::run, plain<Generic>::run, plain<Generic>::run,
          plain<Generic>::run, plain<Generic>::run, plain<Generic>::run};
#endif
}

}  // namespace zot::kernel_level
