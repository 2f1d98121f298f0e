// The ODBC API as the program uses it, on every platform.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string_view>

// ODBC takes texts as unsigned and non-const, though it only reads them.
inline SQLCHAR* sqlText(std::string_view text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.data()));
}

// A call counts as done when the driver says so, with or without warnings;
// warnings are never read.
inline bool succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}
