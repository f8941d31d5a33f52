// JPEG streams for independent decoders, and the DICOM wrapping dcmdjpeg needs.
#include "kernelstreams.h"

#include <algorithm>

#include "support/files.h"
#include "support/jpeg_fixtures.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// JPEG marker segments store 16-bit fields high byte first, the reverse of le16 below: 300 becomes
// 01 2C. Bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Height goes in before width, as the frame header requires. Component ids are the index plus 1,
// and scan_segment numbers them the same way, because a scan refers to frame components by id.
std::vector<uint8_t> frame_segment(int code, int precision, int width, int height,
                                   const std::vector<stream_component>& components) {
  std::vector<uint8_t> sof = {static_cast<uint8_t>(precision)};
  put16(sof, height);
  put16(sof, width);
  sof.push_back(static_cast<uint8_t>(components.size()));
  for (size_t i = 0; i < components.size(); ++i) {
    sof.push_back(static_cast<uint8_t>(i + 1));
    // Both sampling factors share a byte, so each must fit in four bits: h 2 and v 1 give 0x21.
    sof.push_back(static_cast<uint8_t>(components[i].h << 4 | components[i].v));
    sof.push_back(static_cast<uint8_t>(components[i].quant_table));
  }
  return segment(code, sof);
}

// The last three bytes mean different things per process: a lossless scan carries the predictor in
// ss, 0 in se and the point transform in al, while a baseline scan carries the coefficient range 0
// to 63. The last byte's high nibble stays 0 as long as al is below 16.
std::vector<uint8_t> scan_segment(const std::vector<stream_component>& components, int ss, int se, int al) {
  std::vector<uint8_t> sos = {static_cast<uint8_t>(components.size())};
  for (size_t i = 0; i < components.size(); ++i) {
    sos.push_back(static_cast<uint8_t>(i + 1));
    sos.push_back(static_cast<uint8_t>(components[i].dc_table << 4 | components[i].ac_table));
  }
  for (int b : {ss, se, al}) sos.push_back(static_cast<uint8_t>(b));
  return segment(0xDA, sos);
}

// ---- DICOM, explicit VR little endian

void le16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void le32(std::vector<uint8_t>& out, uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}

