#pragma once

// The hottest loops are built twice, for plain x86-64 and for AVX2, and the
// processor's own kind is chosen when the program loads, so the program
// still runs on any x86-64 machine. AVX2 alone brings no fused
// multiply-add, and the build keeps -ffp-contract=off, so each clone does
// every product and sum apart, in the same order: the same bytes.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    !defined(TALVORUN_NO_WIDE_CLONES)
#define TALVO_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TALVO_WIDE_CLONES
#endif
