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

// Client groups and group orders as their procedures created them, and order
// pools as the restarted identity numbers them.
inline IdMap groupIdMap;
inline IdMap groupOrderIdMap;
inline IdMap poolIdMap;
// The PoolID the destination gives the next PoolOrders row.
inline std::int32_t nextPoolId = 1;

}  // namespace db
