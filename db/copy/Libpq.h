// The libpq calls the program makes, taken from the library loaded while
// the program runs: the program starts, and runs in batches, without it.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace db::copy {

// clang-format off
#define DV_LIBPQ_CALLS(X)                                                               \
    X(PQconnectdbParams) X(PQstatus) X(PQerrorMessage) X(PQfinish)                      \
    X(PQsetNoticeProcessor) X(PQsetClientEncoding) X(PQgetCancel) X(PQcancel)           \
    X(PQfreeCancel) X(PQexec) X(PQexecParams) X(PQprepare) X(PQexecPrepared)            \
    X(PQresultStatus) X(PQresultErrorField) X(PQcmdStatus) X(PQclear) X(PQntuples)      \
    X(PQnfields) X(PQgetvalue) X(PQgetisnull) X(PQgetlength) X(PQputCopyData)           \
    X(PQputCopyEnd) X(PQgetCopyData) X(PQgetResult) X(PQfreemem)
// clang-format on

struct Libpq {
#define DV_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
    DV_LIBPQ_CALLS(DV_LIBPQ_POINTER)
#undef DV_LIBPQ_POINTER
};

// libpq, loaded once: from the system's places, else from `driverFolder`
// (where a driver built on it keeps its own copy, as on Windows). Null when
// neither has it, or it lacks a call, with the reason in `why`.
const Libpq* loadLibpq(const std::string& driverFolder, std::string& why);

}  // namespace db::copy
