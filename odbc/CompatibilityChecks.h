// What must hold before any table is touched: Microsoft SQL Server as the
// source, PostgreSQL as the destination, and the one accepted schema version.
#pragma once

#include "odbc/DBConnection.h"

extern const char* const kindsMessage;
extern const char* const versionMessage;

// Throws std::invalid_argument with the kinds message, then with the version
// message, when a check fails.
void checkCompatibility(DBConnection& source, const DBConnection& destination);
