// The text that reports a failed ODBC call, built from the diagnostic
// records of the handle concerned.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "odbc/Odbc.h"

// "SQL Error: " followed by every record as
// "State = <sqlstate> Code = <native> Message = <text>", with nothing between
// records. Never throws on ODBC results.
std::string sqlErrorMessage(SQLSMALLINT handleType, SQLHANDLE handle);

// A failed ODBC call: the text above, and the first record's SQLSTATE and
// native code, for whoever reports the error in a form of its own.
class OdbcError : public std::runtime_error {
public:
    OdbcError(const std::string& text, std::string sqlState, SQLINTEGER nativeCode)
        : std::runtime_error(text), sqlState(std::move(sqlState)), nativeCode(nativeCode) {}
    const std::string sqlState;  // empty when the handle had no record
    const SQLINTEGER nativeCode;
};

// The exception every failed ODBC call is reported with.
OdbcError odbcError(SQLSMALLINT handleType, SQLHANDLE handle);

// The SQLSTATE of the first diagnostic record; empty when there is none.
// The records stay for sqlErrorMessage.
std::string firstState(SQLSMALLINT handleType, SQLHANDLE handle);

// One diagnostic record's SQLSTATE and native code.
struct Diagnostic {
    std::string sqlState;
    SQLINTEGER nativeCode = 0;
};

// The first diagnostic record that says a value was cut: 01004 (text) or
// 01S07 (fraction); none when none does.
std::optional<Diagnostic> truncationDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle);
