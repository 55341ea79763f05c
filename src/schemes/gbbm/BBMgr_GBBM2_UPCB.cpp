// Scheme "Samsung GBBM2_UPCB" (unique id 28): "Samsung GBBM2" with
// - the data behind the LPCB sectors taken from another place of the image
//   file ("LPCB location in image file": 0 the LPCB block's own image block,
//   1 and 2 the last block of the device image);
// - the control blocks read back with the rest of the image (location 1
//   reads the LPCB block back into the image's last block);
// - the sector layout for 1024- and 2048-word pages, with the image's page
//   under the PCB sectors and both UPCB blocks written, each UPCB copy naming
//   the other;
// - SetSpareAreaValues for 512-word pages on either bus width.

#include "schemes/gbbm/BBMgr_GBBM2.h"
#include "codec/bytes.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kFile = "BBMgr_GBBM2_UPCB";

// Lines the host shows for the raises of this file.
enum : u16 {
    LINE_FEATURE = 137,
    LINE_BUFFER_ALLOC = 150,
    LINE_EXTRA_RANGE = 402,
    LINE_EXTRA_FETCH = 415,
    LINE_READ_WINDOW = 431,
};

}  // namespace

class BBMgr_GBBM2_UPCB : public BBMgr_GBBM2 {
public:
    static const Member MEMBER;
    static constexpr const char* m_spec_func_LPCB_location = "LPCB location in image file";

    explicit BBMgr_GBBM2_UPCB(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_GBBM2(BB_SCHEME_CTOR_ARGS, MEMBER), m_LPCB_Location(0), m_extra_page_p(nullptr) {}
    ~BBMgr_GBBM2_UPCB() override { delete[] m_extra_page_p; }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GBBM2_UPCB>(params); }

    void Initialize() override;
    void PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) override;
    // One image page at any block of the image: in the window, or fetched
    // from the host's image into a page buffer of the scheme.
    virtual void PageDataGetExtra(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                  ImagePageInfo& info);

protected:
    void MemberFeaturesRead() override;
    void ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                        ImagePageInfo& info) override;

private:
    // Image byte offset of block, page; ERR_RANGE past the image.
    u64 ExtraOffset(u32 block, u32 page);
    // The page inside the window of info, or null.
    uchar* InWindow(u64 offset, const ImagePageInfo& info) const;

    u32 m_LPCB_Location;
    uchar* m_extra_page_p;
};

const GbbmFrame::Member BBMgr_GBBM2_UPCB::MEMBER{
    kFile, "BBMgr_GBBM2_UPCB: dtor\n", 2, 1, 127, 5, X16_SPARE_SMALL,
    true,  // control blocks are read back
    0,
};

BB_SCHEME_REGISTRATION("Samsung GBBM2_UPCB", kFile, 28, BBMgr_GBBM2_UPCB::Construct);

void BBMgr_GBBM2_UPCB::Initialize() {
    BBMgr_GBBM2::Initialize();
    if (!m_extra_page_p) m_extra_page_p = new (std::nothrow) uchar[m_page_sz_bytes];
    if (!m_extra_page_p) FrameRaise(ERR_ALG_SETUP, LINE_BUFFER_ALLOC, "No enough memory for control pages");
}

void BBMgr_GBBM2_UPCB::MemberFeaturesRead() {
    SFValueGetPrivate(m_spec_func_LPCB_location, &m_LPCB_Location, LINE_FEATURE, kFile);
    char line[80];
    switch (m_LPCB_Location) {
        case 0:
            m_flashapi_p->EvtLogPost("m_LPCB_Location=0, Next block after UPCB#2");
            break;
        case 1:
            m_flashapi_p->EvtLogPost("m_LPCB_Location=1, Last block of device image");
            break;
        case 2:
            m_flashapi_p->EvtLogPost("m_LPCB_Location=2, Last block of device image (DLL handle)");
            break;
        default:
            std::snprintf(line, sizeof line, "Error: m_LPCB_Location = %u is larger than 2", m_LPCB_Location);
            m_flashapi_p->EvtLogPost(line);
            m_LPCB_Location = 0;
            break;
    }
}

