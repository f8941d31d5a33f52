// Processor identification over synthetic CPUID records (the model table of the one named vendor, the
// feature rules, the variant map and its cap at the processor's features), the machine's own choice,
// the once-only initialisation, the entries' dispatch, and the cache size read from leaf 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "lib/qvjpeg/kernels/decode/vecmemory.h"
#include "lib/qvjpeg/kernels/dispatch/cpuidentify.h"
#include "lib/qvjpeg/kernels/kernels.h"

namespace zot {
namespace {

// The order matters: read compares with >=, so each level also sets the feature bits of the levels
// before it. ssse3, for instance, reports SSE, SSE2, SSE3 and SSSE3. A new level has to go in at
// its place in this sequence.
enum feature_level { none, sse, sse2, sse3, ssse3, sse41, sse42 };

// A processor described by the facts the identification reads.
struct synthetic_cpu {
  std::string vendor = "GenuineIntel";
  uint32_t family = 6, model = 0, extended_family = 0;
  feature_level features = none;
  uint32_t cores = 1;
  bool has_64bit = false, ht = false, bit30 = false;
  uint32_t max_leaf = 4;
  // EAX, EBX, ECX, EDX. The low byte of EAX is the number of calls the leaf needs, so the default
  // 1 with zeros elsewhere lists no cache descriptor.
  cpuid_regs leaf2{1, 0, 0, 0};

