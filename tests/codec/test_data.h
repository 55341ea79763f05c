// Data for the codec tests: reproducible random blocks and hex text.
#pragma once

#include "NandTypes.h"

#include <random>
#include <string>
#include <vector>

namespace codec_test {

inline std::vector<u8> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<u8> v(n);
    for (u8& b : v) {
        b = static_cast<u8>(rng());
    }
    return v;
}

inline std::string Hex(const u8* p, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) {
            s += ' ';
        }
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string Hex(const std::vector<u8>& v) { return Hex(v.data(), v.size()); }

// A block of n bytes that starts with the given ones and is `fill` after them.
inline std::vector<u8> Block(std::size_t n, std::initializer_list<u8> head, u8 fill = 0) {
    std::vector<u8> v(n, fill);
    std::copy(head.begin(), head.end(), v.begin());
    return v;
}

}  // namespace codec_test