// Takes the value by copy because it may have to grow: DICOM values have even length, with UIDs
// padded by a zero byte and text by a space. The length is taken after padding, so the
// 25-character SOP class UID is written with length 26.
void element(std::vector<uint8_t>& out, uint16_t group, uint16_t number, const char* vr,
             std::vector<uint8_t> value) {
  if (value.size() % 2 != 0) value.push_back(vr[0] == 'U' && vr[1] == 'I' ? 0 : ' ');
  le16(out, group);
  le16(out, number);
  out.push_back(static_cast<uint8_t>(vr[0]));
  out.push_back(static_cast<uint8_t>(vr[1]));
  const std::string code(vr, 2);
  // These VRs use the long header, two reserved bytes and a 32-bit length; the others written here
  // have a 16-bit length straight after the VR.
  if (code == "OB" || code == "OW" || code == "UN" || code == "SQ" || code == "UT") {
    le16(out, 0);
    le32(out, static_cast<uint32_t>(value.size()));
  } else {
    le16(out, static_cast<uint32_t>(value.size()));
  }
  append(out, value);
}
std::vector<uint8_t> text(const std::string& s) {
  return {s.begin(), s.end()};
}
std::vector<uint8_t> us(int v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

std::vector<uint8_t> dicom_file(const std::vector<uint8_t>& stream, int precision, int width, int height,
                                int components) {
  const std::string sop_class = "1.2.840.10008.5.1.4.1.1.7", instance = "1.2.826.0.1.3680043.2.1125.1.1";
  // The meta group is collected on its own first, because its leading element, (0002,0000), holds
  // the byte count of what follows it in the group.
  std::vector<uint8_t> meta;
  element(meta, 0x0002, 0x0001, "OB", {0, 1});
  element(meta, 0x0002, 0x0002, "UI", text(sop_class));
  element(meta, 0x0002, 0x0003, "UI", text(instance));
  element(meta, 0x0002, 0x0010, "UI", text("1.2.840.10008.1.2.4.57"));  // lossless, any predictor
  element(meta, 0x0002, 0x0012, "UI", text("1.2.826.0.1.3680043.2.1125.1"));
  std::vector<uint8_t> file(128, 0);
  append(file, text("DICM"));
  std::vector<uint8_t> length;
  le32(length, static_cast<uint32_t>(meta.size()));
  element(file, 0x0002, 0x0000, "UL", length);
  append(file, meta);
  element(file, 0x0008, 0x0016, "UI", text(sop_class));
  element(file, 0x0008, 0x0018, "UI", text(instance));
  element(file, 0x0008, 0x0060, "CS", text("OT"));
  element(file, 0x0028, 0x0002, "US", us(components));
  element(file, 0x0028, 0x0004, "CS", text(components == 1 ? "MONOCHROME2" : "RGB"));
  // Planar configuration 0 means the components are interleaved by pixel; the element applies only
  // when a pixel has more than one sample.
  if (components > 1) element(file, 0x0028, 0x0006, "US", us(0));
  element(file, 0x0028, 0x0010, "US", us(height));
  element(file, 0x0028, 0x0011, "US", us(width));
  // Precision 12 gives 16 bits allocated, 12 stored and high bit 11. The 0 in (0028,0103) marks
  // the samples as unsigned.
  element(file, 0x0028, 0x0100, "US", us(precision > 8 ? 16 : 8));
  element(file, 0x0028, 0x0101, "US", us(precision));
  element(file, 0x0028, 0x0102, "US", us(precision - 1));
  element(file, 0x0028, 0x0103, "US", us(0));
  // Encapsulated pixel data: an empty offset table item, one fragment, the sequence delimiter.
  le16(file, 0x7FE0), le16(file, 0x0010), file.push_back('O'), file.push_back('B'), le16(file, 0);
  // The length is left undefined, so the delimiter item written at the end is what closes the
  // pixel data.
  le32(file, 0xFFFFFFFF);
  le16(file, 0xFFFE), le16(file, 0xE000), le32(file, 0);
  std::vector<uint8_t> fragment = stream;
  // Fragments need an even length too. The pad byte lands after the stream's EOI, outside the JPEG
  // data.
  if (fragment.size() % 2 != 0) fragment.push_back(0);
  le16(file, 0xFFFE), le16(file, 0xE000), le32(file, static_cast<uint32_t>(fragment.size()));
  append(file, fragment);
  le16(file, 0xFFFE), le16(file, 0xE0DD), le32(file, 0);
  return file;
}

}  // namespace

// The payload is one class and id byte, 16 counts of codes per length, then the values, hence the
// 17. AC table 1 starts with 0x11.
std::vector<uint8_t> dht_segment(int table_class, int id, const huffman_spec& spec) {
  std::vector<uint8_t> payload(17 + spec.values.size());
  payload[0] = static_cast<uint8_t>(table_class << 4 | id);
  std::copy(spec.bits, spec.bits + 16, payload.begin() + 1);
  std::copy(spec.values.begin(), spec.values.end(), payload.begin() + 17);
  return segment(0xC4, payload);
}

// The number of tables sets the number of components. Their sampling factors stay at 1, so each
// pixel contributes one difference per component in turn.
std::vector<uint8_t> lossless_stream(int precision, int width, int height, int predictor, int point_transform,
                                     const std::vector<huffman_spec>& tables,
                                     const std::vector<uint8_t>& entropy) {
  std::vector<stream_component> components(tables.size());
  for (size_t i = 0; i < components.size(); ++i) components[i].dc_table = static_cast<int>(i);
  std::vector<uint8_t> s = {0xFF, 0xD8};
  append(s, frame_segment(0xC3, precision, width, height, components));
  for (size_t i = 0; i < tables.size(); ++i) append(s, dht_segment(0, static_cast<int>(i), tables[i]));
  append(s, scan_segment(components, predictor, 0, point_transform));
  // The entropy data is copied unchanged, so it must arrive flushed to a whole byte and with its
  // 0xFF bytes already stuffed.
  append(s, entropy);
  s.push_back(0xFF), s.push_back(0xD9);
  return s;
}

