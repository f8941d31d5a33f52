// Inverse DCTs of the generic decoding path: AAN at full size, and the reduced sizes of scaled output.
#include "lib/qvjpeg/idct.h"

namespace zot {

namespace {

// A 32-bit value whose additions and multiplications wrap, with an arithmetic right shift: valid streams
// never wrap, damaged ones must not make the arithmetic undefined.
struct w32 {
  uint32_t v;
  constexpr w32() : v(0) {}
  constexpr w32(int32_t x) : v(static_cast<uint32_t>(x)) {}
  constexpr int32_t get() const { return static_cast<int32_t>(v); }
  friend constexpr w32 operator+(w32 a, w32 b) { return from(a.v + b.v); }
  friend constexpr w32 operator-(w32 a, w32 b) { return from(a.v - b.v); }
  friend constexpr w32 operator*(w32 a, w32 b) { return from(a.v * b.v); }
  friend constexpr w32 operator>>(w32 a, int n) { return w32(a.get() >> n); }
  friend constexpr w32 operator<<(w32 a, int n) { return from(a.v << n); }
  static constexpr w32 from(uint32_t u) {
    w32 r;
    r.v = u;
    return r;
  }
};

// The AAN transform's results carry 13 fractional bits (10 from the scaled tables, 3 from the two
// passes); the final shift rounds them to the nearest sample.
constexpr int kOutputShift = 13;
constexpr int32_t kHalfOutput = 1 << (kOutputShift - 1);

// (x * c) >> 8, the AAN multiplication by an 8-bit constant.
constexpr w32 mul8(w32 x, int32_t c) {
  return (x * w32(c)) >> 8;
}

// The AAN butterflies of one column or row; outputs in natural order.
inline void aan(const w32 in[8], w32 out[8]) {
  const w32 t10 = in[0] + in[4];
  const w32 t11 = in[0] - in[4];
  const w32 t13 = in[2] + in[6];
  const w32 t12 = mul8(in[2] - in[6], 362) - t13;
  const w32 e0 = t10 + t13;
  const w32 e3 = t10 - t13;
  const w32 e1 = t11 + t12;
  const w32 e2 = t11 - t12;

  const w32 z13 = in[5] + in[3];
  const w32 z10 = in[5] - in[3];
  const w32 z11 = in[1] + in[7];
  const w32 z12 = in[1] - in[7];
  const w32 o7 = z11 + z13;
  const w32 z5 = mul8(z10 + z12, 473);
  const w32 o6 = mul8(z10, -669) + z5 - o7;
  const w32 o5 = mul8(z11 - z13, 362) - o6;
  const w32 o4 = mul8(z12, 277) - z5 + o5;

  out[0] = e0 + o7;
  out[1] = e1 + o6;
  out[2] = e2 + o5;
  out[3] = e3 - o4;
  out[4] = e3 + o4;
  out[5] = e2 - o5;
  out[6] = e1 - o6;
  out[7] = e0 - o7;
}

// The islow butterflies of the reduced 4x4 output on inputs 0, 1, 2, 3, 5, 6, 7 (4 is not used);
// `round` and `shift` descale.
inline void reduced4(const w32 in[8], w32 out[4], int32_t round, int shift) {
  const w32 t0 = in[0] * w32(16384);
  const w32 t2 = in[2] * w32(15137) - in[6] * w32(6270);
  const w32 p = t0 + t2;
  const w32 q = t0 - t2;
  const w32 a = in[5] * w32(11893) - in[3] * w32(17799) + in[1] * w32(8697) - in[7] * w32(1730);
  const w32 b = in[3] * w32(7373) - in[5] * w32(4926) - in[7] * w32(4176) + in[1] * w32(20995);
  out[0] = (p + b + w32(round)) >> shift;
  out[1] = (q + a + w32(round)) >> shift;
  out[2] = (q - a + w32(round)) >> shift;
  out[3] = (p - b + w32(round)) >> shift;
}

inline void reduced2(const w32 in[8], w32 out[2], int32_t round, int shift) {
  const w32 a = in[5] * w32(6967) - in[3] * w32(10426) - in[7] * w32(5906) + in[1] * w32(29692);
  const w32 t = in[0] * w32(32768);
  out[0] = (t + a + w32(round)) >> shift;
  out[1] = (t - a + w32(round)) >> shift;
}

const int32_t* prepared_table(const jdl_context* c, int component) {
  return c->prepared[c->quant_selector[component]].values;
}

}  // namespace

void jdl_idct_8x8_block(int32_t* block, const int32_t* quant) {
  w32 ws[64];
  for (int col = 0; col < 8; ++col) {
    w32 in[8];
    bool ac_zero = true;
    for (int r = 0; r < 8; ++r) {
      in[r] = w32(block[r * 8 + col]);
      if (r > 0 && block[r * 8 + col] != 0) ac_zero = false;
      if (quant != nullptr) in[r] = in[r] * w32(quant[r * 8 + col]);
    }
    if (ac_zero) {
      for (int r = 0; r < 8; ++r) ws[r * 8 + col] = in[0];
      continue;
    }
    w32 out[8];
    aan(in, out);
    for (int r = 0; r < 8; ++r) ws[r * 8 + col] = out[r];
  }
  for (int row = 0; row < 8; ++row) {
    w32 in[8];
    bool ac_zero = true;
    for (int k = 0; k < 8; ++k) {
      in[k] = ws[row * 8 + k];
      if (k > 0 && in[k].v != 0) ac_zero = false;
    }
    // Input 0 reaches every output with weight one and no multiplication, so adding one half there
    // rounds the final shift of all eight.
    in[0] = in[0] + w32(kHalfOutput);
    int32_t* out = block + row * 8;
    if (ac_zero) {
      const int32_t dc = (in[0] >> kOutputShift).get();
      for (int k = 0; k < 8; ++k) out[k] = dc;
      continue;
    }
    w32 res[8];
    aan(in, res);
    for (int k = 0; k < 8; ++k) out[k] = (res[k] >> kOutputShift).get();
  }
}

// The all-zero shortcuts of the reduced forms round as the full formulas do, so that a block gives the
// same samples whichever way it is computed.
void jdl_idct_4x4_block(int32_t* block) {
  w32 ws[4 * 8];
  for (int col = 0; col < 8; ++col) {
    if (col == 4) continue;
    w32 in[8];
    for (int r = 0; r < 8; ++r) in[r] = w32(block[r * 8 + col]);
    if ((in[1].v | in[2].v | in[3].v | in[5].v | in[6].v | in[7].v) == 0) {
      for (int r = 0; r < 4; ++r) ws[r * 8 + col] = in[0] << 2;
      continue;
    }
    w32 out[4];
    reduced4(in, out, 2048, 12);
    for (int r = 0; r < 4; ++r) ws[r * 8 + col] = out[r];
  }
  for (int row = 0; row < 4; ++row) {
    const w32* in = ws + row * 8;
    int32_t* out = block + row * 8;
    if ((in[1].v | in[2].v | in[3].v | in[5].v | in[6].v | in[7].v) == 0) {
      const int32_t dc = ((in[0] + w32(16)) >> 5).get();
      for (int k = 0; k < 4; ++k) out[k] = dc;
      continue;
    }
    w32 res[4];
    reduced4(in, res, 262144, 19);
    for (int k = 0; k < 4; ++k) out[k] = res[k].get();
  }
}

void jdl_idct_2x2_block(int32_t* block) {
  w32 ws[2 * 8];
  for (int col = 0; col < 8; ++col) {
    if (col == 2 || col == 4 || col == 6) continue;
    w32 in[8];
    for (int r = 0; r < 8; ++r) in[r] = w32(block[r * 8 + col]);
    if ((in[1].v | in[3].v | in[5].v | in[7].v) == 0) {
      ws[col] = ws[8 + col] = in[0] << 2;
      continue;
    }
    w32 out[2];
    reduced2(in, out, 4096, 13);
    ws[col] = out[0];
    ws[8 + col] = out[1];
  }
  for (int row = 0; row < 2; ++row) {
    const w32* in = ws + row * 8;
    int32_t* out = block + row * 8;
    if ((in[1].v | in[3].v | in[5].v | in[7].v) == 0) {
      out[0] = out[1] = ((in[0] + w32(16)) >> 5).get();
      continue;
    }
    w32 res[2];
    reduced2(in, res, 524288, 20);
    out[0] = res[0].get();
    out[1] = res[1].get();
  }
}

void jdl_idct_1x1_block(int32_t* block) {
  block[0] = ((w32(block[0]) + w32(4)) >> 3).get();
}

void jdl_idct_8x8(jdl_context*, jdl_block* b, int) {
  // A block that ended at its first AC position holds its DC term only: every sample is the DC's.
  if (b->end_index == 1) {
    const int32_t dc = ((w32(b->coef[0]) + w32(kHalfOutput)) >> kOutputShift).get();
    for (int k = 0; k < 64; ++k) b->coef[k] = dc;
    return;
  }
  jdl_idct_8x8_block(b->coef);
}

void jdl_dequant_idct_8x8(jdl_context* c, jdl_block* b, int component) {
  jdl_idct_8x8_block(b->coef, prepared_table(c, component));
}

void jdl_idct_4x4(jdl_context*, jdl_block* b, int) {
  jdl_idct_4x4_block(b->coef);
}

void jdl_idct_2x2(jdl_context*, jdl_block* b, int) {
  jdl_idct_2x2_block(b->coef);
}

void jdl_idct_1x1(jdl_context*, jdl_block* b, int) {
  jdl_idct_1x1_block(b->coef);
}

}  // namespace zot
