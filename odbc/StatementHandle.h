// The one owner of an ODBC statement handle.
#pragma once

#include "odbc/Odbc.h"

class StatementHandle {
public:
    StatementHandle() = default;
    ~StatementHandle() { release(); }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;

    // Allocates on the connection; a failure's diagnostics sit on the connection handle.
    SQLRETURN allocate(SQLHDBC hdbc) { return SQLAllocStmt(hdbc, &handle); }

    // Frees the handle, if any, ignoring the result.
    void release() noexcept {
        if (handle != SQL_NULL_HSTMT) {
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
            handle = SQL_NULL_HSTMT;
        }
    }

    SQLHSTMT get() const { return handle; }
    explicit operator bool() const { return handle != SQL_NULL_HSTMT; }

private:
    SQLHSTMT handle = SQL_NULL_HSTMT;
};
