// The records that ride in the module file beside the code: the kernel's
// load-module configuration and the module signature. The signature's digest
// (ALG_SIGNATURE_DIGEST, 44 hexadecimal digits) is the SHA-256 digest of the
// module's sources, cut to 44 digits, generated at build time.
#include "alg_signature.h"
#include "lm_alg.h"

// The main process runs in supervisor mode (it touches the controller's
// memory-controller registers) with a 4 KB stack at priority 20; signal
// buffers and pool come from a 32 KB pool.
extern const LmConfigBlock lm_config_block __attribute__((section(".lmcon"), used)) = {
    "OSE load module",
    "OSE_LM_IDENTITY=4965616Z\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=4965616Z\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n",
};

extern const AlgSignatureBlock alg_signature_block __attribute__((section(".algo_sig"), used)) = {
    "Quorvant Corporation Algorithm",
    "OS=OSE 4.3.1\n"
    "Compiler=GCC " __VERSION__ "\n"
    "Builddate=" __DATE__ " " __TIME__ "\n"
    "Encryption=1\n"
    "Signature=" ALG_SIGNATURE_DIGEST,
};
