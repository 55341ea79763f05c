// The bad block manager: the abstract base of every bad block management
// scheme, the base services the schemes share, and the scheme registry.
//
// StdNand owns one scheme object and consults it through the virtual
// operations below (block translation, page data, bad block bookkeeping,
// device-specific choices). Each scheme source file registers a query
// function at static initialisation; Construct builds the scheme whose unique
// id the special feature "Bad block handling type" holds.
//
// Invariants:
// - the slot order of the virtual operations is fixed (slots 1 to 42); a
//   derived class adds its own operations after the destructor;
// - each DUT's bad block list holds its blocks in strictly ascending order
//   (the power-up scan reports block by block from block 0 up); ReportBadBlock
//   refuses a report that would break it;
// - a list never holds more than m_blk_bad_max + 1 entries, nor more than the
//   entries taken for it;
// - the registry holds at most 256 query functions, ordered by unique id
//   whatever order the scheme files initialise in; it is complete before the
//   main process starts.
// Every "long" word of a scheme interface is 32 bits (u32) on every build.
#pragma once

#include "AlgorithmTypes.h"
#include "NandTypes.h"
#include "ProgAPI.h"

#include <cstddef>
#include <vector>

class BadBlockMgr {
public:
    // Number of DUTs a scheme keeps lists and maps for (bit i of a DUT mask).
    static constexpr u32 BB_NUM_DUTS = 4;
    // Most query functions the registry holds.
    static constexpr int BB_MAX_SCHEMES = 256;

    // What a scheme's factory is built from (filled by StdNand::Initialize).
    struct BB_SCHEME_PARAMS {
        u32 dev_blocks;
        u32 img_blocks;
        u32 pages_per_block;
        u32 blk_bad_max;
        u32 page_size;    // main-area bus words per page
        u32 spare_size;   // spare-area bus words per page
        FlashProgAPI* flashapi_p;
        uchar dev_width_bits;  // bus width in bits, an unsigned byte in its word
        u32 die_avail_start;
        u32 die_data_start;
        u32 die_avail_end;
        u32 die_data_end;
        u32 whole_max_size;
    };

    // The questions a scheme file's query function answers.
    enum BB_SUPPORT_QUERY_E : u32 {
        BB_QUERY_NAME = 0,         // out->text: display name
        BB_QUERY_UNIQUE_ID = 1,    // out->id: the unique id
        BB_QUERY_FILE_NAME = 2,    // out->text: the scheme's source file name
        BB_QUERY_CONSTRUCTOR = 3,  // out->ctor: the factory
    };

    // How PageDataGet hands out page data. In either mode a null pointer for
    // a DUT means that nothing is written to that DUT for the page.
    enum DATA_MODE_E : u32 {
        DATA_MODE_SAME = 0,     // one buffer for all DUTs: the four pointers are equal
        DATA_MODE_PER_DUT = 1,  // one buffer per DUT
    };

    // Tag of the placement allocation that puts scheme objects into the
    // aligned-buffer stack of LM_Phapi.
    enum ALIGNED_BUF_E : u32 {
        ALIGNED_BUF_STACK = 1,
    };

    // Codes of a special bad-block mark array (SpecialBBMarkArray): one 16-bit
    // code per spare position as the data bus delivers it, from the first
    // spare position on, ended by BBMARK_CODE_END. The mark scan joins the
    // results of odd-coded positions by AND and those of even-coded ones by OR.
    enum BBMARK_CODE_E : u16 {
        BBMARK_CODE_NONE = 0,      // no mark at this position
        BBMARK_CODE_WORD_AND = 1,  // all 16 bits of the bus word compared
        BBMARK_CODE_WORD_OR = 2,
        BBMARK_CODE_LOW_AND = 3,   // only bits 0 to 7 compared
        BBMARK_CODE_LOW_OR = 4,
        BBMARK_CODE_HIGH_AND = 5,  // only bits 8 to 15 compared
        BBMARK_CODE_HIGH_OR = 6,
        BBMARK_CODE_END = 15,
    };

    // Mark styles answered by BB_QueryStyle.
    enum BBMARK_STYLE_E : int {
        BBMARK_DEFAULT = 0,
        BBMARK_PAGECHECK = 1,
        BBMARK_TABLE = 2,
    };

    typedef BadBlockMgr* (*BB_SCHEME_CTR)(BB_SCHEME_PARAMS* params);

    // The out word of a query function; which member the answer goes to
    // depends on the question.
    union BB_QUERY_OUT {
        const char* text;
        u32 id;
        BB_SCHEME_CTR ctor;
    };

