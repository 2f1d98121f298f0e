// A side of the run that could not connect. Its text is the error's own, as
// the log keeps it; standard error first names the side, the data source and
// the login, which the driver's text may not.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "odbc/DBConnection.h"

class ConnectionError : public std::runtime_error {
public:
    ConnectionError(const std::string& text, std::string shown, std::string side,
                    std::string dataSource, std::string sqlState, std::int32_t nativeCode)
        : std::runtime_error(text),
          shown(std::move(shown)),
          side(std::move(side)),
          dataSource(std::move(dataSource)),
          sqlState(std::move(sqlState)),
          nativeCode(nativeCode) {}
    const std::string shown;  // on standard error
    const std::string side;   // "source" or "destination"
    const std::string dataSource;
    const std::string sqlState;
    const std::int32_t nativeCode;
};

// connection.connect(sameLogin) for the run's `side`: a failure to connect,
// the COPY session's included, throws ConnectionError.
bool connectSide(const char* side, DBConnection& connection,
                 const DBConnection::SameLogin& sameLogin = nullptr);
