// The header of a JBIG bi-level image entity (T.82, as TIFF-FX stores it with Compression 9): its
// fields as a record, and as format information that also walks the stripes to find a NEWLEN.
#pragma once

#include <cstdint>

#include "framework/base/header.h"
#include "framework/base/statuscode.h"

namespace zot {

class ZOT_JBIGAttributes {
 public:
  static constexpr uint32_t kDpTableBytes = 1728;

  virtual ~ZOT_JBIGAttributes() = default;

  virtual void set_dl(uint8_t v) { dl_ = v; }
  virtual uint8_t dl() const { return dl_; }
  virtual void set_d(uint8_t v) { d_ = v; }
  virtual uint8_t d() const { return d_; }
  virtual void set_p(uint8_t v) { p_ = v; }
  virtual uint8_t p() const { return p_; }
  virtual void set_l0(uint32_t v) { l0_ = v; }
  virtual uint32_t l0() const { return l0_; }
  virtual void set_mx(uint8_t v) { mx_ = v; }
  virtual uint8_t mx() const { return mx_; }
  virtual void set_my(uint8_t v) { my_ = v; }
  virtual uint8_t my() const { return my_; }
  virtual void set_order(uint8_t v) { order_ = v; }
  virtual uint8_t order() const { return order_; }
  virtual void set_options(uint8_t v) { options_ = v; }
  virtual uint8_t options() const { return options_; }
  // The private deterministic-prediction table, as stored in the stream.
  virtual uint8_t* dp_table() { return dp_table_; }
  virtual const uint8_t* dp_table() const { return dp_table_; }

  // DPON and DPPRIV without DPLAST: a private table follows the header.
  virtual bool has_private_dp() const { return (options_ & 7) == 6; }
  virtual bool is_valid() const;

 private:
  uint8_t dl_ = 0;
  uint8_t d_ = 0;
  uint8_t p_ = 0;
  uint32_t l0_ = 128;
  uint8_t mx_ = 0;
  uint8_t my_ = 0;
  uint8_t order_ = 0;
  uint8_t options_ = 0;
  uint8_t dp_table_[kDpTableBytes] = {};
};

class ZOT_JBIGInfo : public ZOT_FormatInfo, public ZOT_JBIGAttributes {
 public:
  // How far `survey` could read a stream.
  enum class Extent {
    cut_in_header,     // fewer than the header's 20 bytes: no field was taken
    cut_after_header,  // the header taken; its private table or stripes end early or hold a stray marker
    whole,             // every stripe walked
  };

  explicit ZOT_JBIGInfo(ZOT_Manager* manager) : ZOT_FormatInfo(manager) {}

  const char* format_key() const override { return "jbig"; }

  // Reads the stream as `load` does, for a check that leaves damaged data to the stream's decoder: a
  // stream that ends early, or holds a marker no stripe may hold, is not refused and reports nothing;
  // `extent` says how far it was read. False after an error report for a header whose fields are not
  // valid. The storage stays where the walk ended, or where reading began when the stream is not whole.
  bool survey(ZOT_InputStorage* storage, Extent* extent);

 protected:
  // Reads the header into the attributes and the image header, then walks the stripes of one plane
  // for a NEWLEN, which gives the image's real height. The storage stays where the walk ended. A stream
  // that is not whole is refused as damaged data.
  bool load_internal(ZOT_InputStorage* storage) override;

 private:
  // The 20 header bytes into the attributes and the image header.
  void take_header(const uint8_t* bih);
  // Walks the stripe data entities of one plane and layer, marker by marker; false when the data ends
  // or holds a marker no stripe may hold. Leaves the storage after the last stripe walked.
  bool walk_stripes(ZOT_InputStorage* storage);
  // Reports `code`, puts the storage back where loading began, and answers false.
  bool refuse(ZOT_InputStorage* storage, ZOT_StatusCode code);

  int64_t start_ = 0;
};

}  // namespace zot