    // A scheme file's QueryBBScheme: true with the answer in *out for the
    // four questions; any other question: false, *out untouched.
    typedef bool (*BB_QUERY_FUNC)(BB_SUPPORT_QUERY_E query, BB_QUERY_OUT* out);

    // One entry of a per-DUT bad block list: the block, and a second word that
    // the base zeroes whenever the list is set up or cleared and never sets
    // (a scheme may keep, for instance, the replacement block there).
    struct BB_LIST_ENTRY {
        u32 block;
        u32 value;
    };

    BadBlockMgr(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 blkBadMax, u32 pageWords, u32 spareWords,
                FlashProgAPI* flashapi, uchar widthBits, u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd,
                u32 dieDataEnd, u32 wholeMaxSize, u32 bbMarkOffset);
    BadBlockMgr(const BadBlockMgr&) = delete;
    BadBlockMgr& operator=(const BadBlockMgr&) = delete;

    // ---- virtual operations, in slot order ----
    // Every scheme's own Initialize calls this one first. It runs at every
    // StdNand::Initialize: a second call reuses the lists and clears them.
    /*  1 */ virtual void Initialize();
    // Fills phys[0..3], the physical block of the logical block per DUT.
    /*  2 */ virtual void BlockNumTranslate(u32 logical, u32* phys) = 0;
    /*  3 */ virtual u32 NumBlocksProgGet() = 0;  // bound of the program, erase and blank-check loops
    /*  4 */ virtual u32 NumBlocksReadGet() = 0;  // bound of the read loop
    // m_page_size, plus m_spare_size when m_prog_spare_area is set.
    /*  5 */ virtual u32 NumWordsProgPerPageGet(u32 block, u32 page);
    /*  6 */ virtual u32 NumWordsReadPerPageGet(u32 block, u32 page);  // the virtual slot 5
    // Linear image paging (program, verify, blank check).
    /*  7 */ virtual void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                      ImagePageInfo& info);
    // Where StdNand::Read stores the page: the first pointer of the base,
    // non-virtual PageDataGet; null: the page is not stored.
    /*  8 */ virtual void PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info);
    /*  9 */ virtual int ReportBadBlock(u16 dutMask, u32 block);  // 0; nonzero makes StdNand raise
    /* 10 */ virtual int ReportBackBadBlock(uchar* perBlockInfo);  // 0
    /* 11 */ virtual void NewDevicesNotify();                      // clears the lists
    // After the reports and PostBadBlockInfo; true makes StdNand raise 553.
    /* 12 */ virtual bool BadBlocksReadNotify();
    /* 13 */ virtual void NewImageDataNotify();        // nothing
    /* 14 */ virtual u32 GetBadBlockMarkOffset();      // m_bb_mark_offset; 0 keeps the algorithm's own
    /* 15 */ virtual void PostBadBlockInfo();          // the per-socket lists to the event log
    // 2: nothing to mark. Otherwise the scheme filled, per DUT, the count and
    // the list of blocks to mark, the page of data to write and its page count.
    /* 16 */ virtual int GetBlocksToMarkBad(int* count, u32** blocks, uchar* pageData, int* numPages);
    /* 17 */ virtual void CleanUpGetBlocksToMarkBad(int* count, u32** blocks);
    /* 18 */ virtual int FillBadBlocksWithZeros();            // 0
    /* 19 */ virtual int EraseBadBlockBeforeFillWithZeros();  // 0
    /* 20 */ virtual int HasSpecialBBmark();                  // 0
    /* 21 */ virtual u16* GetSpecialBBmark();                 // null
    /* 22 */ virtual int GetNumBlocksPreProg();               // 0
    /* 23 */ virtual int GetPreProgBlock(u32 index, u32* phys);  // -1
    // Skip translation for four DUTs from start; past the device on an active
    // DUT: ERR_RANGE.
    /* 24 */ virtual void BlockNumTranslate_Skip(u32 logical, u32* phys, u32 start);
    /* 25 */ virtual void BBMgr_SwapEndian(uchar* src, u32 count, uchar* dst, uchar width);
    /* 26 */ virtual int BBMDisturbBlankCheck();  // 0
    /* 27 */ virtual void BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width);
    /* 28 */ virtual int BB_QueryStyle();           // BBMARK_DEFAULT
    /* 29 */ virtual int BB_InitialHandleBBMark();  // 1
    // Page-check style: the i-th page of the block to read, with the compare
    // data and mask words.
    /* 30 */ virtual int BB_MarkQueryPage(int i, int block, int& page, u16* data, u16* mask);  // 0
    /* 31 */ virtual int BB_MarkAnalyzePageResult(int i, int block, u16* data);              // 0xFF00
    /* 32 */ virtual int BB_MarkGetNumPages(int block);                                      // 0
    // Table style.
    /* 33 */ virtual int BB_TableQueryPage(int i, int& block, int& page);  // 0
    /* 34 */ virtual int BB_TableAnalyzeResult(int i, u16** data);         // 0
    /* 35 */ virtual int BB_TableGetNumPages();                            // 0
    /* 36 */ virtual int BB_GetBadBlockInfo(uchar* perBlockInfo);          // 0
    /* 37 */ virtual int GetPIValue(u32* value, u32 index);                // 0
    // On-die ECC state expected for the block: bit i set = on for DUT i.
    /* 38 */ virtual int QueryExpOnChipECCState(int block);          // 0
    /* 39 */ virtual int NeedBBMStyleErase();                        // 0
    /* 40 */ virtual int ErrorBitsAllowedPerSector(int block);       // -1 = no override
    /* 41 */ virtual int TotallyErrorBitsAllowedInBlock(int block);  // -1 = no override
    /* 42 */ virtual ~BadBlockMgr();

    // ---- placement in the aligned-buffer stack ----
    // The stack raises ERR_ALIGNED_BUF when it cannot take the object.
    static void* operator new(std::size_t size, ALIGNED_BUF_E tag);
    // Releases the block of a construction that raised.
    static void operator delete(void* p, ALIGNED_BUF_E tag);
    static void operator delete(void* p);
    // Runs the virtual destructor, then pops the aligned-buffer stack.
    void DeleteObj();

    // Places a scheme of class T in the aligned-buffer stack, built from the
    // 13 words of the record and mark offset 0: the body of every scheme's
    // static Construct.
    template <class T>
    static BadBlockMgr* ConstructScheme(BB_SCHEME_PARAMS* p) {
        if (!p) return nullptr;
        return new (ALIGNED_BUF_STACK)
            T(p->dev_blocks, p->img_blocks, p->pages_per_block, p->blk_bad_max, p->page_size, p->spare_size,
              p->flashapi_p, p->dev_width_bits, p->die_avail_start, p->die_data_start, p->die_avail_end,
              p->die_data_end, p->whole_max_size, 0);
    }

    // ---- registry ----
    // Registers a query function; returns the new count, or -1 (with a debug
    // line) when the registry is full.
    static int AddBBScheme(BB_QUERY_FUNC query);
    // Lists the registry on the debug console; returns the count.
    static int GetAllBBSchemes();
    // Builds the scheme selected by the special feature featureName (null:
    // "Bad block handling type"). Null when the factory gives none.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* featureName = nullptr);
    // The first registered query function whose unique id equals id.
    static bool GetBBSchemeCallBack(int id, BB_QUERY_FUNC* out);
    static bool BBSchemeGetName(BB_QUERY_FUNC query, const char** name);
    // True when the scheme has a factory (*out = its result, null included).
    static bool BBSchemeContruct(BB_QUERY_FUNC query, BB_SCHEME_PARAMS* params, BadBlockMgr** out);
    // The answer of a scheme file's query function from its registration
    // words; every QueryBBScheme is this (see BB_SCHEME_REGISTRATION).
    static bool BBSchemeRecordQuery(BB_SUPPORT_QUERY_E query, BB_QUERY_OUT* out, const char* name,
                                    const char* file, int id, BB_SCHEME_CTR ctor);
    static int NumBBSchemesGet();
    static BB_QUERY_FUNC BBSchemeGetAt(int index);  // null outside the registry

    // The whole registry, for tests that must leave it as they found it.
    struct BB_REGISTRY_SNAPSHOT {
        BB_QUERY_FUNC entries[BB_MAX_SCHEMES];
        int count;
    };
    static void RegistrySnapshotGet(BB_REGISTRY_SNAPSHOT& out);
    static void RegistrySnapshotSet(const BB_REGISTRY_SNAPSHOT& in);

    // ---- base services ----
    // The job's user data size (job parameter 18), tested against the limits.
    u32 UserDataSizeCheck(u32 maxBytes);
    // Posts msg to the event log in pieces of at most 85 characters, each cut
    // after the last comma where there is one; all of the text is posted.
    void MgrLogMsg(const char* msg, int bufLen);
    // Copies a DUT's listed blocks into the scratch table; returns the count.
    u32 GetBadBlockTable(u32 dut, u32** out);
    // A required numeric special feature; missing: ERR_ALG_SETUP at the
    // caller's line and file.
    bool SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file);
    // An optional numeric special feature: its value, or dflt when absent.
    u32 SFValueGetOr(const char* name, u32 dflt);
    // Socket number printed for the 1-based device number n: 5 - n.
    static u32 SocketNumChange(u32 n);

    // Special bad-block mark arrays: taken from host memory with every entry
    // BBMARK_CODE_NONE and the last BBMARK_CODE_END; null memory: ERR_ALG_SETUP.
    u16* SpecialBBMarkAlloc(u32 entries, u16 line, const char* file);
    // A position outside [0, entries - 2] (the last entry is the end code) or
    // a code other than 0 to 6 is a setup error naming the feature the value
    // came from (null: a position of the scheme's own).
    void SpecialBBMarkCheck(u32 entries, u32 position, u32 code, const char* feature, u16 line, const char* file);
    // SpecialBBMarkCheck, then stores code at position.
    void SpecialBBMarkSet(u16* array, u32 entries, u32 position, u32 code, const char* feature, u16 line,
                          const char* file);

    // A scheme's own page or table buffer in host memory: when buf is still
    // null, `bytes` bytes taken from the host with every byte `fill`; a buffer
    // taken by an earlier call is kept as it is. False when the host has no
    // memory for it.
    bool HostMemTake(uchar*& buf, u32 bytes, uchar fill);
    // Returns a buffer taken by HostMemTake, if any, and clears buf.
    void HostMemRelease(uchar*& buf);

    // The special mark array most schemes build from the user's three mark
    // features ("Special BB Mark Valid", "Bad Block Marker Offset", "Bad Block
    // Mark Masks"): the factory mark at spare position 0 (and 5 on 512-byte
    // pages), plus the position the user names when the marks are valid.
    //   8-bit bus:  code 3 (low byte compared) at each mark position;
    //   16-bit bus: code 1 (whole word) at each position; with valid marks,
    //               "Bad Block Mark Masks" 1 makes them 3 (low byte), 2 makes
    //               them 5 (high byte).
    struct SpecialMarkLayout {
        u32 entries;  // array length (at least 2), the last entry the end code
        u32 checked;  // positions at or past checked - 1 are refused
        // On an 8-bit bus with 512-byte pages the mark sits at position 5:
        // true keeps position 0 marked as well, false marks 5 alone.
        bool small_page_keeps_0;
    };
    // The codes, built in a plain array so that a refused setting (a user
    // position the layout does not allow: ERR_ALG_SETUP at line of file)
    // leaves no array behind and the next Initialize reads the corrected
    // features. The caller has refused bus widths other than 1 and 2 bytes.
    std::vector<u16> SpecialBBMarkCodes(const SpecialMarkLayout& layout, u16 line, const char* file);
    // The codes copied into a new array of host memory (SpecialBBMarkAlloc).
    u16* SpecialBBMarkKeep(const std::vector<u16>& codes, u16 line, const char* file);

    // Special feature names shared by the schemes.
    static constexpr const char* m_spec_func_RBA_start = "RBA area: Start block";
    static constexpr const char* m_spec_func_RBA_size = "RBA area: Number of blocks";
    static constexpr const char* m_spec_func_UBA_start = "UBA area: Start block";
    static constexpr const char* m_spec_func_BB_type = "Bad block handling type";
    static constexpr const char* m_spec_func_spare_area_type = "Spare area";
    static constexpr const char* m_spec_func_needed_good_blk_start = "Required good block area: Start block";
    static constexpr const char* m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";

