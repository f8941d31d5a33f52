// libjpeg's coefficient reader behind an error manager that returns instead of exiting.
#include "support/libjpeg_oracle.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace zot::test {
namespace {

struct error_manager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void on_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<error_manager*>(info->err)->jump, 1);
}

void on_message(j_common_ptr) {}

}  // namespace

std::optional<libjpeg_coefficients> read_libjpeg_coefficients(const std::vector<uint8_t>& stream) {
  jpeg_decompress_struct info;
  error_manager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.output_message = on_message;
  libjpeg_coefficients result;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&info, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
  result.width = static_cast<int>(info.image_width);
  result.height = static_cast<int>(info.image_height);
  for (int t = 0; t < NUM_QUANT_TBLS && t < 4; ++t)
    if (info.quant_tbl_ptrs[t] != nullptr)
      for (int k = 0; k < 64; ++k) result.quant[t][k] = info.quant_tbl_ptrs[t]->quantval[k];
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    libjpeg_component out;
    out.h = comp.h_samp_factor;
    out.v = comp.v_samp_factor;
    out.quant_table = comp.quant_tbl_no;
    // A single-component frame is coded without MCU padding; otherwise blocks fill whole MCUs.
    const bool interleaved = info.num_components > 1;
    out.width_in_blocks = static_cast<int>(comp.width_in_blocks);
    out.height_in_blocks = static_cast<int>(comp.height_in_blocks);
    if (interleaved) {
      const int mcu_columns = static_cast<int>((info.image_width + 8 * info.max_h_samp_factor - 1) /
                                               (8 * info.max_h_samp_factor));
      const int mcu_rows = static_cast<int>((info.image_height + 8 * info.max_v_samp_factor - 1) /
                                            (8 * info.max_v_samp_factor));
      out.width_in_blocks = mcu_columns * comp.h_samp_factor;
      out.height_in_blocks = mcu_rows * comp.v_samp_factor;
    }
    out.coefficients.resize(static_cast<size_t>(out.width_in_blocks) * out.height_in_blocks * 64);
    for (int row = 0; row < out.height_in_blocks; ++row) {
      JBLOCKARRAY blocks = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c],
                                                           static_cast<JDIMENSION>(row), 1, FALSE);
      for (int column = 0; column < out.width_in_blocks; ++column)
        std::memcpy(out.coefficients.data() + (static_cast<size_t>(row) * out.width_in_blocks + column) * 64,
                    blocks[0][column], 64 * sizeof(JCOEF));
    }
    result.components.push_back(std::move(out));
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return result;
}

}  // namespace zot::test
