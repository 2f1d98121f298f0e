// A row's fingerprint over the fields a statement sends: the raw bytes of
// each, texts up to their zero byte, numbers bit for bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>

#include "db/Bindings.h"

namespace db {

class RowHash {
public:
    void add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    }
    template <class T>
    void add(const T& value) {
        add(&value, sizeof value);
    }
    template <std::size_t N>
    void add(const Text<N>& text) {
        // With its zero byte, so that "ab", "c" and "a", "bc" differ.
        add(text.bytes, strnlen(text.bytes, sizeof text.bytes));
        const unsigned char end = 0;
        add(&end, 1);
    }

    // Mixed, so that sums of many rows' hashes keep every bit in play.
    std::uint64_t value() const {
        std::uint64_t z = h;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t h = 14695981039346656037ULL;
};

// `nulls`: bit k set when field k is NULL, which only a destination row can be.
template <class Row, class Tuple>
std::uint64_t rowHash(const Row& row, const Tuple& markers, std::uint64_t nulls = 0) {
    RowHash hash;
    std::apply([&](const auto&... m) { (hash.add(row.*m.field), ...); }, markers);
    if (nulls != 0) hash.add(nulls);
    return hash.value();
}

}  // namespace db