std::vector<uint8_t> baseline_stream(int width, int height, const std::vector<stream_component>& components,
                                     const std::vector<std::vector<uint8_t>>& quant_zigzag,
                                     const std::vector<huffman_spec>& dc, const std::vector<huffman_spec>& ac,
                                     const std::vector<uint8_t>& entropy) {
  std::vector<uint8_t> s = {0xFF, 0xD8};
  for (size_t i = 0; i < quant_zigzag.size(); ++i) {
    // The high nibble of this byte is the entry size, 0 for 8 bits, so each table is expected as
    // 64 single bytes. The index is the id that a component's quant_table refers to.
    std::vector<uint8_t> payload = {static_cast<uint8_t>(i)};
    append(payload, quant_zigzag[i]);
    append(s, segment(0xDB, payload));
  }
  append(s, frame_segment(0xC0, 8, width, height, components));
  for (size_t i = 0; i < dc.size(); ++i) append(s, dht_segment(0, static_cast<int>(i), dc[i]));
  for (size_t i = 0; i < ac.size(); ++i) append(s, dht_segment(1, static_cast<int>(i), ac[i]));
  append(s, scan_segment(components, 0, 63, 0));
  append(s, entropy);
  s.push_back(0xFF), s.push_back(0xD9);
  return s;
}

// An empty result covers several causes alike: tool missing, file not written, decoder failing, or
// pixel data absent or too short. The file names are fixed, so calls sharing a folder overwrite
// each other's files.
std::optional<std::vector<uint16_t>> dcmtk_lossless_samples(const std::string& folder,
                                                            const std::vector<uint8_t>& stream, int precision,
                                                            int width, int height, int components) {
  if (!tool_available("dcmdjpeg")) return std::nullopt;
  const std::string in = folder + "/lossless.dcm", out = folder + "/decoded.dcm";
  if (!write_file(in, dicom_file(stream, precision, width, height, components))) return std::nullopt;
  // The +px option makes dcmdjpeg store colour by pixel, which gives the interleaved order this
  // function returns.
  if (run_tool({"dcmdjpeg", "+px", in, out}) != 0) return std::nullopt;
  // The uncompressed pixel data: (7FE0,0010) OB or OW, two reserved bytes and a 32-bit length.
  const std::vector<uint8_t> file = read_file(out);
  const size_t bytes_per_sample = precision > 8 ? 2 : 1;
  const size_t count = size_t(width) * height * components;
  const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00, 'O'};
  const auto found = std::search(file.begin(), file.end(), tag, tag + 5);
  const size_t at = static_cast<size_t>(found - file.begin());
  // The header takes 12 bytes: tag 4, VR 2, reserved 2, length 4. This check has to come before
  // the length bytes are read.
  if (found == file.end() || at + 12 > file.size()) return std::nullopt;
  // The top byte is widened before the shift, since 128 or more shifted left by 24 does not fit an
  // int.
  const size_t length = file[at + 8] | file[at + 9] << 8 | file[at + 10] << 16 | size_t{file[at + 11]} << 24;
  // The length may exceed the samples because of even padding: 61 by 23 at 8 bits is 1403 bytes,
  // stored as 1404.
  if (length < count * bytes_per_sample || at + 12 + length > file.size()) return std::nullopt;
  std::vector<uint16_t> samples(count);
  const uint8_t* data = file.data() + at + 12;
  for (size_t i = 0; i < count; ++i)
    samples[i] = bytes_per_sample == 1 ? data[i] : static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
  return samples;
}

}  // namespace zot::test
