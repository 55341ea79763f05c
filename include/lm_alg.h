// The load module's entry and its handshake with the host.
//
// The host sends SIG_ALG_HANDSHAKE carrying its ProgAPI pointer; the module
// answers SIG_ALG_HANDSHAKE carrying the VKAlgorithm view of its algorithm.
// SIG_ALG_DESTROY asks the module to destroy the algorithm; the module answers
// with SIG_ALG_DESTROY. Both records are shared in memory with the host: a
// 32-bit signal number, then (handshake) a pointer at offset 4.
#pragma once

#include "NandTypes.h"
#include "ose.h"

#include <cstddef>
#include <cstdint>

class VKAlgorithm;

enum : SIGSELECT {
    SIG_ALG_HANDSHAKE = 3,
    SIG_ALG_DESTROY = 4,
};

struct AlgHandshakeSig {
    SIGSELECT signo;
    void* ptr;  // host to module: ProgAPI*; module to host: VKAlgorithm*
};

union SIGNAL {
    SIGSELECT sig_no;
    AlgHandshakeSig handshake;
};

static_assert(offsetof(AlgHandshakeSig, signo) == 0, "AlgHandshakeSig layout");
static_assert(offsetof(AlgHandshakeSig, ptr) == (sizeof(void*) > 4 ? sizeof(void*) : 4), "AlgHandshakeSig layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(AlgHandshakeSig) == 8, "AlgHandshakeSig layout");
static_assert(offsetof(AlgHandshakeSig, ptr) == 4, "AlgHandshakeSig layout");
#endif

// The process body: runs LmAlgInit, never returns.
void lm_alg_main();
// Creates the algorithm, completes the handshake, then serves destroy requests forever.
void LmAlgInit();
// Creates the one algorithm object from the device definition; null when it cannot.
VKAlgorithm* AlgoCreate();

// Two records ride in the module file beside the code; no code reads them.
// The kernel's load-module configuration (section .lmcon): a title, then
// "key=value" lines, each ended by a line feed.
struct LmConfigBlock {
    char title[16];  // "OSE load module", NUL-padded
    char settings[512];
};
// The module signature (section .algo_sig): a NUL-padded title, then the
// OS=, Compiler=, Builddate=, Encryption= and Signature= lines (the last
// without a line feed), NUL bytes after the last digit.
struct AlgSignatureBlock {
    char title[40];
    char text[1012];
};
static_assert(sizeof(AlgSignatureBlock) == 1052, "AlgSignatureBlock layout");
extern const LmConfigBlock lm_config_block;
extern const AlgSignatureBlock alg_signature_block;
