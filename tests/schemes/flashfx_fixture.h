// The FlashFX 3.0 block-map page as its format description gives it, and a
// fixture that builds a FlashFX scheme and reads back its pages, blocks and
// event log.
#pragma once

#include "schemes/scheme_fixture.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace fxtest {

// Expected page of an 8-bit device: little-endian fields, the given map
// entries (index, value), every other byte 0xFF.
inline std::vector<uchar> ExpectedBmp(u32 copy, u32 blockCountField, u16 sizeField, u16 reserveField,
                                      const std::vector<std::pair<u32, u32>>& entries, u32 main = 2048,
                                      u32 spare = 64) {
    std::vector<uchar> p(main + spare, 0xFF);
    const uchar sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    std::memcpy(p.data(), sig, 8);
    auto put = [&](u32 off, u32 v, int n) {
        for (int i = 0; i < n; ++i) p[off + i] = uchar(v >> (8 * i));
    };
    put(8, blockCountField, 4);
    put(12, sizeField, 2);
    put(14, copy ? 0xFFFF : 0, 2);
    put(16, blockCountField, 4);
    put(20, sizeField, 2);
    put(22, main <= 512 ? 512 : 2048, 2);
    put(26, reserveField, 2);
    put(28, reserveField, 2);
    for (auto [k, v] : entries) put(32 + 4 * k, v, 4);
    return p;
}

class FlashFxTest : public schemetest::SchemeTest<> {
protected:
    // Page 0 of logical block b on each DUT.
    std::vector<uchar*> bmp(u32 b) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SAME;
        uchar* data[4] = {};
        ImagePageInfo info{};
        s->PageDataGet(b, 0, mode, data, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        return {data[0], data[1], data[2], data[3]};
    }
};

}  // namespace fxtest
