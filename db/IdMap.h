// Source identifiers mapped to the identifiers the destination gave the same
// rows, carried from the table that creates them to the tables that refer to them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_set>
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

private:
    std::map<std::int32_t, std::int32_t> entries;
};

// The identifiers a procedure handed back, one for each row it created, in
// row order. Each call creates one row, so an identifier handed back twice
// is a broken procedure: two rows would be one to every row that refers to
// them.
class HandedBackIds {
public:
    // Takes the identifier handed back for the next row, unless an earlier
    // row got it: then that row's number, as the log counts rows.
    std::optional<std::uint64_t> take(std::int32_t id) {
        if (seen.empty()) {
            if (byRow.empty() || id > byRow.back()) {
                byRow.push_back(id);
                return std::nullopt;
            }
            seen.insert(byRow.begin(), byRow.end());
        }
        if (!seen.insert(id).second)
            return std::find(byRow.begin(), byRow.end(), id) - byRow.begin() + 1;
        byRow.push_back(id);
        return std::nullopt;
    }

    // The rows taken so far.
    std::uint64_t count() const { return byRow.size(); }

    // Every identifier taken, ascending.
    std::vector<std::int32_t> ascending() const {
        std::vector<std::int32_t> ids = byRow;
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private:
    std::vector<std::int32_t> byRow;
    // Every identifier taken, once they stop growing: until then a new one
    // only has to be larger than the last.
    std::unordered_set<std::int32_t> seen;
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
