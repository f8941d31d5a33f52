// libjpeg behind an error manager that returns instead of exiting: coefficients, headers, samples and
// encoded streams.
#include "support/libjpeg_oracle.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <jpeglib.h>

namespace zot::test {
namespace {

// Runs libjpeg on streams in memory and turns its fatal errors into empty results. Each entry
// point installs the error manager and sets its jump target before creating the libjpeg object, so
// an error in any later call lands back in that function, which destroys the object and returns
// nothing. Header reading and sample decoding share one wrapper for this, while coefficient
// reading and encoding carry the same steps themselves. The function that called setjmp must still
// be running whenever libjpeg can fail.
struct error_manager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires error_exit not to return to it, so control leaves by a jump.
void on_error(j_common_ptr info) {
  // The cast from the base pointer works only while base is the first member of error_manager.
  std::longjmp(reinterpret_cast<error_manager*>(info->err)->jump, 1);
}

// Drops the text libjpeg would print to stderr; warnings do not go through error_exit, so a stream
// that only draws warnings still gives a result.
void on_message(j_common_ptr) {}

void quiet_errors(error_manager& errors) {
  // This fills in every handler, so the two replacements have to come after it.
  jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.output_message = on_message;
}

// Reads the tables-only stream first when there is one, then the stream's header.
void read_header(jpeg_decompress_struct& info, const std::vector<uint8_t>& stream,
                 const std::vector<uint8_t>* tables) {
  if (tables != nullptr) {
    jpeg_mem_src(&info, tables->data(), static_cast<unsigned long>(tables->size()));
    // FALSE accepts a stream that ends without an image; its tables stay in the decompressor for
    // the abbreviated stream read next.
    jpeg_read_header(&info, FALSE);
  }
  jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
  // TRUE makes a stream without an image an error, which ends in the caller's setjmp branch.
  jpeg_read_header(&info, TRUE);
}

// Runs `read` on a decompressor that has read the stream's header; none when libjpeg fails.
template <class Read>
auto after_header(const std::vector<uint8_t>& stream, const std::vector<uint8_t>* tables, Read read)
    -> decltype(read(std::declval<jpeg_decompress_struct&>())) {
  jpeg_decompress_struct info;
  error_manager errors;
  // Creating the decompressor can already report errors, so the manager has to be attached before
  // it.
  info.err = &errors.base;
  quiet_errors(errors);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  read_header(info, stream, tables);
  // The result must own its data, because destroying the decompressor frees the tables and
  // component records it was read from.
  auto result = read(info);
  jpeg_destroy_decompress(&info);
  return result;
}

}  // namespace

// Takes the quantised coefficients straight from entropy decoding, with no dequantisation or
// inverse transform, and returns them in libjpeg's natural order.
std::optional<libjpeg_coefficients> read_libjpeg_coefficients(const std::vector<uint8_t>& stream) {
  jpeg_decompress_struct info;
  error_manager errors;
  info.err = &errors.base;
  quiet_errors(errors);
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
    // These counts cover only the component's own samples, which suits a frame of one component.
    out.width_in_blocks = static_cast<int>(comp.width_in_blocks);
    out.height_in_blocks = static_cast<int>(comp.height_in_blocks);
    if (interleaved) {
      // Width 17 with max_h 2 gives 2 MCU columns, so a component with h = 2 gets 4 blocks a row
      // where its samples alone need 3.
      const int mcu_columns = static_cast<int>((info.image_width + 8 * info.max_h_samp_factor - 1) /
                                               (8 * info.max_h_samp_factor));
      const int mcu_rows = static_cast<int>((info.image_height + 8 * info.max_v_samp_factor - 1) /
                                            (8 * info.max_v_samp_factor));
      out.width_in_blocks = mcu_columns * comp.h_samp_factor;
      out.height_in_blocks = mcu_rows * comp.v_samp_factor;
    }
    out.coefficients.resize(static_cast<size_t>(out.width_in_blocks) * out.height_in_blocks * 64);
    for (int row = 0; row < out.height_in_blocks; ++row) {
      // Rows come from libjpeg's virtual arrays one at a time; FALSE asks for read access only.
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

// jpeg_read_header stops at the first SOS, so the scan fields describe the first scan and the
// tables are those defined up to there, including any from the tables-only stream.
std::optional<libjpeg_header> libjpeg_read_header(const std::vector<uint8_t>& stream,
                                                  const std::vector<uint8_t>* tables) {
  return after_header(stream, tables, [](jpeg_decompress_struct& info) -> std::optional<libjpeg_header> {
    libjpeg_header h;
    h.width = static_cast<int>(info.image_width);
    h.height = static_cast<int>(info.image_height);
    h.components = info.num_components;
    h.precision = info.data_precision;
    h.restart_interval = static_cast<int>(info.restart_interval);
    h.progressive = info.progressive_mode != 0;
    h.jfif = info.saw_JFIF_marker != 0;
    for (int c = 0; c < info.num_components; ++c) {
      const jpeg_component_info& comp = info.comp_info[c];
      h.component_info.push_back(
          {comp.component_id, comp.h_samp_factor, comp.v_samp_factor, comp.quant_tbl_no});
    }
    for (int i = 0; i < info.comps_in_scan; ++i) {
      const jpeg_component_info* comp = info.cur_comp_info[i];
      h.scan_components.push_back(comp->component_index);
      h.scan_dc.push_back(comp->dc_tbl_no);
      h.scan_ac.push_back(comp->ac_tbl_no);
    }
    h.ss = info.Ss;
    h.se = info.Se;
    h.ah = info.Ah;
    h.al = info.Al;
    for (int t = 0; t < 4; ++t) {
      if (info.quant_tbl_ptrs[t] != nullptr) {
        h.quant_present[t] = true;
        for (int k = 0; k < 64; ++k) h.quant[t][k] = info.quant_tbl_ptrs[t]->quantval[k];
      }
      for (int ac = 0; ac < 2; ++ac) {
        const JHUFF_TBL* table = ac ? info.ac_huff_tbl_ptrs[t] : info.dc_huff_tbl_ptrs[t];
        if (table == nullptr) continue;
        (ac ? h.ac_present : h.dc_present)[t] = true;
        uint8_t* bits = ac ? h.ac_bits[t] : h.dc_bits[t];
        int total = 0;
        for (int l = 0; l < 16; ++l) {
          // libjpeg leaves bits[0] unused and counts codes of length l at bits[l], so the counts
          // move down by one here.
          bits[l] = table->bits[l + 1];
          // The sum of the counts is the number of symbols, and only that many of the huffval
          // entries are copied.
          total += bits[l];
        }
        (ac ? h.ac_values : h.dc_values)[t].assign(table->huffval, table->huffval + total);
      }
    }
    return h;
  });
}

// Decodes to the stream's own colour space with plain settings, so the samples show the inverse
// transform without colour conversion or smoothing on top.
std::optional<jpeg_samples> libjpeg_decode(const std::vector<uint8_t>& stream, int scale,
                                           const std::vector<uint8_t>* tables) {
  return after_header(stream, tables, [scale](jpeg_decompress_struct& info) -> std::optional<jpeg_samples> {
    // These settings belong between reading the header, which sets the defaults, and starting
    // decompression, which acts on them.
    info.out_color_space = info.jpeg_color_space;
    // Without fancy upsampling, subsampled chroma is replicated, not interpolated.
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    info.dct_method = JDCT_ISLOW;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(scale);
    jpeg_start_decompress(&info);
    jpeg_samples out;
    // The output size is known only after the start call has applied the scale: width 17 at scale
    // 2 becomes 9.
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.components = info.output_components;
    const size_t row_bytes = static_cast<size_t>(out.width) * out.components;
    out.samples.resize(row_bytes * out.height);
    // libjpeg advances output_scanline itself as rows are read, and it also picks the destination
    // of the next row.
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out.samples.data() + row_bytes * info.output_scanline;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return out;
  });
}

// Compresses samples that are already in the stream's colour space; any libjpeg error gives an
// empty vector.
std::vector<uint8_t> libjpeg_encode(const jpeg_samples& image, const libjpeg_encoding& encoding) {
  jpeg_compress_struct info;
  error_manager errors;
  info.err = &errors.base;
  quiet_errors(errors);
  // Starting from null and 0 makes libjpeg allocate the buffer, which the caller must free;
  // destroying the compressor does not.
  unsigned char* memory = nullptr;
  unsigned long size = 0;
  // The compressor keeps a pointer to these scans, so they have to live until compression
  // finishes.
  jpeg_scan_info scans[4];
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(memory);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &memory, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = image.components;
  const J_COLOR_SPACE space = image.components == 1   ? JCS_GRAYSCALE
                              : image.components == 3 ? JCS_YCbCr
                              : image.components == 4 ? JCS_CMYK
                                                      : JCS_UNKNOWN;
  info.in_color_space = space;
  // The defaults depend on in_color_space, so that is set first, and everything chosen below
  // overrides them.
  jpeg_set_defaults(&info);
  // This call also resets the JFIF flag and the sampling factors, so both are set after it.
  jpeg_set_colorspace(&info, space);
  info.write_JFIF_header = encoding.jfif && (image.components == 1 || image.components == 3) ? TRUE : FALSE;
  // TRUE caps the quantisers at 255, as baseline streams require.
  jpeg_set_quality(&info, encoding.quality, TRUE);
  info.dct_method = JDCT_ISLOW;
  info.optimize_coding = encoding.optimize ? TRUE : FALSE;
  info.restart_interval = static_cast<unsigned>(encoding.restart_mcus);
  for (int c = 0; c < image.components; ++c) {
    // Components with no sampling given get 1x1, replacing libjpeg's default of 2x2 for luminance.
    const bool given = static_cast<size_t>(c) < encoding.sampling.size();
    info.comp_info[c].h_samp_factor = given ? encoding.sampling[c].first : 1;
    info.comp_info[c].v_samp_factor = given ? encoding.sampling[c].second : 1;
  }
  if (encoding.component_scans) {
    for (int c = 0; c < image.components; ++c) {
      // Each component gets a scan of its own with all 64 coefficients at full precision, which
      // keeps the stream sequential.
      scans[c].comps_in_scan = 1;
      scans[c].component_index[0] = c;
      scans[c].Ss = 0;
      scans[c].Se = 63;
      scans[c].Ah = 0;
      scans[c].Al = 0;
    }
    info.scan_info = scans;
    info.num_scans = image.components;
  }
  // TRUE writes all the tables, so the stream can be decoded on its own.
  jpeg_start_compress(&info, TRUE);
  const size_t row_bytes = static_cast<size_t>(image.width) * image.components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(image.samples.data()) + row_bytes * info.next_scanline;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Finishing the compression sets the final buffer address and size, so the copy has to wait
  // until after it.
  std::vector<uint8_t> out(memory, memory + size);
  std::free(memory);
  return out;
}

}  // namespace zot::test
