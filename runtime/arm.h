// Names for the ARM architecture's status and system control registers, for assembly and C++.
#pragma once

// Program status registers.
#define PSR_MODE 0x1f
#define PSR_PRIVILEGED 0x03  // Mode bits that are clear only in user mode.
#define PSR_FIQ_MASKED (1 << 6)
#define PSR_IRQ_MASKED (1 << 7)
#define PSR_ABORT_MASKED (1 << 8)
#define MODE_USER 0x10
#define MODE_SVC 0x13
#define MODE_HYP 0x1a

// Bits of SCTLR. HSCTLR has the MMU, cache, barrier and Thumb bits in the same places.
#define SCTLR_MMU (1 << 0)  // Or the protection unit.
#define SCTLR_ALIGNMENT_CHECK (1 << 1)
#define SCTLR_DCACHE (1 << 2)
#define SCTLR_WRITE_BUFFER (1 << 3)
#define SCTLR_PROG32 (1 << 4)
#define SCTLR_DATA32 (1 << 5)         // Before ARMv7.
#define SCTLR_CP15_BARRIERS (1 << 5)  // From ARMv7 on.
#define SCTLR_NO_IT (1 << 7)
#define SCTLR_NO_SETEND (1 << 8)
#define SCTLR_ICACHE (1 << 12)
#define SCTLR_ROUND_ROBIN (1 << 14)
#define SCTLR_WXN (1 << 19)
#define SCTLR_UWXN (1 << 20)
#define SCTLR_UNALIGNED (1 << 22)
#define SCTLR_TEX_REMAP (1 << 28)
#define SCTLR_THUMB_EXCEPTIONS (1 << 30)

// Fields of the other registers.
#define ID_MMFR0_VMSA 0x0000000f
#define ID_MMFR1_WHOLE_CACHE_OPERATIONS 0x000f0000
#define ID_PFR1_GIC_REGISTERS 0xf0000000
#define TTBCR_SPLIT 0x7
#define TTBCR_NO_TTBR0_WALKS (1 << 4)
#define TTBCR_LONG_DESCRIPTORS 0x80000000
#define HDCR_GUEST_COUNTERS 0x1f
#define ICC_HSRE_SRE (1 << 0)
#define ICC_HSRE_ENABLE (1 << 3)

// Coprocessor 15, as "opc1, CRn, CRm, opc2" for read_cp15 and write_cp15.
#ifdef __ASSEMBLER__
// clang-format off
#define MIDR                        0, c0, c0, 0
#define CTR                         0, c0, c0, 1
#define MPIDR                       0, c0, c0, 5
#define ID_PFR1                     0, c0, c1, 1
#define ID_MMFR0                    0, c0, c1, 4
#define ID_MMFR1                    0, c0, c1, 5
#define SCTLR                       0, c1, c0, 0
#define TTBR0                       0, c2, c0, 0
#define TTBCR                       0, c2, c0, 2
#define DACR                        0, c3, c0, 0

// The protection unit. One with a unified cache has only the data side.
#define MPU_DATA_CACHEABLE          0, c2, c0, 0
#define MPU_CODE_CACHEABLE          0, c2, c0, 1
#define MPU_BUFFERABLE              0, c3, c0, 0
#define MPU_DATA_ACCESS             0, c5, c0, 0
#define MPU_CODE_ACCESS             0, c5, c0, 1
#define MPU_DATA_REGION7            0, c6, c7, 0
#define MPU_CODE_REGION7            0, c6, c7, 1

// Maintenance operations. To flush is to clean and invalidate.
#define INVALIDATE_UNIFIED_CACHE    0, c7, c0, 0
#define INVALIDATE_ICACHE           0, c7, c5, 0
#define CP15ISB                     0, c7, c5, 4
#define INVALIDATE_PREDICTORS       0, c7, c5, 6
#define INVALIDATE_DCACHE           0, c7, c6, 0
#define INVALIDATE_BOTH_CACHES      0, c7, c7, 0
#define DRAIN_WRITE_BUFFER          0, c7, c10, 4
#define CP15DSB                     DRAIN_WRITE_BUFFER
#define FLUSH_DCACHE                0, c7, c14, 0
#define FLUSH_DCACHE_LINE           0, c7, c14, 1
#define FLUSH_DCACHE_INDEX          0, c7, c14, 2
#define TEST_AND_FLUSH_DCACHE       0, c7, c14, 3
#define FLUSH_UNIFIED_CACHE         0, c7, c15, 0
#define INVALIDATE_TLBS             0, c8, c7, 0

// HYP mode.
#define VPIDR                       4, c0, c0, 0
#define VMPIDR                      4, c0, c0, 5
#define HSCTLR                      4, c1, c0, 0
#define HCR                         4, c1, c1, 0
#define HDCR                        4, c1, c1, 1
#define HCPTR                       4, c1, c1, 2
#define HSTR                        4, c1, c1, 3
#define HVBAR                       4, c12, c0, 0
#define ICC_HSRE                    4, c12, c9, 5
#define ICH_HCR                     4, c12, c11, 0
// clang-format on
#endif

// Semihosting: the operation goes in r0, its argument in r1.
#define SEMIHOSTING_CALL 0x123456
#define SEMIHOSTING_ENTER_SVC 0x17
