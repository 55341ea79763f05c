// The device layout of the ICERA modem platform, shared by "BBM ICERA 4bit
// ECC" (240) and "BBM ICERA" (152), which differ only in the ECC each
// 528-byte fragment of a header or bitmap page carries.
//
// Layout (N device blocks, H header copies, B boot blocks, K boot copies,
// F the file-system start):
//   - blocks 0 .. H - 1: header copies, logical = physical on every socket;
//     page 0 the header page (the image's page with the device size, the
//     copy index and the boot copy positions of the socket filled in and a
//     checksum over bytes 4-59), page 1 the socket's bad block bitmap;
//   - blocks H .. F - 1: K boot copies of B blocks, placed by skipping bad
//     blocks counted from block H; the F - (H + B K) spare blocks at the end
//     of that area are not programmed;
//   - from F: up to five file-system partitions, each skipping its own bad
//     blocks; blocks in none of them are not programmed.
// At the scan the algorithm reads page 1 of every header block back (table
// style); when every copy passes its ECC check the bitmaps read replace the
// factory scan.
//
// Invariants:
// - every page buffer of the scheme is a raw page of 2048 + 64 bytes;
// - m_BadBlockInfo_p holds one DUT mask per device block, built only from
//   bitmap pages whose ECC matched.
#pragma once

#include "BadBlockMgr.h"

class IceraScheme : public BadBlockMgr {
public:
    static constexpr u32 NUM_PARTITIONS = 5;
    static constexpr u32 NUM_FRAGMENTS = 4;
    static constexpr u32 FRAGMENT_BYTES = 528;
    static constexpr u32 MAIN_BYTES = 2048;
    static constexpr u32 SPARE_BYTES = 64;
    // Boot copy positions the header records, whatever the copy count.
    static constexpr u32 HEADER_BOOT_COPIES = 4;

    // Source lines of the raises, per scheme file.
    struct Lines {
        u16 header_area, overlap, fs_start, image_blocks, uba_exceeds, rba_exceeds, uba_in_rba, info_alloc,
            geometry, page_alloc, flexmemcpy;
    };
    struct Member {
        const char* file;  // source file name of every raise
        const char* name;  // class name in the debug texts
        Lines lines;
    };

    IceraScheme(BB_SCHEME_CTOR_PARAMS, const Member& member);
    ~IceraScheme() override;

    // ---- BadBlockMgr slots ----
    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override;
    int BB_GetBadBlockInfo(uchar* perBlockInfo) override;
    // The words the algorithm read back as page bytes, taken by value (on an
    // 8-bit bus the low half of each word) so that the bitmaps read the same
    // on every host.
    void BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) override;

    // ---- own operations ----
    // The first used partition holding block, or -1.
    int FindFSPartition(u32 block);
    // Sum of the 24-bit values b1 b0 b2 of each 4-byte group, folded to 16
    // bits by OR, complemented.
    static u32 CalculateChecksumI4(const uchar* bytes, u32 count);

    // Values read at Initialize.
    u32 HeaderCopies() const { return m_dwNumHeaderCpy; }
    u32 SpareBootBlocks() const { return m_dwSpareBootBlocks; }
    u32 PartStart(u32 i) const { return m_dwPartStart[i]; }
    u32 PartBlocks(u32 i) const { return m_dwPartBlocks[i]; }
    u32 PartMaxBB(u32 i) const { return m_dwPartMaxBB[i]; }
    int LastGoodHeader() const { return m_iLastGoodHeader; }

protected:
    // Writes the fragment ECC of a raw page into its spare area.
    virtual void FragmentEccWrite(uchar* page) = 0;
    // Checks the fragment ECC of a raw page read back from socket dut as
    // table page index; false on a mismatch (the page may be changed).
    virtual bool FragmentEccCheck(uchar* page, u32 dut, int index) = 0;

    [[noreturn]] void IceraRaise(u16 line, const char* msg) { Raise(ERR_ALG_SETUP, line, m_member.file, msg); }

    const Member& m_member;

private:
    bool Used(u32 i);
    bool Listed(u32 dut, u32 block) const;
    void ReadSettings();
    void SetUpPartitions();
    void AllocatePages();
    uchar* HeaderPageBuild(u32 dut, u32 copy, const uchar* image);
    uchar* BitmapPageBuild(u32 dut);
    // Runs the area checks of one socket; false when the host answered stop.
    bool AreaChecks(u32 dut);

    u32 m_dwNumHeaderCpy;
    u32 m_dwMaxBBallowedWithinHeaderArea;
    u32 m_dwBootCodeBlocks;
    u32 m_dwBootCodeCopies;
    u32 m_dwImageFSStartBlock;
    u32 m_dwSpareBootBlocks;
    u32 m_dwPartStart[NUM_PARTITIONS];
    u32 m_dwPartBlocks[NUM_PARTITIONS];
    u32 m_dwPartMaxBB[NUM_PARTITIONS];
    uchar* m_header_page_p[BB_NUM_DUTS];
    uchar* m_bitmap_page_p[BB_NUM_DUTS];
    uchar* m_ecc_page_p[BB_NUM_DUTS];
    uchar* m_BadBlockInfo_p;
    int m_iLastGoodHeader;
    u32 m_rba_start;
    u32 m_rba_size;
    u32 m_uba_start;
};

// "BBM ICERA 4bit ECC" (240): per fragment the 52 parity bits of a
// reflected cyclic code (a BCH code correcting 4 bits).
class BBMgr_ICERA_4bitECC : public IceraScheme {
public:
    static constexpr u32 PARITY_BYTES = 8;

    explicit BBMgr_ICERA_4bitECC(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The 52-bit register after a fragment of little-endian 32-bit words,
    // each read from bit 0 upwards: S0 little-endian into parity[0..3], the
    // 20 bits of S1 into parity[4..7].
    static void CalculateParity(const uchar* fragment, u32 bytes, uchar* parity);
    // The parity of the four fragments of a raw page of 2048 + 64 bytes, in
    // fragment order, into spare bytes 16 i + 8 .. 16 i + 15.
    static void Calculate4bitECC(uchar* page);

protected:
    void FragmentEccWrite(uchar* page) override;
    bool FragmentEccCheck(uchar* page, u32 dut, int index) override;
};

// "BBM ICERA" (152): per fragment a 16-bit Hamming code.
class BBMgr_ICERA : public IceraScheme {
public:
    explicit BBMgr_ICERA(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // With A the XOR of all bytes (bits a0..a7) and P the XOR of the indices
    // of the bytes of odd bit parity: bit 0 a0^a1^a5^a6^a7, bit 1
    // a1^a3^a4^a7, bit 2 a0^a1^a2^a4^a6, bit 3 a0^a2^a3^a5, bits 4 up P.
    static u16 mphalnand_ECCCalculate(const uchar* fragment, u32 bytes);

protected:
    void FragmentEccWrite(uchar* page) override;
    bool FragmentEccCheck(uchar* page, u32 dut, int index) override;
};
