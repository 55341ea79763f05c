#include "schemes/mtk/MtkBch4.h"

#include "codec/bch.h"

namespace mtk {

void make_ecc_512_4bit_v31(uchar* sector) {
    static const codec::BchCode code = *codec::BchCode::NarrowSense(0x201B, 4);
    // Bit 0 of each byte first, in both the message and the parity stream.
    static const codec::BchFormat format{{codec::BitOrder::LsbFirst, false, false},
                                         {codec::BitOrder::LsbFirst, false, false},
                                         true,
                                         false};
    uchar parity[7];
    code.Encode({sector, 520}, parity, format);
    for (u32 i = 0; i < 6; ++i) sector[520 + i] = parity[i];
    sector[526] = uchar((sector[526] & 0xF0) | (parity[6] & 0x0F));
}

}  // namespace mtk
