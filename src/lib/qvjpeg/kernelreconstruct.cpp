// The reconstruction of lossless rows through the reconstruction kernels.
#include "lib/qvjpeg/kernelreconstruct.h"

#include "lib/qvjpeg/kernels/kernels.h"

namespace zot {

// Installs the row reconstruction in the context, which then turns each component's difference row
// into samples through the kernels, with the caller's flag choosing the first-row or predictor
// rule.
jdl_result jdl_kernel_pick_reconstruct(jdl_context* c) {
  c->reconstruct = jdl_kernel_reconstruct;
  return jdl_ok;
}

jdl_result jdl_kernel_reconstruct(jdl_context* c, int16_t* const* differences,
                                  const uint16_t* const* previous, uint16_t* const* output, int components,
                                  const int* widths, int* first_row) {
  const auto precision = static_cast<int32_t>(c->precision);
  // Lossless scans reuse two header fields: Al carries the point transform and Ss the predictor
  // number.
  const int32_t point_transform = jdl_scan_al(c);
  const int32_t predictor = jdl_scan_ss(c);
  for (int i = 0; i < components; ++i) {
    if (differences[i] == nullptr) continue;
    // Differences are 16-bit patterns: the kernels add them modulo 2^16.
    const auto* d = reinterpret_cast<const uint16_t*>(differences[i]);
    // The flag is cleared only after the loop, so all components of one call follow the same rule;
    // previous is not read while it is set.
    if (*first_row != 0) {
      jdl_lossless_recon_first_row(d, output[i], widths[i], precision, point_transform);
    } else {
      jdl_lossless_recon_row(d, previous[i], output[i], widths[i], predictor);
    }
  }
  *first_row = 0;
  return jdl_ok;
}

}  // namespace zot
