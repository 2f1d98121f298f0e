// A multiset of row hashes, split into buckets by the hash's top bits: two
// sides whose buckets all agree hold the same rows; where they disagree, a
// second reading of those buckets only finds the rows that differ.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace db {

class Fingerprint {
public:
    static constexpr std::size_t buckets = 4096;
    static std::size_t bucketOf(std::uint64_t hash) { return hash >> 52; }

    void add(std::uint64_t hash) {
        ++rows;
        Bucket& b = parts[bucketOf(hash)];
        ++b.rows;
        b.sum += hash;  // modulo 2^64
    }
    std::uint64_t rowCount() const { return rows; }
    bool sameBucket(const Fingerprint& other, std::size_t b) const {
        return parts[b].rows == other.parts[b].rows && parts[b].sum == other.parts[b].sum;
    }

private:
    struct Bucket {
        std::uint64_t rows = 0, sum = 0;
    };
    std::uint64_t rows = 0;
    std::array<Bucket, buckets> parts{};
};

}  // namespace db
