// StdNand: the NAND algorithm of this module. One object, placed in the
// aligned-buffer stack by AlgoCreate, reached by the host through its three
// views (VKAlgorithm, AlgImagePaging, Alg64). It drives up to four sockets
// together through the FPGA NAND engine (NANDHardwareAPI) and consults one
// bad block management scheme (BadBlockMgr) for everything block-specific.
//
// Invariants:
// - DUT i (0-3) is bit i of every DUT mask; its socket number is 4 - i;
// - a bad-block table holds one byte per device block, bit i = DUT i found
//   the block marked bad (the primary table at power-up, the secondary one at
//   power-down);
// - the scheme, the engine object, the die information and the per-block
//   host tables are made by the first Initialize and kept until destruction;
//   later Initialize calls re-read the settings and re-initialise the scheme;
// - failure addresses are block << 12 | page (DeviceAddrCompute);
// - every raise passes the file name "stdnand".
#pragma once

#include "AlgorithmTypes.h"
#include "BadBlockMgr.h"
#include "DevDefs.h"
#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "NandTypes.h"
#include "ProgAPI.h"

#include <array>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

class NANDHardwareAPI;
struct NAND_API_PARMS;

// One die of a device: its device code, the pin that selects it, its first
// and last block.
struct NandDieInfo {
    u32 device_id;
    PIN_NAME_E pin;
    u32 start_block;
    u32 end_block;
};

// One OTP page of a device: the image sector holding its data, the logical
// block and page it is reached at, and the column address.
struct NAND_OTP_Page {
    u32 sector;
    u32 block;
    u32 page;
    u32 column;
};

// The OTP page list of a device definition (read only).
struct NAND_OTP_Info {
    s32 count;            // entries of pages; 0 or less: every OTP pass returns 0 at once
    u8 cmd_len;           // bytes of cmd_seq that enter the OTP area
    u8 cmd_seq[14];
    u8 flags;             // bit 0: read_confirm_cmd after a read address; bit 1: prog_confirm_cmd after data
    u8 read_confirm_cmd;
    u8 prog_confirm_cmd;
    u8 reserved[14];
    NAND_OTP_Page* pages;
};

// One group of the 64-bit form's sector table (Alg64): count sectors of
// sector_size bus words each, the first at image address start (bus words).
// A group whose size or count is 0 ends the table.
struct DEVSECTORGROUPS {
    u64 start;
    u32 sector_size;
    u32 sector_count;
};

// The geometry record of the obsolete constructor (no pins).
struct StdNandParams {
    u32 num_blocks;
    u32 die_blocks;
    u32 pages_per_block;
    u32 max_bad_blocks;
    u32 main_bytes;
    u32 spare_bytes;
    u32 ale_style;
    u32 read_busy_count;
    u32 reset_busy_count;
    u32 block_offset;
    u8 unused;
    u8 wait_states;
};

// The compiled-in device definition: the records the host reads (DEVPARMS,
// DEVPINS, DEVSECTORS) and the algorithm's geometry and pin record.
namespace MTI_MT29F2G08ABAEA_VFBGA63 {
extern DEVPARMS DevParms;
extern std::array<DEVPINS, 63> DevPins;
extern std::array<DEVSECTORS, 2048> DevSectors;
extern StdNandParamsPins NandParamsPins;
}  // namespace MTI_MT29F2G08ABAEA_VFBGA63

// Beside the tables: the default special mark codes of 16-bit small-page
// devices, and the mass-storage engine switch (set by Initialize, then kept
// while the module lives).
extern u16 default_BBmark_16bitsmallpage[33];
extern u8 bDisable_QS;

class StdNand : public FlashAlg64 {
public:
    static constexpr u32 NUM_DUTS = 4;
    static constexpr u32 MAX_DIES = 4;
    static constexpr u32 MAX_EXTRA_IDS = 10;
    static constexpr const char* FILE_NAME = "stdnand";

