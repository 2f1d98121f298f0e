#include "odbc/Diagnostics.h"

#include <cstring>

std::string sqlErrorMessage(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string text = "SQL Error: ";
    SQLCHAR state[6];
    SQLCHAR message[512];
    SQLINTEGER native;
    SQLSMALLINT length;
    for (SQLSMALLINT record = 1;; ++record) {
        std::memset(state, 0, sizeof state);
        std::memset(message, 0, sizeof message);
        native = 0;
        if (!succeeded(SQLGetDiagRec(handleType, handle, record, state, &native, message,
                                     sizeof message, &length)))
            return text;
        // The returned length is not trusted: a cut message is read up to its zero.
        text += "State = ";
        text += reinterpret_cast<const char*>(state);
        text += " Code = ";
        text += std::to_string(native);
        text += " Message = ";
        text += reinterpret_cast<const char*>(message);
    }
}

std::string truncationState(SQLSMALLINT handleType, SQLHANDLE handle) {
    SQLCHAR state[6];
    SQLCHAR message[512];
    SQLINTEGER native;
    SQLSMALLINT length;
    for (SQLSMALLINT record = 1;; ++record) {
        std::memset(state, 0, sizeof state);
        if (!succeeded(SQLGetDiagRec(handleType, handle, record, state, &native, message,
                                     sizeof message, &length)))
            return {};
        const std::string text = reinterpret_cast<const char*>(state);
        if (text == "01004" || text == "01S07") return text;
    }
}
