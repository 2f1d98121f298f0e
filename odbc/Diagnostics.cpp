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
        // Cleared for each record, so that a field the driver leaves unwritten reads as empty or 0
        // and not as the previous record's.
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

namespace {

struct Diagnosis {
    std::string text = "SQL Error: ";
    std::string firstState;
    SQLINTEGER firstCode = 0;
};

Diagnosis diagnose(SQLSMALLINT handleType, SQLHANDLE handle) {
    Diagnosis d;
    bool first = true;
    forEachRecord(handleType, handle,
                  [&](const char* state, SQLINTEGER native, const char* message) {
                      // Later records add to the text only: with 23505 followed by 01000,
                      // firstState stays 23505 while the text holds both.
                      if (first) d.firstState = state, d.firstCode = native, first = false;
                      d.text += "State = ";
                      d.text += state;
                      d.text += " Code = ";
                      d.text += std::to_string(native);
                      d.text += " Message = ";
                      d.text += message;
                      return true;
                  });
    return d;
}

}  // namespace

std::string sqlErrorMessage(SQLSMALLINT handleType, SQLHANDLE handle) {
    return diagnose(handleType, handle).text;
}

OdbcError odbcError(SQLSMALLINT handleType, SQLHANDLE handle) {
    Diagnosis d = diagnose(handleType, handle);
    return OdbcError(d.text, std::move(d.firstState), d.firstCode);
}

std::string firstState(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string found;
    forEachRecord(handleType, handle, [&](const char* state, SQLINTEGER, const char*) {
        found = state;
        return false;
    });
    return found;
}

std::optional<Diagnostic> truncationDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::optional<Diagnostic> found;
    forEachRecord(handleType, handle, [&](const char* state, SQLINTEGER code, const char*) {
        if (std::strcmp(state, "01004") == 0 || std::strcmp(state, "01S07") == 0)
            found = Diagnostic{state, code};
        return !found;
    });
    return found;
}
