#include "app/ConnectionError.h"

#include "db/copy/PgSession.h"
#include "odbc/Diagnostics.h"

bool connectSide(const char* side, DBConnection& connection,
                 const DBConnection::SameLogin& sameLogin) {
    try {
        return connection.connect(sameLogin);
    } catch (const OdbcError& e) {
        throw ConnectionError(e.what(),
                              "Error: Cannot connect to the " + std::string(side) +
                                  " data source \"" + connection.dataSource() + "\" as \"" +
                                  connection.loginName() + "\": " + e.what(),
                              side, connection.dataSource(), e.sqlState, e.nativeCode);
    } catch (const db::copy::SessionError& e) {
        // Its text names the COPY session and its data source already.
        throw ConnectionError(e.what(), e.what(), side, connection.dataSource(), e.state(),
                              e.nativeCode());
    }
}
