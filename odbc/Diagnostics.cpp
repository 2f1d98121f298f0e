#include "odbc/Diagnostics.h"

#include <cstring>

namespace {

// Calls `record(state, native, message)` for each diagnostic record in turn
// until it returns false or the records run out.
template <class Record>
void forEachRecord(SQLSMALLINT handleType, SQLHANDLE handle, Record record) {
    SQLCHAR state[6];
    SQLCHAR message[512];
    SQLINTEGER native;
    SQLSMALLINT length;
    for (SQLSMALLINT number = 1;; ++number) {
        std::memset(state, 0, sizeof state);
        std::memset(message, 0, sizeof message);
        native = 0;
        if (!succeeded(SQLGetDiagRec(handleType, handle, number, state, &native, message,
                                     sizeof message, &length)))
            return;
        // The returned length is not trusted: a cut message is read up to its zero.
        if (!record(reinterpret_cast<const char*>(state), native,
                    reinterpret_cast<const char*>(message)))
            return;
    }
}

}  // namespace

std::string sqlErrorMessage(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string text = "SQL Error: ";
    forEachRecord(handleType, handle,
                  [&](const char* state, SQLINTEGER native, const char* message) {
                      text += "State = ";
                      text += state;
                      text += " Code = ";
                      text += std::to_string(native);
                      text += " Message = ";
                      text += message;
                      return true;
                  });
    return text;
}

std::string firstState(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string found;
    forEachRecord(handleType, handle, [&](const char* state, SQLINTEGER, const char*) {
        found = state;
        return false;
    });
    return found;
}

std::string truncationState(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string found;
    forEachRecord(handleType, handle, [&](const char* state, SQLINTEGER, const char*) {
        if (std::strcmp(state, "01004") == 0 || std::strcmp(state, "01S07") == 0) found = state;
        return found.empty();
    });
    return found;
}