protected:
    // The skip walk shared by BlockNumTranslate_Skip and BBMgr_Skip: per DUT,
    // the logical block plus the listed bad blocks from start up to the block
    // reached, repeated until none is added. No range test.
    void SkipWalk(u32 logical, u32* phys, u32 start);
    // The skip walk of one DUT.
    u32 SkipFrom(u32 dut, u32 logical, u32 start) const;
    // Number of listed bad blocks of the DUT within [from, to].
    u32 ListedInRange(u32 dut, u64 from, u64 to) const;
    // Posts a socket failure: the line to the event log and DutFailSet(READ,
    // 1 << dut, 0, 1). Returns the host's answer (false: stop).
    bool SocketFail(u32 dut, const char* line);
    // A socket whose physical block phys[s] lies past the device gets no data
    // for the page; the mode then becomes per DUT.
    void DropUnplacedSockets(const u32 phys[BB_NUM_DUTS], DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]) const;
    // Raises through the host with this file name, or through LM_Phapi while
    // the scheme has no host.
    [[noreturn]] void Raise(u32 code, u16 line, const char* file, const char* msg);

    u32 m_dev_blocks;
    u32 m_img_blocks;
    u32 m_die_avail_start;
    u32 m_die_data_start;
    u32 m_whole_max_size;
    u32 m_die_avail_end;
    u32 m_die_data_end;
    u32 m_pages_per_block;
    u32 m_page_size;
    u32 m_main_words;
    u32 m_spare_size;
    u32 m_page_words;
    u32 m_mainarea_sz_bytes;
    u32 m_spare_sz_bytes;
    u32 m_raw_page_bytes;
    u32 m_page_sz_bytes;
    u32 m_dev_word_size;
    u32 m_dev_width_bits;
    u32 m_prog_spare_area;
    u32 m_blk_bad_max;
    u32 m_needed_good_blk_start;
    u32 m_needed_good_blk_size;
    uchar m_initialized;
    FlashProgAPI* m_flashapi_p;
    BB_LIST_ENTRY* m_bad_blk_list_p[BB_NUM_DUTS];
    u32* m_bad_blk_table_p;
    u32 m_bad_blk_listed[BB_NUM_DUTS];
    u32 m_bad_blk_found[BB_NUM_DUTS];
    u32 m_bb_mark_offset;
    u32 m_report_count;

