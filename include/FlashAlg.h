// A flash algorithm of a whole device: completes the VKAlgorithm view. Every
// device operation defaults to "not supported": ERR_NOT_SUPPORTED through the
// host, with this file's name ("FlashAlg") and the default's line, then the
// listed result (false, ALG_RESULT_FAILED or 0).
#pragma once

#include "VKAlgorithm.h"

class FlashAlg : public VKAlgorithm {
public:
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);
    // A derived algorithm passes its own type on.
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type);

    void ProgApiPtrSet(ProgAPI* api) override;
    void PowerUp() override;
    void PowerDown() override;
    bool IDCheck() override;
    u32 BlankCheck() override;
    u32 Erase() override;
    u32 Program() override;
    u32 Protect() override;
    u32 Verify() override;
    DEVSECTORS* GetDevSectors() override;
    u32 GetNumSectors() override;
    u32 Read() override;
    int Function1(void* arg, int n) override;
    int Function2(void* arg, int n) override;
    int Function3(void* arg, int n) override;
    int Op1(void* arg, int n) override;
    int Op2(void* arg, int n) override;
    int Op3(void* arg, int n) override;
    int EraseBlock(int block) override;
    int ProgramBlock(int block) override;
    int ProtectBlock(int block) override;

protected:
    ~FlashAlg() = default;

    // Raises ERR_NOT_SUPPORTED (no message) with the given line and file
    // through m_FlashProgAPI_p; without a host, on the debug console.
    void NotSupported(u16 line, const char* file);

    FlashProgAPI* m_FlashProgAPI_p;
    DEVSECTORS* m_DevSectors_p;
};