    // ---- construction (the device tables are the caller's and outlive the object) ----
    // The one used: the pin record and five die words.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, u32 dieAvailStart,
            u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd, u32 wholeMaxSize, bool use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, NAND_OTP_Info* otp,
            u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd, u32 wholeMaxSize,
            bool use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, NAND_OTP_Info* otp,
            NandDieInfo* dies, u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd,
            u32 wholeMaxSize, bool use8BitBBMarking);
    // The 64-bit form: the sector tables go to Alg64, DEVSECTORS is null.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params, NAND_OTP_Info* otp,
            NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type, u64 dieAvailStart, u64 dieDataStart,
            u64 dieAvailEnd, u64 dieDataEnd, u64 wholeMaxSize, bool use8BitBBMarking);
    // Obsolete: the record without pins; only for DUT-specific adapters.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params, bool use8BitBBMarking);

    // Places a StdNand built from args in the aligned-buffer stack. Null when
    // the stack has no room or the constructor refused the tables.
    template <class... Args>
    static StdNand* CreateObj(Args&&... args);

    ~StdNand() override;

    // ---- VKAlgorithm view ----
    void Initialize() override;
    u32 AlgoTypeGet() override;  // the low 16 bits of the type word
    void PowerUp() override;
    void PowerDown() override;
    bool IDCheck() override;
    u32 BlankCheck() override;  // stdnand_ops.cpp
    u32 Erase() override;       // stdnand_ops.cpp
    u32 Protect() override;

    using FlashAlg64::EraseBlock;
    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;

    // ---- AlgImagePaging view ----
    u32 Program(ImagePageInfo& info) override;  // stdnand_ops.cpp
    u32 Verify(ImagePageInfo& info) override;   // stdnand_ops.cpp
    u32 VerifySecProt() override;
    u32 Read(ImagePageInfo& info) override;     // stdnand_ops.cpp
    bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out) override;
    u32 ReadSecProt() override;

    // StdNand's own virtual operations, continuing the AlgImagePaging table
    // in this order.
    virtual void SetUpPrePowerUp();
    virtual u32 SetUpPostPowerUp();  // the result of PreProgVeriBlocksFlagRestore
    virtual u32 ProgStatusCheck();   // stdnand_ops.cpp
    virtual u32 GetProgResult(u32 block, u32* dieBlocks, u32 page);  // stdnand_ops.cpp
    virtual u32 EraseBlock(u32 block, u32* dieBlocks, u32* msgBlocks);  // stdnand_ops.cpp
    virtual u32 ProgramBlock_Std(ImagePageInfo& info, u32 block, u32* dieBlocks);  // stdnand_ops.cpp
    virtual u32 ProgramBlock_SM(ImagePageInfo& info, u32 block, u32* dieBlocks);   // stdnand_ops.cpp
    virtual u32 VerifyBlock_Std(ImagePageInfo& info, u32 block, u32* dieBlocks);   // stdnand_ops.cpp
    virtual u32 VerifyBlock_SM(ImagePageInfo& info, u32 block, u32* dieBlocks);    // stdnand_ops.cpp
    virtual u32 PreProgVeriBlocks();             // stdnand_ops.cpp
    virtual u32 PreProgVeriBlocksFlagRestore();  // stdnand_ops.cpp; returns 0
    // The OTP passes over m_pOTPInfo (stdnand_otp.cpp): 0, or the pass's
    // failure result (blank check 3 or 12, program 6, verify 11 or 12, read 12).
    virtual u32 BlankCheckOTP();
    virtual u32 ProgramOTP(ImagePageInfo& info);
    virtual u32 VerifyOTP(ImagePageInfo& info);
    virtual u32 ReadOTP(ImagePageInfo& info);
    // Physical block per DUT (phys, in/out, may be null), die-relative block
    // per DUT (dev, out) and die index per DUT (die, out, may be null) of a
    // logical block. Returns 1.
    virtual int BlockNumTranslate(u32 block, u32* phys, u32* dev, int* die);
    // Reports the DUTs of dutMask as failed in op at address (LM_Phapi's
    // failure record, then the host's DutFailSet). True: go on. Implemented
    // in stdnand.cpp.
    virtual bool MisCompare(DEV_OP_E op, u8 dutMask, u32 address, u16 data);
    virtual bool CheckDieExist(int die, int* dieOfDut);
    // False: no socket is left for the die.
    virtual bool SwitchToDie(int die, int* dieOfDut = nullptr);
    virtual u32 GetBBMarkPages(u32 block);
    virtual u32 GetRealBBMarkPage(u32 block, u32 index);

    // ---- dies, sockets and addressing ----
    // Suspends the active DUTs outside keep and resumes the DUTs inside keep
    // that this object suspended. True: at least one DUT is active afterwards.
    bool SetDutsState(u32 keep);
    // Suspends every other active DUT (flags[i] set for those); resumes them.
    u32 DisableAllDutsExcept(int dut, bool* flags);
    u32 EnableDutsExcept(int dut, bool* flags);
    static u32 GetSocketEnumFromWord(u32 socket);
    // Address phase of cmd with each DUT's own row (blocks[i] x pages per
    // block + page). 0 done, 1 failed (busy time-out).
    int BlkAddSet(u8 cmd, bool wait, u32 block, u32* blocks, u32 page, u32 count, bool rowOnly = false);
    // The same for a logical block, translated first.
    int BlkAddSet(u8 cmd, bool wait, u32 block, u32 page, u32 count, bool rowOnly = false);
    // The state machine's five address words, DUT i's byte in bits 8i..8i+7.
    void GenerateDevAddr(u32* blocks, u32 page, u32* addr);
    static u32 DeviceAddrCompute(u32 block, u32 page) { return (block << 12) + page; }
    int ResetDevice();  // 0 done
    int ResetDie();     // 0 done
    // Polls the ready bit up to count times, spin empty passes between polls.
    // 1: stop (the time-out was reported and the host said stop); 0 otherwise.
    int BusyWait(u32 count, DEV_OP_E op, u32 address, bool report, u32 spin = 10);

    // ---- power-up, power-down, identification ----
    void InitAPIParams(NAND_API_PARMS* parms);
    bool IDCheckLoop(int count);

    // ---- bad-block marks ----
    // Reads every block's factory marks into table. 0 done, 1 failed or stopped.
    int BadBlockMemUpdate(u8* table);
    // DUT mask of the DUTs whose mark reads bad under the special codes.
    u8 SpecialBBmarkCompare(u16* codes);
    bool IsBlockBad(int dut, u32 block);
    void AddNewBadBlocksToTable(u8* table);
    // Raises when the image carries a bad-block mark where the device keeps its own.
    void CheckImageBadBlkmark(u32 length, uchar** buffers, BadBlockMgr::DATA_MODE_E mode, u32 block, u32 page,
                              u16* codes);
    // Whether page data of length words reads as a bad-block mark where the
    // scan looks (codes as the scan applies them, or the mark byte or word);
    // at: the position that decided.
    bool DataReadsAsMark(const uchar* data, u32 length, const u16* codes, u32& at);
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();
    int SetBadBlockMarks();

    // ---- on-die ECC ----
    u8 QueryExpOnChipECCState(int block);
    void SetChipECC(u8 mask);
    void GetDutsValue(u16* values);
    static int GetNum512bPages(int bytes) { return bytes / 512 + (bytes % 512 ? 1 : 0); }

    // Writes back and invalidates the data-cache lines of a range.
    static void _FLUSH_CACHE(u32 address, u32 length);

    // ---- read-only access for the host side and tests ----
    BadBlockMgr* BBMgrGet() const { return m_bb_mgr_p; }
    NANDHardwareAPI* NandApiGet() const { return m_nand_api_p; }
    const u8* PrimaryBadBlockInfoGet() const { return m_PrimaryBadBlockInfo_p; }
    const u8* SecondaryBadBlockInfoGet() const { return m_SecondaryBadBlockInfo_p; }
    u8 ChipECCStateGet() const { return m_ChipECCState; }
    u32 DevBlocksGet() const { return m_DevBlocks; }

    // ====================================================================
    // Erase, blank check, program, verify and read (stdnand_ops.cpp)
    // ====================================================================
    u32 EraseFullDevice();
    u32 EraseUsingBBM();
    u32 BlankCheck_Std();
    u32 BlankCheck_SM();
    u32 Program_Std(ImagePageInfo& info);
    u32 Program_SM(ImagePageInfo& info);
    // Socket mask of the DUTs a page's data pointers name (0xFF: all).
    u8 CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uchar** data);
    int CheckBlockFreePages(ImagePageInfo& info, u32 block);
    bool SkipPageAsFree(u32 block, u32 page);
    int CheckPageFree(uchar* data, u32 block, u32 page, u16 words);
    void PageProgramGang(uchar* data, u32 words);
    void PageProgramSet(uchar** data, u32 words);
    // One page into DUT dut alone, the other active sockets suspended. Used
    // by the zero fill and the marking paths, which rely on it to check the
    // page's program status before the sockets are resumed (PageStatusCheck
    // below): a failure is reported through MisCompare and gives
    // ALG_RESULT_PROGRAM_FAIL; 0 done, 1 aborted, 2 address phase failed.
    int PageProgramDut(int dut, u32 block, u32* dieBlocks, u32 page, uchar* data, u32 words);
    u32 Verify_Std(ImagePageInfo& info);
    u32 Verify_SM(ImagePageInfo& info);
    u32 PageVerifyGang(u32 block, u32 page, uchar* data, u32 words);
    u32 PageVerifySet(u32 block, u32 page, uchar** data, u32 words);
    u16 ProcessVerifyBitFail(u32 block, u32 page, u16 failMask, int* counts);

    // ====================================================================
    // The mass-storage path (stdnand_qs.cpp)
    // ====================================================================
    // One program, verify or blank-check pass over a window of the host's
    // mass-storage stream, straight from the engine's ring.
    u32 PV_QS(ImagePageInfo& info, DEV_OP_E op);
    // Puts the stream at position and sets the pass's levels: the fill level
    // and the required level (bytes asked of the engine and needed so far,
    // both counted from ring offset 0 of the first buffer), the units pulled
    // and the ring offset of the first page. Returns 1.
    int QS_Seek(u64 position, int& fill, int& required, int& units, u32& ringOffset);
    // A one-page window of the algorithm's own over page (block, page),
    // filled with 0xDE, for asking a per-socket scheme for that page alone.
    int CreatePseudoImagePageInfo(ImagePageInfo& info, int block, int page);
    // Frees it; raises when the scheme left a run of 0xDE at either end.
    void DestroyPseudoImagePageInfo(ImagePageInfo& info);

    // Shared by every device operation (stdnand.cpp).
    // Program status of the page just written on the active DUTs: read status
    // polled up to prog_busy_count with compare ready | not protected | pass;
    // failing DUTs go to MisCompare(PROGRAM, ..., DeviceAddrCompute(block,
    // page), compare data). 0, or ALG_RESULT_PROGRAM_FAIL when the host said stop.
    u32 PageStatusCheck(u32 block, u32 page);

