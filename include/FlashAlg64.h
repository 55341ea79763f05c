// The paged-flash algorithm interface: AlgImagePaging (program, verify and
// read of an image window), Alg64 (64-bit device definition) and FlashAlg64,
// which joins AlgImagePaging, FlashAlg and Alg64 (in this order) and gives
// every operation a "not supported" default: ERR_NOT_SUPPORTED through the
// host with this file's name ("FlashAlg64") and the default's line.
//
// In a FlashAlg64 the VKAlgorithm view keeps FlashAlg's Program(), Verify()
// and Read() without a window: a paged algorithm programs, verifies and reads
// only through the AlgImagePaging view. A derived algorithm that overrides
// the windowed forms should bring the others back into scope with
// `using FlashAlg64::Program;` (and Verify, Read) where it needs them.
#pragma once

#include "AlgorithmTypes.h"
#include "FlashAlg.h"

class AlgImagePaging : public AlgorithmTypes {
public:
    /* 1 */ virtual ~AlgImagePaging() = default;
    /* 2 */ virtual u32 Program(ImagePageInfo& info) = 0;
    /* 3 */ virtual u32 Verify(ImagePageInfo& info) = 0;
    /* 4 */ virtual u32 VerifySecProt() = 0;
    /* 5 */ virtual u32 Read(ImagePageInfo& info) = 0;
    // Sets *out to null when out is given; true for ALG_SUPPORT_BASIC only.
    /* 6 */ virtual bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out);
};

class Alg64 {
public:
    Alg64() : m_DevSectorGroups_p(nullptr), m_DevParms64_p(nullptr) {}
    Alg64(DEVSECTORGROUPS* groups, DEVPARMS_64* parms64) : m_DevSectorGroups_p(groups), m_DevParms64_p(parms64) {}

    /* 1 */ virtual DEVSECTORGROUPS* GetDevSectorGroups();
    /* 2 */ virtual DEVPARMS_64* GetDevParms64();
    /* 3 */ virtual ~Alg64() = default;

protected:
    DEVSECTORGROUPS* m_DevSectorGroups_p;
    DEVPARMS_64* m_DevParms64_p;
};

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type = ALGO_TYPE_PAGED_FLASH);
    // The 64-bit form: the sector tables go to Alg64, DEVSECTORS is null.
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, DEVPARMS_64* parms64, ALGO_TYPE_E type);

    // The windowless forms stay FlashAlg's.
    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;

    // VKAlgorithm view
    void PowerUp() override;
    void PowerDown() override;
    bool IDCheck() override;
    u32 BlankCheck() override;
    u32 Erase() override;
    u32 Protect() override;
    int Function1(void* arg, int n) override;
    int Function2(void* arg, int n) override;
    int Function3(void* arg, int n) override;
    int Op1(void* arg, int n) override;
    int Op2(void* arg, int n) override;
    int Op3(void* arg, int n) override;
    int EraseBlock(int block) override;
    int ProgramBlock(int block) override;
    int ProtectBlock(int block) override;

    // AlgImagePaging view
    u32 Program(ImagePageInfo& info) override;
    u32 Verify(ImagePageInfo& info) override;
    u32 VerifySecProt() override;
    u32 Read(ImagePageInfo& info) override;
    /* 7 */ virtual u32 ReadSecProt();
};
