// Images for the tests of the UBI image partition schemes (250, 260, 282): a
// partition header in page 0 of image block 0, blank pages where a test
// wants them, and the image given both to the host (ImageBufGet) and to the
// page window the scheme pages from.
#pragma once

#include "partition_schemes_fixture.h"
#include "partition_codes_reference.h"

#include <cstring>
#include <vector>

namespace ubitest {

using namespace parttest;

struct UbiPart {
    u32 lstart, lsize, pstart, psize;
    u8 ubi;
};

class UbiSchemeTest : public PartitionSchemeTest {
protected:
    // An image of recognisable pages whose header holds count and the
    // records (flags of the partitions not given: 0).
    void ubi_image(u32 blocks, u32 count, const std::vector<UbiPart>& parts, u32 pagesPerBlock = kPages) {
        ppb = pagesPerBlock;
        image.assign(std::size_t(blocks) * ppb * kPageBytes, 0);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = u8(i / kPageBytes * 7 + i % 251);
        coderef::PutLe32(image, 4, count);
        for (std::size_t i = 0; i < 15; ++i) {
            const UbiPart p = i < parts.size() ? parts[i] : UbiPart{0, 0, 0, 0, 0};
            coderef::PutLe32(image, 512 + 16 * i, p.lstart);
            coderef::PutLe32(image, 516 + 16 * i, p.lsize);
            coderef::PutLe32(image, 520 + 16 * i, p.pstart);
            coderef::PutLe32(image, 524 + 16 * i, p.psize);
            image[752 + i] = p.ubi;
        }
        publish();
    }
    u8* page_at(u32 block, u32 page) { return image.data() + (std::size_t(block) * ppb + page) * kPageBytes; }
    void blank(u32 block, u32 page) {
        std::memset(page_at(block, page), 0xFF, kPageBytes);
        publish();
    }
    // The image as the host and the page window hold it.
    void publish() {
        host.set_image(image);
        info = ImagePageInfo{};
        info.beg_data_p = image.data();
        info.end_data_p = image.data() + image.size() - 1;
    }
    const u8* page_of(u32 block, u32 page) const {
        return image.data() + (std::size_t(block) * ppb + page) * kPageBytes;
    }

    u32 ppb = kPages;
};

}  // namespace ubitest
