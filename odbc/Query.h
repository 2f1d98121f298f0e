// Small queries on a statement of their own: one integer, or a handful of
// rows read as text (row counts and catalog lookups).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/Odbc.h"

// Runs a statement that answers no rows; a failure throws its diagnostic text.
void executeStatement(SQLHDBC hdbc, const std::string& sql);

// The first column of the first row, read without an indicator. A failed
// call, or no row, throws std::runtime_error with the diagnostic text of the
// handle concerned.
SQLINTEGER queryInteger(SQLHDBC hdbc, std::string_view query);

// A value as text; empty for NULL.
using TextRow = std::vector<std::optional<std::string>>;

// Reads every row, every column as text. A failure throws the statement's
// diagnostic text.
std::vector<TextRow> queryText(SQLHDBC hdbc, const std::string& sql);

// The single number the query answers, e.g. a COUNT(*).
long long queryNumber(SQLHDBC hdbc, const std::string& sql);
