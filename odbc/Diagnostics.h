// The text that reports a failed ODBC call, built from the diagnostic
// records of the handle concerned.
#pragma once

#include <stdexcept>
#include <string>

#include "odbc/Odbc.h"

// "SQL Error: " followed by every record as
// "State = <sqlstate> Code = <native> Message = <text>", with nothing between
// records. Never throws on ODBC results.
std::string sqlErrorMessage(SQLSMALLINT handleType, SQLHANDLE handle);

// The exception every failed ODBC call is reported with.
inline std::runtime_error odbcError(SQLSMALLINT handleType, SQLHANDLE handle) {
    return std::runtime_error(sqlErrorMessage(handleType, handle));
}

// The SQLSTATE of the first diagnostic record; empty when there is none.
// The records stay for sqlErrorMessage.
std::string firstState(SQLSMALLINT handleType, SQLHANDLE handle);

// The SQLSTATE of the first diagnostic record that says a value was cut:
// 01004 (text) or 01S07 (fraction); empty when none does.
std::string truncationState(SQLSMALLINT handleType, SQLHANDLE handle);
