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

// The destination afterwards, each table ordered by its first two columns.
extern const std::vector<std::pair<std::string, Rows>> sampleDestination;

Rows sampleContents(const std::string& table);

// `count` more LoadedPositions rows for the source, PosIDs clear of the sample's.
std::string moreLoadedPositions(long count);

// A destination table's rows, in the order of sampleDestination.
Rows destinationContents(Scenario& s, const std::string& table);

long count(Scenario& s, const std::string& table);

// Every table's row count and a digest of its rows, and every sequence's
// position: what a rolled back run must leave exactly as it was.
std::string destinationState(Scenario& s);

// Returns once the destination table holds `rows` rows, or after a minute.
void waitForRows(Scenario& s, const std::string& table, long rows);

// Returns once the log holds `text`, or after a minute.
void waitForLog(Scenario& s, const std::string& text);

// SQL for the destination: a BEFORE INSERT row trigger on `table` running `body`.
std::string insertTrigger(const std::string& table, const std::string& body);

// A trigger body that rounds the OpenBalance of PosID 1: a copy a verification rejects.
extern const std::string roundFirstOpenBalance;

// Every table the run started holds exactly the rows its log lines name;
// every other table is still empty.
void expectNothingSilentlyLost(Scenario& s, const RunResult& r);

// The destination holds the sample, with `loadedPositions` rows in LoadedPositions.
void expectCompleteDestination(Scenario& s, long loadedPositions);

// A run that completes and leaves the complete destination.
void expectCompleteCopy(Scenario& s, long loadedPositions);

}  // namespace testbed
