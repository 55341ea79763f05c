// The host's view of an algorithm: identity, host pointer, power and device
// definition, then the device operations. The slot order of the virtual
// operations is what the host calls and must not change (26 operations;
// FlashAlg completes the view).
#pragma once

#include "AlgorithmTypes.h"
#include "DevDefs.h"
#include "NandTypes.h"
#include "ProgAPI.h"

class VKAlgorithm : public AlgorithmTypes {
public:
    // Bit 31 of the type word: the object lives in LM_Phapi's aligned-buffer stack.
    static constexpr u32 ALGO_TYPE_IN_ALIGNED_BUF = 0x80000000u;

    VKAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    VKAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E apiType);

    /*  1 */ virtual void ProgApiPtrSet(ProgAPI* api);
    /*  2 */ virtual void Initialize();
    /*  3 */ virtual DEVPARMS* GetDevParms();
    /*  4 */ virtual DEVPINS* GetDevPins();
    /*  5 */ virtual u32 AlgoTypeGet();
    /*  6 */ virtual PROG_API_TYPE_E APITypeGet();
    /*  7 */ virtual void PowerUp();
    /*  8 */ virtual void PowerDown();
    /*  9 */ virtual bool IDCheck() = 0;
    /* 10 */ virtual u32 BlankCheck() = 0;
    /* 11 */ virtual u32 Erase() = 0;
    /* 12 */ virtual u32 Program() = 0;
    /* 13 */ virtual u32 Protect() = 0;
    /* 14 */ virtual u32 Verify() = 0;
    /* 15 */ virtual DEVSECTORS* GetDevSectors() = 0;
    /* 16 */ virtual u32 GetNumSectors() = 0;
    /* 17 */ virtual u32 Read() = 0;
    /* 18 */ virtual int Function1(void* arg, int n) = 0;
    /* 19 */ virtual int Function2(void* arg, int n) = 0;
    /* 20 */ virtual int Function3(void* arg, int n) = 0;
    /* 21 */ virtual int Op1(void* arg, int n) = 0;
    /* 22 */ virtual int Op2(void* arg, int n) = 0;
    /* 23 */ virtual int Op3(void* arg, int n) = 0;
    /* 24 */ virtual int EraseBlock(int block) = 0;
    /* 25 */ virtual int ProgramBlock(int block) = 0;
    /* 26 */ virtual int ProtectBlock(int block) = 0;

    // Destroys the object behind a VKAlgorithm view according to its type
    // (AlgoTypeGet): 3, 4 through the family's deleting destructor; 5, 8, 9
    // as a FlashAlg64 complete object (placed in the aligned-buffer stack when
    // bit 31 of the type word is set, else on the heap); 6 as a FlashAlg64
    // complete object on the heap; other types: nothing. Null: nothing.
    static void AlgorithmDestruct(VKAlgorithm* alg);

protected:
    // Not virtual: the complete object's destructor runs it.
    ~VKAlgorithm() = default;

    // Socket base word and gang data port, from the host.
    struct SktAddr {
        u32 base;
        volatile u16* gang_p;
    };

    ProgAPI* m_ProgAPI_p;
    DEVPARMS* m_DevParms_p;
    DEVPINS* m_DevPins_p;
    u32 m_AlgoType;  // ALGO_TYPE_E in bits 0-15, ALGO_TYPE_IN_ALIGNED_BUF
    PROG_API_TYPE_E m_APIType;
    SktAddr m_SktAddr[3];
    volatile u16* m_CompDataReg_p;
    volatile u16* m_CompMaskReg_p;
};

// Algorithm families 3 and 4: their view carries a deleting destructor after
// the 26 host operations.
class VKAlgorithmDeletable : public VKAlgorithm {
public:
    using VKAlgorithm::VKAlgorithm;
    virtual ~VKAlgorithmDeletable() = default;
};
