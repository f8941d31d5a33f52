// Processor identification: CPUID facts, the type code rules and the code-to-variant map.
#include "lib/qvjpeg/kernels/dispatch/cpuidentify.h"

#include <algorithm>

#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"

#if ZOT_JPEG_X86
#include <cpuid.h>
#endif

namespace zot {
namespace {

#if ZOT_JPEG_X86
// The context parameter exists only to fit cpuid_source::read; the real instruction needs no
// state, so it is ignored.
void machine_cpuid(const void*, uint32_t leaf, uint32_t sub_leaf, cpuid_regs* out) {
  __cpuid_count(leaf, sub_leaf, out->eax, out->ebx, out->ecx, out->edx);
}
#endif

cpuid_regs query(const cpuid_source& source, uint32_t leaf, uint32_t sub_leaf = 0) {
  cpuid_regs r;
  cpu_cpuid(&r, leaf, sub_leaf, source);
  return r;
}

// n must stay within 0 to 31, since the shift is on a 32-bit word.
bool bit(uint32_t word, int n) {
  return ((word >> n) & 1u) != 0;
}

// The pair serves two tables with different meanings: in kFamily6 the key is a model and the code
// a type code, in kVariantOfType the key is a type code and the code a variant.
struct type_code {
  uint32_t key;
  int32_t code;
};
// The type codes of the named vendor's family 6 models (14 and 15 also depend on the cores).
constexpr type_code kFamily6[] = {{1, 3},  {3, 4}, {5, 4},  {6, 4},   {7, 5},   {8, 5},  {10, 5},
                                  {11, 5}, {9, 9}, {13, 9}, {23, 68}, {26, 35}, {28, 36}};
// The variant of each type code that has one; every other code is variant 0.
constexpr type_code kVariantOfType[] = {{5, 1},  {16, 1}, {17, 1}, {64, 1}, {6, 2},  {7, 2},  {9, 2},
                                        {65, 2}, {8, 3},  {10, 3}, {11, 3}, {32, 3}, {66, 3}, {33, 4},
                                        {34, 4}, {36, 4}, {67, 4}, {35, 5}, {68, 5}, {69, 5}};

}  // namespace

cpuid_source cpu_machine_source() {
#if ZOT_JPEG_X86
  return {true, machine_cpuid, nullptr};
#else
  return {};
#endif
}

// Both the flag and the reader are required, so a default-constructed source counts as having no
// CPUID and its null reader is never called.
bool cpu_has_cpuid(const cpuid_source& source) {
  return source.has_cpuid && source.read != nullptr;
}

// The record is cleared first, so without CPUID every query reads as zeros: the highest basic leaf
// comes out as 0 and every feature bit as false.
void cpu_cpuid(cpuid_regs* record, uint32_t leaf, uint32_t sub_leaf, const cpuid_source& source) {
  *record = cpuid_regs{};
  if (cpu_has_cpuid(source)) source.read(source.context, leaf, sub_leaf, record);
}

bool cpu_is_genuine_intel(const cpuid_source& source) {
  if (!cpu_has_cpuid(source)) return false;
  const cpuid_regs r = query(source, 0);
  // "Genu" "ineI" "ntel" in EBX, EDX, ECX as little-endian words.
  return r.ebx == 0x756E6547u && r.edx == 0x49656E69u && r.ecx == 0x6C65746Eu;
}

// Family and model are kept as the raw 4-bit fields, with the extended parts stored separately;
// cpu_type combines them. Without CPUID the defaults are returned, including one core per package.
cpu_facts cpu_read_facts(const cpuid_source& source) {
  cpu_facts f;
  if (!cpu_has_cpuid(source)) return f;
  f.max_basic_leaf = query(source, 0).eax;
  const cpuid_regs l1 = query(source, 1);
  f.stepping = l1.eax & 0xF;
  f.model = (l1.eax >> 4) & 0xF;
  f.family = (l1.eax >> 8) & 0xF;
  f.processor_type = (l1.eax >> 12) & 0x3;
  f.extended_model = (l1.eax >> 16) & 0xF;
  f.extended_family = (l1.eax >> 20) & 0xFF;
  f.leaf1_edx = l1.edx;
  f.tsc = bit(l1.edx, 4);
  f.mmx = bit(l1.edx, 23);
  f.sse = bit(l1.edx, 25);
  f.sse2 = bit(l1.edx, 26);
  f.bit30 = bit(l1.edx, 30);
  // The flag alone is not enough: EBX bits 16 to 23, the logical processor count, must also be at
  // least 2.
  f.ht = bit(l1.edx, 28) && ((l1.ebx >> 16) & 0xFF) >= 2;
  f.sse3 = bit(l1.ecx, 0);
  f.ssse3 = bit(l1.ecx, 9);
  f.sse41 = bit(l1.ecx, 19);
  f.sse42 = bit(l1.ecx, 20);
  // Dropping bit 31 leaves the number of extended leaves above the base one. 0x80000008 gives 8,
  // so leaf 0x80000001 can be read; 0x80000000 gives 0 and has_64bit stays false.
  if ((query(source, 0x80000000u).eax & 0x7FFFFFFFu) != 0)
    f.has_64bit = bit(query(source, 0x80000001u).edx, 29);
  if (f.max_basic_leaf >= 2) query(source, 2);  // executed as the type rules always have; unused
  // EAX bits 26 to 31 hold the core count minus one, so a field of 3 means 4 cores. Below leaf 4
  // the default of 1 stands.
  if (f.max_basic_leaf >= 4) f.cores_per_package = (query(source, 4, 0).eax >> 26) + 1;
  return f;
}

int32_t cpu_type(const cpuid_source& source) {
  if (!cpu_has_cpuid(source)) return 0;
  const cpu_facts f = cpu_read_facts(source);
  uint32_t family = f.family;
  uint32_t model = f.model;
  // Model 7 with extended model 1 becomes 23, which kFamily6 maps to 68. This must come before the
  // next line, which can raise family 15 to 16 or more and would make this test fail.
  if (family == 6 || family == 15) model += 16 * f.extended_model;
  if (family == 15) family += f.extended_family;
  if (cpu_is_genuine_intel(source)) {
    // Tested before family and model, so bit 30 overrides both.
    if (f.bit30) return family == 7 ? 16 : 17;
    // A model of family 5 or 6 with no entry here does not end the search; it falls through to the
    // feature bits below.
    if (family == 5) {
      if (model == 1 || model == 2) return 1;
      if (model == 4) return 2;
    } else if (family == 6) {
      if (model == 14) return f.cores_per_package > 1 ? 11 : 10;
      if (model == 15) return f.cores_per_package > 2 ? 34 : 33;
      for (const type_code& m : kFamily6)
        if (m.key == model) return m.code;
    } else if (family == 15) {
      if (f.sse3) return f.has_64bit ? 32 : 8;
      return f.ht ? 7 : 6;
    }
  }
  // Reached by other vendors and by unlisted models. The order runs from the newest extension down
  // because a processor with a newer one normally reports the older ones too, and the first match
  // must be the highest.
  if (f.sse42) return 69;
  if (f.sse41) return 68;
  if (f.ssse3) return 67;
  if (f.sse3) return 66;
  if (f.sse2) return 65;
  if (f.sse) return 64;
  if (f.has_64bit) return 96;
  return 0;
}

int32_t cpu_variant_of_type(int32_t type) {
  for (const type_code& t : kVariantOfType)
    if (t.key == static_cast<uint32_t>(type)) return t.code;
  return 0;
}

int32_t cpu_feature_variant(const cpu_facts& f) {
  if (f.sse41 || f.sse42) return 5;
  if (f.ssse3) return 4;
  if (f.sse3) return 3;
  if (f.sse2) return 2;
  if (f.sse) return 1;
  return 0;
}

// The type code proposes and the feature bits cap. Family 6 model 23 gives code 68 and so variant
// 5, but if only SSE and SSE2 are reported the minimum stores 2. The variant is stored even when
// the warning is returned: another vendor's processor with SSE4.2 gets code 69 and variant 5.
kernel_status cpu_choose_variant(const cpuid_source& source, int32_t* variant) {
  const int32_t by_type = cpu_variant_of_type(cpu_type(source));
  *variant = std::min(by_type, cpu_feature_variant(cpu_read_facts(source)));
  return cpu_has_cpuid(source) && cpu_is_genuine_intel(source) ? kernel_ok : kernel_cpu_unidentified;
}

kernel_status cpu_dispatch_init() {
  int32_t variant = 0;
  const kernel_status status = cpu_choose_variant(cpu_machine_source(), &variant);
  // Relaxed order is enough because the variant is a single number and no other data is published
  // with it.
  cpu_variant.store(variant, std::memory_order_relaxed);
  return status;
}

uint32_t cpu_max_basic_leaf(const cpuid_source& source) {
  return query(source, 0).eax;
}
// Like the other wrappers built on cpu_read_facts, this gathers the complete facts on each call; a
// caller that needs several of them should read the facts once.
bool cpu_has_tsc(const cpuid_source& source) {
  return cpu_read_facts(source).tsc;
}
bool cpu_has_mmx(const cpuid_source& source) {
  return cpu_read_facts(source).mmx;
}
bool cpu_has_sse(const cpuid_source& source) {
  return cpu_read_facts(source).sse;
}
bool cpu_has_sse2(const cpuid_source& source) {
  return cpu_read_facts(source).sse2;
}
bool cpu_has_sse3(const cpuid_source& source) {
  return cpu_read_facts(source).sse3;
}
bool cpu_has_ssse3(const cpuid_source& source) {
  return cpu_read_facts(source).ssse3;
}
bool cpu_has_sse41(const cpuid_source& source) {
  return cpu_read_facts(source).sse41;
}
bool cpu_has_sse42(const cpuid_source& source) {
  return cpu_read_facts(source).sse42;
}
bool cpu_has_ht(const cpuid_source& source) {
  return cpu_read_facts(source).ht;
}
uint32_t cpu_cores_per_package(const cpuid_source& source) {
  return cpu_read_facts(source).cores_per_package;
}
bool cpu_has_64bit(const cpuid_source& source) {
  if (query(source, 0x80000000u).eax < 0x80000001u) return false;
  return bit(query(source, 0x80000001u).edx, 29);
}

// The initialiser below is positional, so its order must follow the fields of cpu_info_record. The
// bools are stored as 0 or 1, and below leaf 2 the leaf 2 words and the result are 0.
uint32_t cpu_get_info(cpu_info_record* record, const cpuid_source& source) {
  const cpu_facts f = cpu_read_facts(source);
  const cpuid_regs l2 = f.max_basic_leaf >= 2 ? query(source, 2) : cpuid_regs{};
  *record = {f.family,         f.stepping,  f.model,
             f.processor_type, f.leaf1_edx, l2.eax,
             l2.edx,           f.mmx,       f.sse,
             f.sse2,           f.ht,        f.sse3,
             f.has_64bit,      f.ssse3,     f.cores_per_package,
             f.sse41,          f.sse42,     f.extended_family,
             f.extended_model};
  return l2.eax;
}

int32_t cpu_cache_size(const cpu_cache_descriptor* table, const cpuid_source& source) {
  if (table == nullptr || cpu_max_basic_leaf(source) < 2) return -1;
  const cpuid_regs r = query(source, 2);
  if ((r.eax & 0xFF) != 1) return -1;
  uint8_t listed[16] = {};
  int n = 0;
  // A register with bit 31 set is skipped whole, so n grows in steps of 4 and cannot pass the 16
  // bytes of listed.
  for (uint32_t word : {r.eax, r.ebx, r.ecx, r.edx}) {
    if (bit(word, 31)) continue;
    // The lowest byte goes first: an EAX of 0x665B5001 is listed as 01, 50, 5B, 66, which puts the
    // call count at index 0.
    for (int b = 0; b < 4; ++b) listed[n++] = static_cast<uint8_t>(word >> (8 * b));
  }
  // The table is the outer loop, so its order decides between several matches, not the order in
  // the registers. A table sorted largest first therefore yields the largest listed cache.
  for (const cpu_cache_descriptor* d = table; d->descriptor != 0; ++d) {
    // Byte 0 of EAX is the call count, not a descriptor.
    for (int i = bit(r.eax, 31) ? 0 : 1; i < n; ++i)
      if (listed[i] == d->descriptor) return d->size;
  }
  return -1;
}

}  // namespace zot