private:
    // Entries taken for each list and for the scratch table.
    u32 m_bad_blk_capacity;
};

// The 14 constructor arguments every scheme passes on to its base unchanged:
//   Scheme(BB_SCHEME_CTOR_PARAMS) : Base(BB_SCHEME_CTOR_ARGS) {}
#define BB_SCHEME_CTOR_PARAMS                                                                                  \
    u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 blkBadMax, u32 pageWords, u32 spareWords,           \
        FlashProgAPI *flashapi, uchar widthBits, u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd,       \
        u32 dieDataEnd, u32 wholeMaxSize, u32 bbMarkOffset
#define BB_SCHEME_CTOR_ARGS                                                                                    \
    devBlocks, imgBlocks, pagesPerBlock, blkBadMax, pageWords, spareWords, flashapi, widthBits, dieAvailStart, \
        dieDataStart, dieAvailEnd, dieDataEnd, wholeMaxSize, bbMarkOffset

// The registration record of a scheme file: the five file-static words
// (display name, source file name, unique id, factory, registration result)
// and the file's QueryBBScheme, registered at static initialisation.
#define BB_SCHEME_REGISTRATION(NAME, FILE_NAME, UNIQUE_ID, CTOR)                                               \
    static const char* const _BBSchemeName = NAME;                                                          \
    static const char* const _BBFileName = FILE_NAME;                                                       \
    static const int _BBUniqueID = UNIQUE_ID;                                                               \
    static const BadBlockMgr::BB_SCHEME_CTR _fpBBSchemeCtr = CTOR;                                          \
    static bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, BadBlockMgr::BB_QUERY_OUT* out) {      \
        return BadBlockMgr::BBSchemeRecordQuery(query, out, _BBSchemeName, _BBFileName, _BBUniqueID,        \
                                                _fpBBSchemeCtr);                                            \
    }                                                                                                       \
    [[maybe_unused]] static int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme)

