// Small queries whose answers are read as text: row counts and catalog
// lookups, a handful of rows each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "odbc/Odbc.h"

// A value as text; empty for NULL.
using TextRow = std::vector<std::optional<std::string>>;

// Runs `sql` on a statement of its own and reads every row, every column as
// text. A failure throws the statement's diagnostic text.
std::vector<TextRow> queryText(SQLHDBC hdbc, const std::string& sql);

// The single number the query answers, e.g. a COUNT(*).
long long queryNumber(SQLHDBC hdbc, const std::string& sql);
