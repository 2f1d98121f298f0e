// Eight bytes of a text at a time: which of them are zero, control
// characters or outside ASCII, for the checks and the row text that look
// at every text of every row.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace db::words {

static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t highBits = ones * 0x80;

inline std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The high bit of each byte below n (n <= 128). Exact up to the first such
// byte, which is all that is asked: a borrow only runs towards later bytes.
constexpr std::uint64_t below(std::uint64_t word, unsigned n) {
    return (word - ones * n) & ~word & highBits;
}

constexpr std::uint64_t equal(std::uint64_t word, unsigned char c) {
    return below(word ^ (ones * c), 1);
}

// The position of the first byte flagged, when one is.
constexpr std::size_t first(std::uint64_t flags) {
    return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

// The bytes before position `k` (k < 8).
constexpr std::uint64_t before(std::uint64_t word, std::size_t k) {
    return word & ((std::uint64_t{1} << (8 * k)) - 1);
}

}  // namespace db::words