u64 BBMgr_GBBM2_UPCB::ExtraOffset(u32 block, u32 page) {
    const u64 offset = (u64(block) * m_pages_per_block + page) * m_page_sz_bytes;
    const u64 imageBytes = u64(m_img_blocks) * m_pages_per_block * m_page_sz_bytes;
    if (offset >= imageBytes || page >= m_pages_per_block || offset > 0xFFFFFFFFu)
        FrameRaise(ERR_RANGE, LINE_EXTRA_RANGE, nullptr);
    return offset;
}

uchar* BBMgr_GBBM2_UPCB::InWindow(u64 offset, const ImagePageInfo& info) const {
    if (!info.beg_data_p || info.end_data_p < info.beg_data_p || offset < info.beg_image_offset) return nullptr;
    const u64 rel = offset - info.beg_image_offset;
    const u64 windowBytes = u64(info.end_data_p - info.beg_data_p) + 1;
    if (rel + m_page_sz_bytes > windowBytes) return nullptr;
    return info.beg_data_p + rel;
}

void BBMgr_GBBM2_UPCB::PageDataGetExtra(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                        ImagePageInfo& info) {
    const u64 offset = ExtraOffset(block, page);
    uchar* p = InWindow(offset, info);
    if (!p) {
        ImagePageInfo dest{};
        dest.beg_data_p = m_extra_page_p;
        dest.end_data_p = m_extra_page_p + m_page_sz_bytes - 1;
        // A short copy would leave part of the page from an earlier fetch.
        if (m_flashapi_p->ImageBufGet(u32(offset), dest, m_page_sz_bytes) < m_page_sz_bytes)
            FrameRaise(ERR_RANGE, LINE_EXTRA_FETCH, nullptr);
        p = m_extra_page_p;
    }
    AllDuts(mode, data, DATA_MODE_SAME, p);
}

void BBMgr_GBBM2_UPCB::PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) {
    if (m_LPCB_Location == 1 && block == m_data_blocks + CTL_LPCB) {
        // The LPCB block goes back to the image's last block. Outside the
        // window the page has no place in the host's image: storing it in a
        // buffer of the scheme would drop it unnoticed.
        dst = InWindow(ExtraOffset(m_dev_blocks - 1, page), info);
        if (!dst) FrameRaise(ERR_RANGE, LINE_READ_WINDOW, nullptr);
        return;
    }
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
}

void BBMgr_GBBM2_UPCB::ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                      ImagePageInfo& info) {
    switch (m_page_size) {
        case 512:
            SmallPageGet(k, block, page, mode, data, info);
            return;
        case 1024:
        case 2048:
            break;
        case 256:
            PageSizeRaise(true);
        default:
            PageSizeRaise(false);
    }

    if (page >= 2) {
        AllDuts(mode, data, DATA_MODE_SAME, m_blank_page_p);
        return;
    }
    const bool lpcb = k == CTL_LPCB;
    const uchar* image = nullptr;
    if (page == 0) {
        if (lpcb && m_LPCB_Location != 0) {
            DATA_MODE_E m;
            uchar* extra[BB_NUM_DUTS] = {};
            PageDataGetExtra(m_dev_blocks - 1, 0, m, extra, info);
            image = extra[0];
        } else {
            image = ImagePage(block, page, info);
        }
    }
    const bool swap = X16Swap();
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (page == 1) {
            data[d] = MapSectorPage(d, m_pcb_page_p[lpcb ? KIND_LOCKED_MAP : KIND_UNLOCKED_MAP][d]);
            continue;
        }
        const uchar* pcb = m_pcb_page_p[lpcb ? KIND_LPCB : KIND_UPCB][d];
        const uchar* const sectors[SECTORS_PER_PAGE] = {pcb, pcb, nullptr, nullptr};
        uchar* out = SectorPageCompose(d, image, sectors, sectors);
        if (k == CTL_UPCB2) {
            // The second copy names the first one.
            for (u32 s = 0; s < 2; ++s) {
                uchar* field = out + SECTOR_BYTES * s + 10;
                codec::PutLe16(field, UPCB_blk(d));
                if (swap) SwapEndianBuff(field, 2);
            }
        }
        data[d] = out;
    }
}
