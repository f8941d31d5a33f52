// The dispatch tables of the encoding families. Until the encoding kernels are built every slot holds
// a placeholder that returns kernel_not_built, so the entries and forwarders already link and run.
//
// Filling a family: write its implementations under kernels/encode/ (the generic one first, then the
// levels the family has, sharing slots as its description says), define the family's table there with
// the same name and type as below, and delete that table from this file. The table order and the
// signatures are fixed in kernels.h; tests compare every slot with slot 0 through the table itself.
#include "lib/qvjpeg/kernels/kernels.h"

namespace zot {
namespace {

template <class Fn>
struct placeholder;
template <class... A>
struct placeholder<kernel_status (*)(A...)> {
  static kernel_status run(A...) { return kernel_not_built; }
  static constexpr kernel_dispatch_table<kernel_status (*)(A...)> table{run, run, run, run, run, run};
};

}  // namespace

constinit const kernel_dispatch_table<huff_code_lengths_fn> huff_code_lengths_table =
    placeholder<huff_code_lengths_fn>::table;
constinit const kernel_dispatch_table<huff_enc_table_size_fn> huff_enc_table_size_table =
    placeholder<huff_enc_table_size_fn>::table;
constinit const kernel_dispatch_table<huff_enc_table_init_fn> huff_enc_table_init_table =
    placeholder<huff_enc_table_init_fn>::table;
constinit const kernel_dispatch_table<huff_enc_state_size_fn> huff_enc_state_size_table =
    placeholder<huff_enc_state_size_fn>::table;
constinit const kernel_dispatch_table<huff_enc_state_init_fn> huff_enc_state_init_table =
    placeholder<huff_enc_state_init_fn>::table;
constinit const kernel_dispatch_table<huff_encode_block_fn> huff_encode_block_table =
    placeholder<huff_encode_block_fn>::table;
constinit const kernel_dispatch_table<huff_block_statistics_fn> huff_block_statistics_table =
    placeholder<huff_block_statistics_fn>::table;
constinit const kernel_dispatch_table<huff_encode_value_fn> huff_encode_value_table =
    placeholder<huff_encode_value_fn>::table;
constinit const kernel_dispatch_table<huff_encode_lossless_row_fn> huff_encode_lossless_row_table =
    placeholder<huff_encode_lossless_row_fn>::table;
constinit const kernel_dispatch_table<huff_value_statistics_fn> huff_value_statistics_table =
    placeholder<huff_value_statistics_fn>::table;
constinit const kernel_dispatch_table<quant_table_prepare_fn> quant_table_prepare_table =
    placeholder<quant_table_prepare_fn>::table;
constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_to_ycc_444_table =
    placeholder<mcu_convert_fn>::table;
constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_to_ycc_422_table =
    placeholder<mcu_convert_fn>::table;
constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_to_ycc_420_table =
    placeholder<mcu_convert_fn>::table;
constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_level_shift_444_table =
    placeholder<mcu_convert_fn>::table;
constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_level_shift_422_table =
    placeholder<mcu_convert_fn>::table;
constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_level_shift_420_table =
    placeholder<mcu_convert_fn>::table;
constinit const kernel_dispatch_table<fdct_quantize_fn> fdct_quantize_table =
    placeholder<fdct_quantize_fn>::table;
constinit const kernel_dispatch_table<lossless_diff_first_row_fn> lossless_diff_first_row_table =
    placeholder<lossless_diff_first_row_fn>::table;
constinit const kernel_dispatch_table<lossless_diff_row_fn> lossless_diff_row_table =
    placeholder<lossless_diff_row_fn>::table;

}  // namespace zot
