#include "codec/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<uchar>;

struct FieldCase {
    const char* name;
    void (*put)(uchar*, u32);
    u32 (*get)(const uchar*);
    u32 width;
};

const FieldCase kFields[] = {
    {"PutLe16", codec::PutLe16, codec::GetLe16, 2},
    {"PutLe32", codec::PutLe32, codec::GetLe32, 4},
    {"PutBe16", codec::PutBe16, codec::GetBe16, 2},
    {"PutBe32", codec::PutBe32, codec::GetBe32, 4},
};

// The bytes of 0x8899AABB a field holds, with a guard byte either side that
// a put must leave alone: the low 2 or 4 bytes of the value only.
const Bytes kExpected[] = {
    {0x5A, 0xBB, 0xAA, 0x5A},
    {0x5A, 0xBB, 0xAA, 0x99, 0x88, 0x5A},
    {0x5A, 0xAA, 0xBB, 0x5A},
    {0x5A, 0x88, 0x99, 0xAA, 0xBB, 0x5A},
};

TEST(ByteFields, PutWritesOnlyTheLowBytesInItsOrder) {
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        const FieldCase& f = kFields[i];
        Bytes b(f.width + 2, 0x5A);
        f.put(b.data() + 1, 0x8899AABBu);
        EXPECT_EQ(b, kExpected[i]) << f.name;
        EXPECT_EQ(f.get(b.data() + 1), f.width == 2 ? 0xAABBu : 0x8899AABBu) << f.name;
    }
}

TEST(ByteFields, GetZeroExtendsAndRoundTripsEveryByteValue) {
    for (const FieldCase& f : kFields) {
        const u32 mask = f.width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        for (u32 v : {0u, 1u, 0x80u, 0xFFu, 0x8000u, 0xFFFFu, 0x00800000u, 0x80000000u, 0xFFFFFFFFu, 0x01020304u}) {
            std::array<uchar, 4> b{};
            f.put(b.data(), v);
            EXPECT_EQ(f.get(b.data()), v & mask) << f.name << " " << v;
        }
    }
}

// Usable in constant expressions: a table can be built at compile time.
constexpr std::array<uchar, 4> Packed(u32 v) {
    std::array<uchar, 4> b{};
    codec::PutBe32(b.data(), v);
    return b;
}
static_assert(Packed(0x400DB1B1u)[0] == 0x40 && Packed(0x400DB1B1u)[3] == 0xB1);
static_assert(codec::GetLe32(Packed(0x11223344u).data()) == 0x44332211u);

}  // namespace
