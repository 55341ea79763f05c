// Members of the GMPF NFC BBT family whose table page carries a 3-byte
// Hamming code per 512-byte chunk of the main area: the code of chunk i at
// page byte offset + stride * i, for every chunk that lies within the page
// and the main area and whose code fits the page. The members differ in the
// bit order of the code (their Compute512) and in where the codes stand.
#pragma once

#include "schemes/table/BBMgr_GMPF_NFC_BBT.h"

class GmpfHammingEccBbt : public BBMgr_GMPF_NFC_BBT {
public:
    static constexpr u32 CHUNK = 512;

    struct ChunkCodes {
        u32 offset;      // page byte of chunk 0's code
        u32 stride;      // bytes from one chunk's code to the next
        u32 main_bytes;  // chunks end here at the latest
    };

    // Whether chunk i of a page of pageBytes has a code.
    static constexpr bool HasCode(const ChunkCodes& c, u32 i, u32 pageBytes) {
        return (i + 1) * CHUNK <= pageBytes && (i + 1) * CHUNK <= c.main_bytes &&
               c.offset + c.stride * i + 3 <= pageBytes;
    }

    // Writes every chunk's code with compute(page, code, chunk offset).
    static void PageEccOf(uchar* page, u32 pageBytes, const ChunkCodes& c,
                          void (*compute)(const uchar* page, uchar* ecc, u32 offset)) {
        for (u32 i = 0; HasCode(c, i, pageBytes); ++i) compute(page, page + c.offset + c.stride * i, i * CHUNK);
    }

    // The record of a member: table map from byte 0, "GMPF_NFC_BBT_ECC- "
    // read-back lines, no read-back.
    static constexpr Member MemberOf(const char* file, const char* builtOn, const FlashBbtPage::Placement* placement,
                                     u16 assertLine) {
        return Member{
            file,
            builtOn,
            "GMPF_NFC_BBT_ECC- ",
            placement,
            assertLine,
            false,  // debug level 0 stays 0
            false,  // x16 swap whatever the host's byte-order option
            false,  // no read-back
            false,
            true,
        };
    }

protected:
    GmpfHammingEccBbt(BB_SCHEME_CTOR_PARAMS, const Member& member, const ChunkCodes& codes)
        : BBMgr_GMPF_NFC_BBT(BB_SCHEME_CTOR_ARGS, member), m_codes(codes) {}

    void TablePagesBegin(u32 block, u32 page) override { LogPageDataGet(block, page); }

    // Debug level 1 and up: the first four table bytes with each chunk's code.
    void TablePageLog(u32, u32, const uchar* page) override {
        if (m_debug < 1) return;
        for (u32 i = 0; HasCode(m_codes, i, m_page_sz_bytes); ++i) {
            const uchar* e = page + m_codes.offset + m_codes.stride * i;
            LogF("ecc-tbl0Check %X %X %X %X   %X %X %X", page[0], page[1], page[2], page[3], e[0], e[1], e[2]);
        }
    }

    const ChunkCodes& m_codes;
};
