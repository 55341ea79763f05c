// The GBBM 2.2 scheme pair on the GBBM/XSR frame: "OZEK GBBM v2.2" (unique
// id 112, this class) and "GBBM v2.2 for QJT Image Format" (unique id 95, the
// same design without the rebuild of the control pages at block 0 page 0).
//
// Per DUT six control blocks, in logical order after the data blocks:
//   0, 1  the two lowest good RBA blocks (reserved, programmed blank);
//   2, 3  the next two good RBA blocks (first and second UPCB);
//   4, 5  the highest good device block and the next good one below it
//         (first and second LPCB; the second is programmed blank).
// Control page kinds:
//   0 UPCB page A "ULOCKPCH" naming the second UPCB block,
//   1 partition page "XSRPARTI" (version 0x00011000, "NumOfPartEntry"
//     entries of ID, attribute, start, length),
//   2 LPCB page "LOCKPCHD" naming the second LPCB block,
//   3 and 4 the unlocked and locked maps, four 512-byte sectors of 127
//     {bad, replacement - RBA start} pairs each behind header FE FC 01 00,
//   5 UPCB page B "ULOCKPCH" naming the first UPCB block,
//   6 the WOLT page: "WOLTID", "WOLTSize", then 252 bytes of each of
//     "WOLTInf1" and "WOLTInf2".
// A DUT with more than 254 listed bad blocks gets no control pages (127 when
// a page's main area holds a single map sector). On 1024- and 2048-word pages
// the control pages go out as 512-byte sectors whose spare pieces carry the
// complemented 3-byte Hamming code of their sector at bytes 8-10.
#pragma once

#include "schemes/shared/XsrFrame.h"

class BBMgr_GBBM22_OZEK : public XsrFrame {
public:
    // Logical order of the control blocks after the data blocks.
    enum CTL_BLOCK_E : u32 {
        CTL_RSV1 = 0,
        CTL_RSV2 = 1,
        CTL_FIRST_UPCB = 2,
        CTL_UPCB2 = 3,
        CTL_FIRST_LPCB = 4,
        CTL_LPCB2 = 5,
    };
    // Page kinds beyond the five of the frame.
    enum GBBM22_KIND_E : uchar {
        KIND_UPCB_B = 5,
        KIND_WOLT = 6,
    };
    // What the page kinds 0-4 of the schemes built on this class differ in:
    // the version of the "XSRPARTI" page, the control block the LPCB page
    // names, the lowest block of the locked map and the sectors of a map
    // page. The signatures, the UPCB page (naming the second UPCB block) and
    // the map header FE FC 01 00 are common.
    struct PcbFormat {
        u32 part_version;
        u32 lpcb_names;   // CTL_BLOCK_E
        u32 locked_from;  // the locked map lists bad blocks from here to the unlocked start
        u32 map_sectors;
    };
    static const PcbFormat FORMAT;

    static constexpr u32 WOLT_TEXT_BYTES = 252;
    static constexpr u32 WOLT_INF_BYTES = 512;

    static const Member MEMBER;
    static const Member MEMBER_ONE_SECTOR;

    explicit BBMgr_GBBM22_OZEK(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_GBBM22_OZEK() override;

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    int CalculateReplacementBlks() override;

    // The member record for a page geometry: a main area of a single map
    // sector holds 127 entries, so the limit comes down to 127.
    static const Member& MemberFor(u32 pageWords, uchar widthBits, const Member& full, const Member& oneSector);

    u32 RSV1_blk(u32 dut) const { return m_ctl_blk[CTL_RSV1][dut]; }
    u32 RSV2_blk(u32 dut) const { return m_ctl_blk[CTL_RSV2][dut]; }
    u32 first_UPCB_blk(u32 dut) const { return m_ctl_blk[CTL_FIRST_UPCB][dut]; }
    u32 UPCB2_blk(u32 dut) const { return m_ctl_blk[CTL_UPCB2][dut]; }
    u32 first_LPCB_blk(u32 dut) const { return m_ctl_blk[CTL_FIRST_LPCB][dut]; }
    u32 LPCB2_blk(u32 dut) const { return m_ctl_blk[CTL_LPCB2][dut]; }

protected:
    // ctorLine (null: none) goes to the debug console.
    BBMgr_GBBM22_OZEK(BB_SCHEME_CTOR_PARAMS, const Member& member, const char* ctorLine, bool rebuildAtFirstPage,
                      const PcbFormat& format = FORMAT);

    // Reads "NumOfPartEntry" and that many partitions (each required) into
    // m_part_entries; the count goes to m_partition_num.
    void InitializePartInfo();
    // The reserved blocks and the second LPCB block blank; 512-word pages
    // as XsrFrame places them (the second UPCB block blank), 1024- and
    // 2048-word pages through SectorPageGet.
    void ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                        ImagePageInfo& info) override;
    // 1024- and 2048-word pages: control pages as 512-byte sectors.
    virtual void SectorPageGet(u32 k, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]);
    // Kinds 0-4 as the format says, kinds 5 and 6 the UPCB page B and the
    // WOLT page.
    void BuildPageMain(u32 dut, uchar kind, uchar* page) override;

    static constexpr const char* m_NumOfPartEntry_name = "NumOfPartEntry";
    static constexpr const char* m_WOLTID_name = "WOLTID";
    static constexpr const char* m_WOLTSize_name = "WOLTSize";
    static constexpr const char* m_WOLTInf1_name = "WOLTInf1";
    static constexpr const char* m_WOLTInf2_name = "WOLTInf2";
    // Named by the format, only stored.
    static constexpr const char* m_LBMP_name = "LBMP";
    static constexpr const char* m_UBMP_name = "UBMP";

    u32 m_WOLTID;
    u32 m_WOLTSize;
    uchar m_WOLTInf[WOLT_INF_BYTES];
    u32 m_NumOfPartEntry;
    const PcbFormat& m_format;

private:
    // Up to 252 bytes of a text feature: the text and its terminating zero;
    // the rest of the field keeps its 0xFF, as does the whole field when the
    // job has no such feature.
    void WoltTextCopy(const char* name, uchar* field);
    // Composes a page of four sectors and writes the complemented code of
    // each of the first eccPieces sectors into bytes 8-10 of its spare piece.
    uchar* EccSectorPage(u32 dut, const uchar* const sectors[SECTORS_PER_PAGE],
                         const uchar* const spares[SECTORS_PER_PAGE], u32 eccPieces);

    const bool m_rebuild_at_first_page;
};
