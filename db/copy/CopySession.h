// Opening the libpq session a run in one transaction writes through: to what
// the destination data source reaches, taken from the data source's own
// settings as the PostgreSQL ODBC driver maps them to libpq, with the same
// login, password and session settings.
#pragma once

#include <memory>
#include <string>

#include "db/copy/PgSession.h"
#include "odbc/DBConnection.h"

namespace db::copy {

struct OpenedSession {
    std::unique_ptr<PgSession> session;
    // Why there is none: libpq cannot be loaded, or the data source is of
    // another driver. The run then writes through the ODBC connection.
    std::string unavailable;
};

// Called from destination.connect(), with its password: connects the
// session; one that cannot connect throws SessionError.
OpenedSession openCopySession(const DBConnection& destination, const Password& password);

// Once `destination` has its session settings: gives `session` the same,
// its role included, then confirms that it reaches the same server, database
// and login, and that every name of the plan stands for the same object on
// both under the same current_user. One that reaches or resolves another is
// refused (std::invalid_argument, naming what each session has).
void alignSession(const DBConnection& destination, PgSession& session);

// The console's line when there is no session: the reason, and what the run does instead.
std::string withoutCopyLine(const std::string& unavailable);

}  // namespace db::copy
