// What the sample database (tests/sql/sample_source.sql) becomes: the row
// lines of each table in the log and the destination's contents.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "PgCluster.h"
#include "Scenario.h"

namespace testbed {

// Row lines of each table, in plan order. They show the source identifiers,
// except GroupNegOrders, which translates GroupID while reading.
extern const std::vector<std::pair<std::string, std::vector<std::string>>> sampleLog;

// SQL that cuts the sample's texts longer than their columns to fit, for a
// copy that the destination takes whole.
extern const std::string fittingTexts;

// The destination afterwards, each table ordered by its first two columns.
extern const std::vector<std::pair<std::string, Rows>> sampleDestination;

Rows sampleContents(const std::string& table);

// `count` more LoadedPositions rows for the source, PosIDs clear of the sample's.
std::string moreLoadedPositions(long count);

// A destination table's rows, in the order of sampleDestination.
Rows destinationContents(Scenario& s, const std::string& table);

}  // namespace testbed
