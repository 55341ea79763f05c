// The BCH code a boot ROM checks over blocks of 2080 data bytes: binary,
// narrow-sense, over GF(2^15) with the field polynomial x^15 + x + 1,
// correcting 16 bit errors with 240 parity bits (30 bytes); the code is
// shortened to 16880 bits.
//
// Bit order: bit j (value 2^j) of data byte i is the coefficient of
// x^(16879 - 8i - j), so byte 0 bit 0 is the highest power and byte 2079 bit 7
// is x^240; parity byte k / 8, bit 7 - k % 8, holds the coefficient of x^k of
// the remainder (byte 0 bit 7 is x^0, byte 29 bit 0 is x^239).
#pragma once

#include "NandTypes.h"

#include <array>

// parity[0..29] of data[0..2079]. The codec is built on the first call and
// kept for the life of the program.
void CalBootRomEcc(const uchar* data, uchar* parity);

// The field tables and the generator of the code. Field elements are in
// exponent form: e (0 <= e < 32767) stands for alpha^e, ZERO for 0.
class BCH {
public:
    static constexpr int N = 32767;  // 2^15 - 1, the period of alpha
    static constexpr int ZERO = N;
    static constexpr int PARITY_BITS = 240;
    static constexpr int CODE_BITS = 16880;
    static constexpr int DATA_BYTES = 2080;
    static constexpr int PARITY_BYTES = 30;

    // The field polynomial's 16 coefficients, highest power first.
    static const std::array<int, 16> pp;
    // Entry e = alpha^e as a 15-bit value; entry 32767 = 0.
    static const std::array<int, 32768> exp2IntConversionTable;
    // The exponents of the generator's roots, ascending: the cyclotomic
    // cosets of 1, 3, 5, ..., 31.
    static const std::array<int, PARITY_BITS> root;

    // Builds the logarithm table and the generator.
    BCH();

    // Binary polynomial remainder. dividend has degree + 1 coefficients (index =
    // power); divisor is monic of divisorDegree, its divisorDegree low
    // coefficients given; remainder receives divisorDegree coefficients.
    void findRemainderGF2(const int* dividend, int degree, const int* divisor, int divisorDegree,
                          int* remainder) const;
    // Product of two polynomials with coefficients in exponent form; product
    // has degA + degB + 1 coefficients and must not overlap a or b.
    void polyMult(const int* a, int degA, const int* b, int degB, int* product) const;
    // Exponent of alpha^a + alpha^b.
    int add(int a, int b) const;
    // Exponent of alpha^a * alpha^b.
    static int multiply(int a, int b);
    // Clears message[0..239] and puts the remainder of the message polynomial
    // (16880 coefficients, index = power) by g into remainder[0..239].
    void encode(int* message, int* remainder) const;

    // Element value -> exponent; entry 0 = ZERO.
    const std::array<int, 32768>& logTable() const { return m_log; }
    // g[k] = binary coefficient of x^k; g[240] = 1.
    const std::array<int, PARITY_BITS + 1>& generator() const { return m_g; }

private:
    std::array<int, 32768> m_log;
    std::array<int, PARITY_BITS + 1> m_g;
};

// The parity of CalBootRomEcc computed by the BCH object's own bit-serial
// division (encode); about 4 million steps a block.
void BootRomEccBitSerial(const BCH& bch, const uchar* data, uchar* parity);
