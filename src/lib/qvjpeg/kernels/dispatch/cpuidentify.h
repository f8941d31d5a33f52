// Processor identification for the JPEG kernels: the CPUID facts, the processor type code, and the
// kernel variant that code selects. Every query reads CPUID through a source, the processor's own by
// default, so that tests can feed synthetic records.
#pragma once

#include <cstdint>

#include "lib/qvjpeg/kernels/kernels.h"

namespace zot {

// One CPUID result.
struct cpuid_regs {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// Where CPUID results come from.
struct cpuid_source {
  bool has_cpuid = false;
  void (*read)(const void* context, uint32_t leaf, uint32_t sub_leaf, cpuid_regs* out) = nullptr;
  const void* context = nullptr;
};

// The processor's own CPUID; has_cpuid is false where the kernels have no processor-specific variants
// (other architectures, and builds with the generic kernels only).
cpuid_source cpu_machine_source();

// What the processor type code is derived from (leaf 1, leaf 4, the extended leaves).
struct cpu_facts {
  uint32_t max_basic_leaf = 0;
  uint32_t family = 0;  // leaf 1 EAX bits 8-11
  uint32_t model = 0;   // bits 4-7
  uint32_t stepping = 0;
  uint32_t processor_type = 0;  // bits 12-13
  uint32_t extended_model = 0;
  uint32_t extended_family = 0;
  uint32_t leaf1_edx = 0;
  bool tsc = false, mmx = false, sse = false, sse2 = false, bit30 = false, ht = false;
  bool sse3 = false, ssse3 = false, sse41 = false, sse42 = false;
  bool has_64bit = false;
  uint32_t cores_per_package = 1;
};

bool cpu_has_cpuid(const cpuid_source& source = cpu_machine_source());
void cpu_cpuid(cpuid_regs* record, uint32_t leaf, uint32_t sub_leaf,
               const cpuid_source& source = cpu_machine_source());
bool cpu_is_genuine_intel(const cpuid_source& source = cpu_machine_source());
cpu_facts cpu_read_facts(const cpuid_source& source = cpu_machine_source());

// The processor type code: 0 without CPUID; 1-11, 16, 17, 32-36 from the model table of the one named
// vendor; 64-69 and 96 from the feature bits.
int32_t cpu_type(const cpuid_source& source = cpu_machine_source());
// The variant a type code stands for.
int32_t cpu_variant_of_type(int32_t type);
// The highest variant the feature bits allow (SSE4.1 or SSE4.2 5, SSSE3 4, SSE3 3, SSE2 2, SSE 1).
int32_t cpu_feature_variant(const cpu_facts& facts);
// The variant for a processor: its type code's variant, never above what its feature bits allow (a
// model number alone must not select instructions the processor lacks). Stores it in *variant and
// returns 0, or the warning 20 without CPUID or for another vendor.
kernel_status cpu_choose_variant(const cpuid_source& source, int32_t* variant);
// Chooses the variant of this processor and stores it in cpu_variant; the status of cpu_choose_variant.
kernel_status cpu_dispatch_init();

// ---- queries no decoder needs; each is one CPUID or bit test

uint32_t cpu_max_basic_leaf(const cpuid_source& source = cpu_machine_source());
bool cpu_has_tsc(const cpuid_source& source = cpu_machine_source());
bool cpu_has_mmx(const cpuid_source& source = cpu_machine_source());
bool cpu_has_sse(const cpuid_source& source = cpu_machine_source());
bool cpu_has_sse2(const cpuid_source& source = cpu_machine_source());
bool cpu_has_sse3(const cpuid_source& source = cpu_machine_source());
bool cpu_has_ssse3(const cpuid_source& source = cpu_machine_source());
bool cpu_has_sse41(const cpuid_source& source = cpu_machine_source());
bool cpu_has_sse42(const cpuid_source& source = cpu_machine_source());
bool cpu_has_ht(const cpuid_source& source = cpu_machine_source());
uint32_t cpu_cores_per_package(const cpuid_source& source = cpu_machine_source());
// False when the highest extended leaf is below 0x80000001.
bool cpu_has_64bit(const cpuid_source& source = cpu_machine_source());

// The words cpu_get_info fills, in this order.
struct cpu_info_record {
  uint32_t family, stepping, model, processor_type, leaf1_edx, leaf2_eax, leaf2_edx;
  uint32_t mmx, sse, sse2, ht, sse3, has_64bit, ssse3, cores_per_package, sse41, sse42;
  uint32_t extended_family, extended_model;
};
// Fills the record; returns leaf 2's EAX.
uint32_t cpu_get_info(cpu_info_record* record, const cpuid_source& source = cpu_machine_source());

// A (descriptor byte, size) pair of a cache table; a table ends with descriptor 0.
struct cpu_cache_descriptor {
  uint8_t descriptor;
  int32_t size;
};
// The size of the first table entry whose descriptor byte leaf 2 lists (the table is searched in its
// order); -1 when leaf 2 needs more than one call, or nothing matches. Registers with bit 31 set and
// the low byte of EAX are not descriptors.
int32_t cpu_cache_size(const cpu_cache_descriptor* table, const cpuid_source& source = cpu_machine_source());

}  // namespace zot
