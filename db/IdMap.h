// Source identifiers mapped to the identifiers the destination gave the same
// rows, carried from the table that creates them to the tables that refer to them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

namespace db {

class IdMap {
public:
    // The first value recorded for a key stays.
    void record(std::int32_t source, std::int32_t destination) {
        entries.try_emplace(source, destination);
    }

    std::int32_t translate(std::int32_t source) const {
        const auto it = entries.find(source);
        if (it == entries.end()) throw std::out_of_range("invalid map<K, T> key");
        return it->second;
    }

    // The destination identifiers recorded, ascending, each once.
    std::vector<std::int32_t> destinations() const {
        std::vector<std::int32_t> values;
        values.reserve(entries.size());
        for (const auto& entry : entries) values.push_back(entry.second);
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        return values;
    }

private:
    std::map<std::int32_t, std::int32_t> entries;
};

// The identifiers a destination's restarted identity is predicted to give
// the rows of a table, 1, 2, 3, ... in the order they are sent, each kept
// with the fingerprint of the row sent under it: what the destination's
// numbering is confirmed against once the rows have arrived.
class PredictedIds {
public:
    // The identifier predicted for the row sent next, whose fingerprint is `sent`.
    std::int32_t predict(std::uint64_t sent) {
        fingerprints.push_back(sent);
        return static_cast<std::int32_t>(fingerprints.size());
    }
    std::int32_t count() const { return static_cast<std::int32_t>(fingerprints.size()); }
    // The fingerprint of the row predicted to get `id`, from 1 to count().
    std::uint64_t sentAs(std::int32_t id) const {
        return fingerprints[static_cast<std::size_t>(id) - 1];
    }

private:
    std::vector<std::uint64_t> fingerprints;
};

// Client groups and group orders as their procedures created them, and order
// pools as the restarted identity numbers them.
inline IdMap groupIdMap;
inline IdMap groupOrderIdMap;
inline IdMap poolIdMap;
// The PoolIDs the destination gives the PoolOrders rows.
inline PredictedIds predictedPools;

}  // namespace db