  // Answers in place of the CPUID instruction. The result is cleared first, so a leaf that is not
  // modelled, or that lies past max_leaf, reads as zeros; the subleaf is ignored.
  static void read(const void* context, uint32_t leaf, uint32_t, cpuid_regs* out) {
    const auto& c = *static_cast<const synthetic_cpu*>(context);
    *out = {};
    if (leaf == 0) {
      out->eax = c.max_leaf;
      std::memcpy(&out->ebx, c.vendor.data(), 4);
      std::memcpy(&out->edx, c.vendor.data() + 4, 4);
      std::memcpy(&out->ecx, c.vendor.data() + 8, 4);
    } else if (leaf == 1) {
      // Families 6 and 15 carry the model in two fields, four low bits and the extended bits:
      // model 23 (0x17) is stored as 7 with extended model 1, and 143 (0x8F) as 15 with 8. For
      // other families the model goes in whole, so it must stay below 16 or it would spill into
      // the family bits.
      const uint32_t model = c.family == 6 || c.family == 15 ? c.model & 0xF : c.model;
      const uint32_t extended_model = c.family == 6 || c.family == 15 ? c.model >> 4 : 0;
      out->eax = (model << 4) | (c.family << 8) | (extended_model << 16) | (c.extended_family << 20);
      out->ebx = (c.ht ? 2u : 1u) << 16;
      if (c.features >= sse) out->edx |= 1u << 25;
      if (c.features >= sse2) out->edx |= 1u << 26;
      if (c.ht) out->edx |= 1u << 28;
      if (c.bit30) out->edx |= 1u << 30;
      if (c.features >= sse3) out->ecx |= 1u << 0;
      if (c.features >= ssse3) out->ecx |= 1u << 9;
      if (c.features >= sse41) out->ecx |= 1u << 19;
      if (c.features >= sse42) out->ecx |= 1u << 20;
    } else if (leaf == 2 && c.max_leaf >= 2) {
      *out = c.leaf2;
    } else if (leaf == 4 && c.max_leaf >= 4) {
      // Leaf 4 holds the core count less one in its top six bits, so cores must be 1 to 64; four
      // cores give 3 << 26.
      out->eax = (c.cores - 1) << 26;
    } else if (leaf == 0x80000000u) {
      out->eax = c.has_64bit ? 0x80000008u : 0;
    } else if (leaf == 0x80000001u) {
      out->edx = c.has_64bit ? 1u << 29 : 0;
    }
  }
  // Holds a pointer to this object, not a copy: the synthetic_cpu must outlive the source, and
  // fields changed later show through a source made earlier.
  cpuid_source source() const { return {true, read, this}; }
};

struct identify_case {
  const char* name;
  synthetic_cpu cpu;
  int32_t type, variant;
  kernel_status status;
};

synthetic_cpu intel(uint32_t family, uint32_t model, feature_level f) {
  synthetic_cpu c;
  c.family = family;
  c.model = model;
  c.features = f;
  return c;
}

template <class F>
synthetic_cpu with(synthetic_cpu c, F change) {
  change(c);
  return c;
}

// Each row gives the type code, the variant and the status. The code comes from the model or from
// the features; the variant is the code's variant, held down to what the features allow. Model 23
// shows both: code 68 means variant 5, yet with SSSE3 only the result is 4.
TEST(CpuIdentify, TypeCodesAndVariantsOfSyntheticProcessors) {
  const auto amd = [](feature_level f, bool has_64bit) {
    synthetic_cpu c = intel(15, 1, f);
    c.vendor = "AuthenticAMD";
    c.extended_family = 8;
    c.has_64bit = has_64bit;
    return c;
  };
  // Codes 64 to 69 are the feature codes, one per level from SSE to SSE4.2, given to models the
  // table does not list. Bit 30 comes before the model table: family 6 model 23 gets 17 instead of
  // 68, and with it variant 1 despite SSE4.1. Vendors other than GenuineIntel still get a variant,
  // but with kernel_cpu_unidentified.
  std::vector<identify_case> cases = {
      {"Intel family 6 model 23 with SSE4.1", intel(6, 23, sse41), 68, 5, 0},
      {"model 23 without SSE4.1 keeps to its features", intel(6, 23, ssse3), 68, 4, 0},
      {"model 26", intel(6, 26, sse42), 35, 5, 0},
      {"model 28", intel(6, 28, ssse3), 36, 4, 0},
      {"model 15 with four cores", with(intel(6, 15, ssse3), [](auto& c) { c.cores = 4; }), 34, 4, 0},
      {"model 15 with two cores", with(intel(6, 15, ssse3), [](auto& c) { c.cores = 2; }), 33, 4, 0},
      {"model 14 with two cores", with(intel(6, 14, sse3), [](auto& c) { c.cores = 2; }), 11, 3, 0},
      {"model 14 with one core", intel(6, 14, sse3), 10, 3, 0},
      {"model 9", intel(6, 9, sse2), 9, 2, 0},
      {"model 13", intel(6, 13, sse2), 9, 2, 0},
      {"model 7", intel(6, 7, sse), 5, 1, 0},
      {"model 11", intel(6, 11, sse), 5, 1, 0},
      {"model 3", intel(6, 3, none), 4, 0, 0},
      {"model 1", intel(6, 1, none), 3, 0, 0},
      {"family 5 model 4, whatever its features", intel(5, 4, sse2), 2, 0, 0},
      {"family 5 model 2", intel(5, 2, none), 1, 0, 0},
      {"family 6 model 2 by features", intel(6, 2, sse2), 65, 2, 0},
      {"family 6 model 4 by features", intel(6, 4, sse), 64, 1, 0},
      {"family 6 model 12 by features", intel(6, 12, sse3), 66, 3, 0},
      {"family 6 model 16 by features", intel(6, 16, ssse3), 67, 4, 0},
      {"family 6 model 22 by features", intel(6, 22, sse41), 68, 5, 0},
      {"family 6 model 24 by features", intel(6, 24, sse2), 65, 2, 0},
      {"family 6 model 27 by features", intel(6, 27, sse42), 69, 5, 0},
      {"family 6 model 143 by features", intel(6, 143, sse42), 69, 5, 0},
      {"family 15 with SSE3 and 64-bit", with(intel(15, 4, sse3), [](auto& c) { c.has_64bit = true; }), 32, 3,
       0},
      {"family 15 with SSE3", intel(15, 3, sse3), 8, 3, 0},
      {"family 15 without SSE3, hyper-threaded", with(intel(15, 2, sse2), [](auto& c) { c.ht = true; }), 7, 2,
       0},
      {"family 15 without SSE3", intel(15, 2, sse2), 6, 2, 0},
      {"family 15 with extended family 1 by features",
       with(intel(15, 4, sse3), [](auto& c) { c.extended_family = 1, c.has_64bit = true; }), 66, 3, 0},
      {"flag bit 30 with family 7", with(intel(7, 0, sse), [](auto& c) { c.bit30 = true; }), 16, 1, 0},
      {"flag bit 30 with family 6", with(intel(6, 23, sse41), [](auto& c) { c.bit30 = true; }), 17, 1, 0},
      {"another vendor with SSE2", amd(sse2, true), 65, 2, kernel_cpu_unidentified},
      {"another vendor with SSE4.2", amd(sse42, true), 69, 5, kernel_cpu_unidentified},
      {"64-bit support alone", amd(none, true), 96, 0, kernel_cpu_unidentified},
      {"another vendor with family 6 model 23",
       with(intel(6, 23, sse2), [](auto& c) { c.vendor = "CentaurHauls"; }), 65, 2, kernel_cpu_unidentified},
      {"nothing at all", intel(4, 1, none), 0, 0, 0},
  };
  for (const identify_case& c : cases) {
    SCOPED_TRACE(c.name);
    const cpuid_source source = c.cpu.source();
    EXPECT_EQ(cpu_type(source), c.type);
    // Starts at -1, which is no variant, so that a call that leaves it unwritten cannot pass for
    // variant 0.
    int32_t variant = -1;
    EXPECT_EQ(cpu_choose_variant(source, &variant), c.status);
    EXPECT_EQ(variant, c.variant);
    EXPECT_EQ(cpu_is_genuine_intel(source), c.cpu.vendor == "GenuineIntel");
  }
  // A source without CPUID: the status reports the failure, but the variant is still written, as
  // 0, so a caller can go on with the generic slot.
  const cpuid_source no_cpuid{};
  int32_t variant = -1;
  EXPECT_EQ(cpu_type(no_cpuid), 0);
  EXPECT_EQ(cpu_choose_variant(no_cpuid, &variant), kernel_cpu_unidentified);
  EXPECT_EQ(variant, 0);
}

TEST(CpuIdentify, EveryTypeCodeMapsToItsVariant) {
  // The bare mapping, without the cap by features: 68 gives 5 here whatever the processor has.
  // Codes not listed fall to 0, tried with 12, 37 and 70, each one past a code that does map
  // elsewhere.
  const std::vector<std::pair<std::vector<int32_t>, int32_t>> map = {
      {{5, 16, 17, 64}, 1},  {{6, 7, 9, 65}, 2}, {{8, 10, 11, 32, 66}, 3},
      {{33, 34, 36, 67}, 4}, {{35, 68, 69}, 5},  {{0, 1, 2, 3, 4, 96, 12, 37, 70}, 0}};
  for (const auto& [codes, variant] : map)
    for (int32_t code : codes) EXPECT_EQ(cpu_variant_of_type(code), variant) << code;
}

TEST(CpuIdentify, QueriesReadTheirBits) {
  synthetic_cpu c = intel(6, 0x8F, sse42);
  c.cores = 6;
  c.has_64bit = true;
  c.ht = true;
  const cpuid_source s = c.source();
  EXPECT_TRUE(cpu_has_cpuid(s));
  EXPECT_EQ(cpu_max_basic_leaf(s), 4u);
  EXPECT_TRUE(cpu_has_sse(s) && cpu_has_sse2(s) && cpu_has_sse3(s) && cpu_has_ssse3(s));
  EXPECT_TRUE(cpu_has_sse41(s) && cpu_has_sse42(s) && cpu_has_ht(s) && cpu_has_64bit(s));
  EXPECT_FALSE(cpu_has_mmx(s) || cpu_has_tsc(s));
  EXPECT_EQ(cpu_cores_per_package(s), 6u);
  cpu_info_record info{};
  c.leaf2 = {0x00B0B001, 0, 0, 0x00490000};
  EXPECT_EQ(cpu_get_info(&info, c.source()), 0x00B0B001u);
  EXPECT_EQ(info.family, 6u);
  EXPECT_EQ(info.model, 0xFu);
  EXPECT_EQ(info.extended_model, 8u);
  EXPECT_EQ(info.leaf2_edx, 0x00490000u);
  EXPECT_EQ(info.cores_per_package, 6u);
  EXPECT_EQ(info.sse42, 1u);
  // Leaf 4 now lies past max_leaf, so the count falls back to 1 although cores is still 6.
  c.max_leaf = 1;
  EXPECT_EQ(cpu_cores_per_package(c.source()), 1u);
}

TEST(CpuIdentify, CacheSizeFromLeafTwo) {
  struct cache_case {
    const char* name;
    cpuid_regs leaf2;
    const char* vendor;
    int64_t bytes;
  };
  // Descriptors are single bytes of the four registers. In the first row 0x22 stands earlier, in
  // EAX, but 0x49 in EDX wins because the descriptor table ranks it first, giving 4 MiB. 0x4D
  // counts for 16 MiB in a plain register and for nothing when bit 31 is set. A low EAX byte of 2,
  // as in 0x4902, gives 0 although 0x49 is present.
  const std::vector<cache_case> cases = {
      {"the table's order decides, not the register's",
       {0x00002201, 0, 0, 0x00490000},
       "GenuineIntel",
       4 << 20},
      {"16 MiB", {0x00000001, 0x4D000000, 0, 0}, "GenuineIntel", 16 << 20},
      {"12 MiB", {0x00000001, 0, 0x4C, 0}, "GenuineIntel", 12 << 20},
      {"512 KiB", {0x00004301, 0, 0, 0}, "GenuineIntel", 512 << 10},
      {"a register with bit 31 set lists nothing", {0x00000001, 0x8000004D, 0, 0}, "GenuineIntel", 0},
      {"the call count is not a descriptor", {0x00000022, 0, 0, 0}, "GenuineIntel", 0},
      {"a leaf that needs two calls", {0x00004902, 0, 0, 0}, "GenuineIntel", 0},
      {"no descriptor of the table", {0x00000001, 0x01020304, 0, 0}, "GenuineIntel", 0},
      {"another vendor", {0x00004901, 0, 0, 0}, "AuthenticAMD", 0},
  };
  for (const cache_case& k : cases) {
    synthetic_cpu c = intel(6, 23, sse41);
    c.leaf2 = k.leaf2;
    c.vendor = k.vendor;
    EXPECT_EQ(vec_largest_cache_bytes(c.source()), k.bytes) << k.name;
  }
  // With max_leaf 1 leaf 2 cannot be asked, and cpu_cache_size says so with -1 rather than a size.
  synthetic_cpu old = intel(6, 1, none);
  old.max_leaf = 1;
  EXPECT_EQ(cpu_cache_size(vec_cache_descriptors, old.source()), -1);
}

#if defined(__x86_64__) && !defined(ZOT_JPEG_GENERIC_ONLY)
// What the processor's own feature bits allow, read by the compiler's run-time checks.
int32_t builtin_feature_variant() {
  __builtin_cpu_init();
  // Highest level first, because a processor with SSE4.1 also reports the lower ones; tested the
  // other way round, it would stop at variant 1.
  if (__builtin_cpu_supports("sse4.1") || __builtin_cpu_supports("sse4.2")) return 5;
  if (__builtin_cpu_supports("ssse3")) return 4;
  if (__builtin_cpu_supports("sse3")) return 3;
  if (__builtin_cpu_supports("sse2")) return 2;
  if (__builtin_cpu_supports("sse")) return 1;
  return 0;
}
#endif

TEST(CpuIdentify, TheMachinePicksItsVariant) {
  // cpu_variant is shared by the whole process and cpu_dispatch_init overwrites it. The result is
  // copied and the old value put back before the checks, so the other tests find the variant they
  // started with.
  const int32_t saved = cpu_variant.load();
  const kernel_status status = cpu_dispatch_init();
  const int32_t chosen = cpu_variant.load();
  cpu_variant.store(saved);
#if defined(__x86_64__) && !defined(ZOT_JPEG_GENERIC_ONLY)
  EXPECT_TRUE(cpu_has_cpuid());
  EXPECT_EQ(status, cpu_is_genuine_intel() ? kernel_ok : kernel_cpu_unidentified);
  // Only an upper bound, since a code from the model table may map to less than the features
  // allow.
  EXPECT_LE(chosen, builtin_feature_variant());
  // Processors of today are past the model table and get what their features allow.
  if (cpu_type() >= 64) {
    EXPECT_EQ(chosen, builtin_feature_variant());
  }
  for (int v = 0; v < 6; ++v) EXPECT_EQ(kernel_variant_runs(v), v <= builtin_feature_variant()) << v;
  std::printf("this processor: type code %d, variant %d\n", cpu_type(), chosen);
#else
  EXPECT_FALSE(cpu_has_cpuid());
  EXPECT_EQ(status, kernel_cpu_unidentified);
  EXPECT_EQ(chosen, 0);
  for (int v = 0; v < 6; ++v) EXPECT_TRUE(kernel_variant_runs(v));
#endif
}

TEST(CpuIdentify, InitialisesOnceAndEntriesFollowTheVariant) {
  // The only call of jdl_cpu_init in this test program, so the first of the process.
  const int32_t saved = cpu_variant.load();
  EXPECT_EQ(jdl_cpu_init(), 1);
  int32_t expected = 0;
  cpu_choose_variant(cpu_machine_source(), &expected);
  EXPECT_EQ(cpu_variant.load(), expected);
  // A second call does not identify again: a variant forced in between stays.
  EXPECT_EQ(kernel_force_variant(0), expected);
  EXPECT_EQ(jdl_cpu_init(), 1);
  EXPECT_EQ(cpu_variant.load(), 0);
  EXPECT_EQ(kernel_force_variant(6), -1);
  EXPECT_EQ(kernel_force_variant(-1), -1);

  // DC 4 separates the forms: the generic one gives 1 everywhere, the vector one 0 in rows 3 and 4.
  std::array<int16_t, 64> dc4{}, q{}, out{};
  dc4[0] = 4;
  q.fill(1);
  for (int v = 0; v < 6; ++v) {
    if (kernel_force_variant(v) < 0) continue;
    ASSERT_EQ(dequantize_idct(dc4.data(), out.data(), q.data()), kernel_ok);
    std::array<int16_t, 64> direct{};
    dequantize_idct_table[v](dc4.data(), direct.data(), q.data());
    EXPECT_EQ(out, direct) << v;
    EXPECT_EQ(jdl_dequantize_idct(dc4.data(), out.data(), q.data()), kernel_ok);
    EXPECT_EQ(out, direct) << v;
#if defined(__x86_64__) && !defined(ZOT_JPEG_GENERIC_ONLY)
    // Entry 24 is the first sample of row 3, where the two forms part, so this proves that the
    // forced variant was reached and not just that all routes agree.
    EXPECT_EQ(out[8 * 3], v == 0 ? 1 : 0) << v;
#endif
  }
  // The encoding families are reached through their tables, entries and forwarders like the others.
  int32_t size = 0;
  EXPECT_EQ(huff_enc_table_size_table[0](&size), kernel_ok);
  EXPECT_EQ(size, 1024);
  EXPECT_EQ(jdl_quant_table_prepare(nullptr, nullptr), kernel_null_pointer);
  cpu_variant.store(saved);
}

}  // namespace
}  // namespace zot
