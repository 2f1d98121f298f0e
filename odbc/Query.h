// A query whose answer is one integer.
#pragma once

#include <string_view>

#include "odbc/Odbc.h"

// The first column of the first row, read without an indicator on a
// statement of its own. A failed call, or no row, throws std::runtime_error
// with the diagnostic text of the handle concerned.
SQLINTEGER queryInteger(SQLHDBC hdbc, std::string_view query);