protected:
    // ---- bus cycles on the gang data port (stdnand.cpp) ----
    void CmdWrite(u8 cmd);                // command latch cycle
    void AddrWrite(u8 addr);              // address latch cycle, the same byte for every DUT
    void AddrCycleSet(const u16* perDut);  // one per-DUT address cycle (interrupts masked with op_flags bit 8)
    u16 GangRead();                       // compare read: one bit per DUT that differs
    void GangWrite(u16 value);
    void CompDataSet(u16 value);
    u16 CompDataGet();
    void CompMaskSet(u16 value);
    u16 CompMaskGet();
    void WPSet(bool high);  // the working write-protect pin (m_pinWP)
    u32 DieCount() const;   // die_flags bits 8-11, plus one
    // The command cycle cmd (with the optional write-protect pulse), then the
    // column cycles (unless rowOnly) and the row cycles, each DUT getting the
    // bytes of its own row; the cycle counts follow m_AleStyle.
    void SendAddress(u8 cmd, u32 column, const u32* rows, bool rowOnly);
    // Raises through the host (with this file's name); without a host the
    // error goes to the debug console and the call returns.
    void Fail(u32 code, u16 line, const char* msg);
    void EvtLog(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- helpers of this file's operations (stdnand.cpp) ----
    void CtorInit();
    void CopyPins(const StdNandParamsPins* p);
    bool ReadFeature(const char* name, u32* value);
    void IDCycle();
    // The identification compare before a block of the mark scan; false: stop.
    bool ScanIDCheck(u32 block);
    // The die-relative block of a physical block; its die into *die when given.
    u32 DieBlockOf(u32 phys, int* die);
    // The scheme-driven read-back styles of the mark scan.
    void ScanStyleTable();
    void ScanStylePageCheck();
    // The algorithm's own mark scan. 0 done, 1 failed or stopped.
    int ScanDefault(u8* table, bool x16Order);
    void MarkPagesCompute();
    // Programs the listed pages of a block with data on each DUT of duts
    // alone (PageProgramDut); pulse: write protect high and low after each
    // page. False when the host asked to stop.
    bool ProgramOnDuts(u8 duts, u32 block, u32* dieBlocks, const u32* pages, u32 count, uchar* data, u32 words,
                       bool pulse);

    // ---- members (in this order) ----
    // One name per setting: the verify level is m_VerifyPageStep, "Verify
    // After Programming" m_bVerifyAfterProgram, the forced on-die ECC
    // m_bHardwareECC, the value that decides whether the full-device erase
    // spares bad blocks m_BBHandlingType, the pre-programming flags
    // m_PreProgDone, the closed safety ID check m_bNoSafetyIDCheck, the
    // extra-ID count m_ExtraIDCount.
    BadBlockMgr* m_bb_mgr_p{};
    NANDHardwareAPI* m_nand_api_p{};
    u32 m_AleStyle{};
    u32 m_DevBlocks{};
    u32 m_DieBlocks{};
    u32 m_BlkBadMax{};
    u64 m_DieAvailStart{};
    u64 m_DieDataStart{};
    u64 m_WholeMaxSize{};
    u64 m_DieAvailEnd{};
    u64 m_DieDataEnd{};
    u64 m_BlockOffset{};
    NAND_OTP_Info* m_pOTPInfo{};
    u32 m_PagesPerBlock{};
    u32 m_MainBytes{};
    u32 m_SpareBytes{};
    u32 m_PageWords{};  // main + spare bus words of a page
    u32 m_PageBytes{};  // m_PageWords x m_DataWidth / 8
    u32 m_read_timeout{};
    u32 m_reset_timeout{};
    u32 m_WaitStates{};
    u32 m_ErrBitsAllowedPerPage{};   // "Error bits allowed in one page"
    u32 m_ErrBitsAllowedPerPage2{};  // working copy of a block verify
    PIN_NAME_E m_pinWP{};
    PIN_NAME_E m_pinWE{};
    PIN_NAME_E m_pinOE{};
    PIN_NAME_E m_pinALE{};
    PIN_NAME_E m_pinCLE{};
    PIN_NAME_E m_pinSE{};
    const char* m_BBMFeatureName{};  // null: "Bad block handling type"
    u16 m_DefaultBBMarkMask{};
    u16 m_ReadyMask{};
    u8 m_DataWidth{};
    u32 m_BadBlkmarkOffset{};
    u16 m_BBMarkCompMask{};
    u8 m_VerifyPageStep{};  // the verify level: 1, 2, 4 or 10 (every n-th page)
    bool m_bUse8BitBadBlockMarking{};
    bool m_bDutSpecificAdapter{};
    bool m_bCheckBBMarkInFile{};
    bool m_bInitialized{};
    // Every step of the last Initialize ran: an Initialize that raised leaves
    // the object unusable for power-up until a later one completes.
    bool m_bSetUpComplete{};
    bool m_bVerifyAfterProgram{};
    bool m_bTimingFlag0{};
    bool m_bTimingFlag2{};
    bool m_bForceOTPBlankCheck{};
    u8* m_PrimaryBadBlockInfo_p{};
    u8* m_SecondaryBadBlockInfo_p{};
    volatile u16* m_DutValueReg_p[NUM_DUTS]{};
    u32* m_NewBadBlockCnt{};    // [4], heap
    u32** m_NewBadBlockList{};  // [4], heap
    uchar* m_pBlankPage{};
    NandDieInfo* m_pDieInfo{};
    u8 m_PassFlags{};          // bit 0: the job's first pass is pending
    u32 m_BBHandlingType{};    // "Bad block handling type"; 0 lets the full-device erase erase bad blocks
    bool m_bFillInitialBBWith00{};
    uchar* m_pPageFreeStatus{};
    u16* m_pBlockLastFreeSpaceBgnPage{};
    bool m_bSkipFreePages{};
    bool m_bSkipLastFreeSpace{};
    u32 m_uSdelayBusyPoll{};
    u32 m_BBMarkStyle{};
    u32 m_BBDetection{};
    bool m_bHardwareECC{};      // "Hardware ECC" 1: on-die ECC forced on
    bool m_bNoSafetyIDCheck{};  // "forcely close safety ID check"
    u32 m_ExtraIDCount{};
    u16 m_ExtraIDs[MAX_EXTRA_IDS]{};

    // Dies and sockets.
    u32 m_SuspendedDutMask{};
    NandDieInfo m_DefaultDieInfo[MAX_DIES]{};
    bool m_bOwnDieInfo{};  // m_pDieInfo is m_DefaultDieInfo
    // Power-up and marking.
    u8* m_PowerUpBadBlockInfo_p{};  // new[], while the scheme has blocks to mark
    // Per physical block, the DUTs into whose mark pages this job wrote a
    // scheme's own page that reads as a mark (a table or boot page): the
    // power-down re-scan does not count that mark as changed.
    std::vector<u8> m_OwnMarkDuts;
    int m_NewBBResult{};            // GetBlocksToMarkBad at power-up; 2 = nothing to mark
    int m_NewBBCount[NUM_DUTS]{};
    u32* m_NewBBList[NUM_DUTS]{};
    uchar* m_NewBBPageData{};  // one page, heap
    int m_NewBBNumPages{};
    bool m_bReadDone{};
    u16 m_DataCompMask{};  // compare mask of data compares: 0xFF00 on an 8-bit bus, 0 on 16 bits
    u8 m_ChipECCState{};   // DUT mask of on-die ECC last sent; 0xF0 = unknown
    u32 m_ErrBitsLeftInBlock[NUM_DUTS]{};
    // Mark pages, computed once.
    bool m_bMarkPagesKnown{};
    u32 m_MarkPageCount{};
    u32 m_MarkPages[4]{};
    // Program and mass-storage state.
    bool m_bProgramDone{};
    u64 m_QSLastImageOffset{};
    // The device definition's values of the settings Initialize may override.
    u32 m_DefBlkBadMax{};
    u32 m_DefBadBlkmarkOffset{};
    // Set when a constructor refused its tables (CreateObj then gives null).
    bool m_bCtorFailed{};

    // ====================================================================
    // Private helpers of stdnand_ops.cpp: the ops engineer adds them here.
    // ====================================================================
    // (begin ops helpers)
    // The page whose program command went out last and whose status is not
    // collected yet: its logical block and page, the DUTs it went to, and how
    // it was written: by the CPU (its status is polled) or by the state
    // machine (its result is read from the engine), and then whether the
    // transfer also read the page back and compared it (interleaved verify).
    struct PendingProgram {
        bool valid = false;
        bool sm = false;
        bool compared = false;
        u32 block = 0;
        u32 page = 0;
        u8 duts = 0;
    };
    PendingProgram m_PendingProg{};
    // Per logical block: 1 = the state machine's program of the block in this
    // set of devices compared every page it wrote (interleaved verify) and
    // its results were collected, so a verify right after may leave the block
    // out. Cleared at the first pass after power-up.
    std::vector<u8> m_InterleavedDone;
    // Cleared while a block is programmed as soon as one of its pages is not
    // compared that way.
    bool m_bBlockInterleaved{};
    // Per pre-programmed block (index of GetPreProgBlock): 1 = programmed,
    // verified and taken out of the host's program map. Sized from the
    // scheme's count each time the pre-programming runs.
    std::vector<u8> m_PreProgDone;

    // The DUTs whose physical block is on the device; a scheme that places a
    // logical block on no block of a socket gives it 0xFFFFFFFF, whose
    // address would wrap onto another block.
    u8 PlacedDuts(const u32* phys) const;

    // One logical block of a pass: where the scheme puts it on every DUT
    // (physical block, die-relative block, die), and the sockets that take
    // part in it. A socket the block has no place on sits it out, as does
    // one the caller does not need; Enter suspends them and every way out of
    // the scope resumes them. While the scope is entered, a page that some
    // sockets do not need suspends them for that page only and gives the
    // block's own sockets back after it (PageDutsEnter, PageDutsLeave).
    class BlockScope {
    public:
        BlockScope(StdNand& alg, u32 block);  // translates the block
        BlockScope(StdNand& alg, const u32* given);
        ~BlockScope();
        BlockScope(const BlockScope&) = delete;
        BlockScope& operator=(const BlockScope&) = delete;
        // True when an active socket the block is placed on sits it out.
        bool Partial() const;
        // False: no socket takes part in the block; nothing stays suspended.
        bool Enter(u8 need = 0x0F);
        void Leave();  // the sockets Enter suspended

        u32 phys[NUM_DUTS];
        u32 dieBlocks[NUM_DUTS];
        int dieIndex[NUM_DUTS];

    private:
        StdNand& m_alg;
        bool m_suspended = false;
        const u32* m_outer;  // the enclosing scope's physical blocks
    };
    // The DUTs the entered block scope runs on (0xFF outside a scope).
    u8 m_BlockDuts = 0xFF;
    // The physical blocks of the innermost block scope (null outside one).
    const u32* m_ScopePhys = nullptr;
    // A page needed by the sockets of need only: the block's other sockets
    // sit it out, and come back after it.
    void PageDutsEnter(u8 need);
    void PageDutsLeave(u8 need);

    // The blank check's scratch window for a scheme whose own data disturbs
    // it (BBMDisturbBlankCheck): asks the scheme which sockets need a block,
    // and frees its host memory on every way out.
    class BlankScratch {
    public:
        explicit BlankScratch(StdNand& alg);
        ~BlankScratch();
        BlankScratch(const BlankScratch&) = delete;
        BlankScratch& operator=(const BlankScratch&) = delete;
        u8 Need(u32 block);  // the DUTs that need the block checked

    private:
        StdNand& m_alg;
        uchar* m_buf;
        ImagePageInfo m_info;
    };

    bool StdPathSelected() const;            // the standard FPGA path, not the state machine
    bool BlockSelected(u32 map, u32 block);  // the host's map, at block + m_BlockOffset
    bool DieSelect(int die, int* dieIndex);  // CheckDieExist and SwitchToDie
    bool StopRequested(u32& result);         // the host asked to stop: result ALG_RESULT_ABORTED
    // A page into the devices' data registers, data output at column 0. 0 done.
    int PageReadSetup(u32 block, u32* dieBlocks, u32 page);
    void ProgStatusCompareSet();
    u16 ProgStatusPoll();
    u32 ProgFailReport(u16 mask);
    void ImageMarkCheck(const ImagePageInfo& info, u32 block, u32 page, u32 words, BadBlockMgr::DATA_MODE_E mode,
                        uchar** data);
    // The codes the mark scan and the image check apply to a page of words (null: the mark byte or word).
    u16* MarkCodes(u32 words);
    bool IsMarkPage(u32 block, u32 page);
    // The DUTs that take a page of the scheme's own buffers (not the
    // window's) which reads as a mark, in one of block's mark pages.
    u8 OwnMarkDuts(const ImagePageInfo& info, u32 block, u32 page, u32 words, BadBlockMgr::DATA_MODE_E mode,
                   uchar* const* data);
    // Notes that the active DUTs of duts were written such a page of block.
    void OwnMarkNote(u32 block, u8 duts);
    static bool InWindow(const ImagePageInfo& info, const uchar* data, u32 bytes);
    u16 DutWord(const uchar* data, u32 j) const;
    bool PageFreeMarkGet(u32 block, u32 page) const;
    void PageFreeMarkSet(u32 block, u32 page, bool free);
    u64 ImageSizeGet();
    void BlockImageRange(u32 block, u64& start, u64& length);
    void VerifyAllowanceSet(u32 block);
    u32 VerifyEndBlock(const ImagePageInfo& info);
    // The pending page's program status: polled (CPU-written) or read from
    // the state machine. 0, or ALG_RESULT_PROGRAM_FAIL when the host said stop.
    u32 PendingProgCollect();
    u32 SmProgCollect();
    u32 SmVerifyCollect(u32 block, u32 page, u8 duts);
    // The DUTs a state-machine result names (bit i, or bit i + 4 when DUT i
    // timed out), kept to duts.
    static u8 SmFailDuts(u16 mask, u8 duts);
    // Whether the interleaved verify of the programs compared every page a
    // verify of blocks [info.first_block, end) would compare.
    bool InterleavedCovers(const ImagePageInfo& info, u32 end);
    // (end ops helpers)

    // ---- helpers of the mass-storage path (stdnand_qs.cpp) ----
    // A ring transfer started and not yet collected: its page and its DUTs.
    struct QsPending {
        bool valid = false;
        u32 block = 0;
        u32 page = 0;
        u8 duts = 0;
    };
    // Pulls whole units until the fill level reaches the required level.
    void QS_Pull(int& fill, int required, int& units, const char* assertText);
    // Consumes the stream data of one block that is not written, page by
    // page; window given: each page is also read out of the ring into its
    // place in the window, when the window's buffer holds it.
    void QS_StreamBlock(int& fill, int& required, int& units, u32& ringOffset, u32 block, ImagePageInfo* window,
                        const char* assertText);
    // Collects the transfer of pending and reports its failing DUTs to the
    // host. 0, or failResult when the host said stop.
    u32 QS_Collect(QsPending& pending, DEV_OP_E op, u32 failResult, bool last);
    // The four pages of a per-socket page as the scheme made them (heap).
    std::vector<uchar> m_QSPerDutPages;

    // ---- the OTP passes (stdnand_otp.cpp) ----
    enum class OtpPass : u8 { Read, Verify, Program, BlankCheck };
    u32 OTPPassRun(OtpPass pass, ImagePageInfo* info);
    // Start and length (bus words) of an image sector, from DEVSECTORS or
    // the 64-bit sector groups. False: no such sector (both 0).
    bool OTPSectorGeometry(u32 sector, u64& start, u64& length);
};

template <class... Args>
StdNand* StdNand::CreateObj(Args&&... args) {
    void* mem = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    if (!mem) return nullptr;
    StdNand* obj = new (mem) StdNand(std::forward<Args>(args)...);
    if (obj->m_bCtorFailed) {
        obj->~StdNand();
        LM_Phapi::AlignedBufFree(obj);
        return nullptr;
    }
    return obj;
}