// The binary Galois field GF(2^m) of a field polynomial (bit m set) and a
// primitive element, with its power and log tables. Elements are the
// polynomials over GF(2) below x^m, as bit patterns.
class BinaryGaloisField {
public:
    BinaryGaloisField(u32 degree, u32 polynomial, u32 primitive = 2);

    u32 Degree() const { return m_degree; }
    u32 Polynomial() const { return m_polynomial; }
    u32 Primitive() const { return m_primitive; }
    u32 Size() const { return 1u << m_degree; }       // 2^m elements
    u32 Order() const { return (1u << m_degree) - 1; }  // of the multiplicative group
    // False when the polynomial and element do not make a field of the degree
    // (the element's powers repeat before Order()); the tables are then unusable.
    bool Valid() const { return m_valid; }

    u32 Add(u32 a, u32 b) const { return a ^ b; }
    u32 Multiply(u32 a, u32 b) const;
    u32 Divide(u32 a, u32 b) const;  // b must not be 0
    u32 Inverse(u32 a) const;        // a must not be 0
    u32 AlphaFromIndex(u32 index) const;  // primitive^index
    u32 IndexFromAlpha(u32 a) const;      // log of a (a not 0)

    // A primitive polynomial of the degree (2 to 16), 0 for other degrees.
    static u32 PrimitivePolynomial(u32 degree);

private:
    u32 m_degree;
    u32 m_polynomial;
    u32 m_primitive;
    bool m_valid;
    std::vector<u32> m_power;  // Order() entries
    std::vector<u32> m_log;    // Size() entries
};
