#include "db/copy/CopySession.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include "db/sessions/OneDestination.h"
#include "odbc/DataSource.h"
#include "odbc/Query.h"

namespace db::copy {

namespace {

// Measured on psqlODBC: its data source keys and the libpq parameter each
// becomes. A key that is missing is not passed, so that libpq's own
// defaults and environment apply, as they do through the driver.
constexpr std::pair<const char*, const char*> mappedKeys[] = {
    {"Servername", "host"},
    {"Port", "port"},
    {"Database", "dbname"},
};

bool isPostgresDriver(const std::string& file) {
    std::string name = std::filesystem::path(file).filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.starts_with("psqlodbc");
}

bool positive(const std::string& number) {
    return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos &&
           number.find_first_not_of('0') != std::string::npos;
}

ConnectionParameters parametersOf(const DBConnection& destination, const Password& password) {
    const std::string& dsn = destination.dataSource();
    ConnectionParameters p;
    // Pqopt is a libpq connection string; the driver refuses one that
    // contradicts the keys above, so its place among them does not matter.
    const std::string options = dataSourceSetting(dsn, "Pqopt");
    if (!options.empty()) {
        p.settings.emplace_back("dbname", options);
        p.expandFirst = true;
    }
    for (const auto& [key, parameter] : mappedKeys)
        if (std::string value = dataSourceSetting(dsn, key); !value.empty())
            p.settings.emplace_back(parameter, std::move(value));
    // The driver takes the data source's login and password when the
    // connection gives none.
    const std::string user = destination.loginName().empty() ? dataSourceSetting(dsn, "Username")
                                                             : destination.loginName();
    if (!user.empty()) p.settings.emplace_back("user", user);
    if (password.text().empty())
        dataSourceSecret(dsn, "Password", p.password);
    else
        p.password.append(password.text());
    // The driver's own default is no SSL, whatever libpq's would be.
    const std::string ssl = dataSourceSetting(dsn, "SSLmode");
    p.settings.emplace_back("sslmode", ssl.empty() ? "disable" : ssl);
    for (const auto& [key, parameter] : {std::pair{"KeepaliveTime", "keepalives_idle"},
                                         std::pair{"KeepaliveInterval", "keepalives_interval"}})
        if (std::string value = dataSourceSetting(dsn, key); positive(value))
            p.settings.emplace_back(parameter, std::move(value));
    // The driver passes on the connection's login timeout.
    p.settings.emplace_back("connect_timeout", std::to_string(destination.loginTimeout()));
    return p;
}

// The settings the ODBC session has, whatever gave them (the driver, the
// data source's ConnSettings, the login's and the database's defaults, the
// run), that a session can set for itself: the two sessions must read and
// write values alike. The role last: ConnSettings may SET ROLE, after which
// only that role's rights remain; pg_settings does not list it.
const std::string settingsQuery =
    "SELECT name, setting FROM (SELECT name, current_setting(name) FROM pg_settings WHERE "
    "context IN ('user', 'superuser') AND name NOT LIKE 'transaction\\_%' UNION ALL SELECT "
    "'role', current_setting('role')) AS s(name, setting) ORDER BY name = 'role', name";

void takeSettings(const DBConnection& destination, PgSession& session) {
    std::map<std::string, std::string> own;
    for (const auto& row : session.query(settingsQuery))
        own[row[0].value_or("")] = row[1].value_or("");
    for (const auto& row : queryText(destination.hdbc(), settingsQuery)) {
        const std::string name = row[0].value_or(""), setting = row[1].value_or("");
        const auto mine = own.find(name);
        if (mine == own.end() || mine->second == setting) continue;
        if (name == "client_encoding")
            session.setClientEncoding(setting);
        else
            session.query("SELECT pg_catalog.set_config($1, $2, false)",
                          {name.c_str(), setting.c_str()});
    }
}

}  // namespace

OpenedSession openCopySession(const DBConnection& destination, const Password& password) {
    OpenedSession opened;
    // Another kind of destination ends the run at the check of kinds.
    if (destination.dbmsType() != DBMSType::PostgreSQL) return opened;
    const std::string& dsn = destination.dataSource();
    const std::string driver = driverFile(dsn);
    if (!isPostgresDriver(driver)) {
        const std::string file = std::filesystem::path(driver).filename().string();
        opened.unavailable = "data source " + dsn + " is of driver " +
                             (file.empty() ? "(none named)" : file) +
                             ", whose settings only that driver reads";
        return opened;
    }
    std::string why;
    const Libpq* pq = loadLibpq(std::filesystem::path(driver).parent_path().string(), why);
    if (!pq) {
        opened.unavailable = why;
        return opened;
    }
    try {
        opened.session = std::make_unique<PgSession>(*pq, parametersOf(destination, password));
    } catch (const SessionError& e) {
        throw SessionError("Error: The COPY session to data source " + dsn +
                               " cannot connect (--inserts writes through the data source "
                               "alone): " +
                               e.what(),
                           e.state(), e.nativeCode(), std::nullopt);
    }
    return opened;
}

void alignSession(const DBConnection& destination, PgSession& session) {
    takeSettings(destination, session);
    const std::string& dsn = destination.dataSource();
    const sessions::Reach odbc =
        sessions::reachOf(queryText(destination.hdbc(), sessions::reachQuery));
    const sessions::Reach own = sessions::reachOf(session.query(sessions::reachQuery));
    if (!(odbc == own))
        throw std::invalid_argument("Error: The COPY session does not reach what data source " +
                                    dsn + " reaches: the data source reaches " + odbc.text() +
                                    ", the COPY session " + own.text());
    const std::string resolve = sessions::resolveQuery(destination.schema());
    const std::string differs =
        sessions::firstDifference(sessions::resolvedOf(queryText(destination.hdbc(), resolve)),
                                  sessions::resolvedOf(session.query(resolve)), "the COPY session");
    if (!differs.empty())
        throw std::invalid_argument("Error: The COPY session does not resolve what data source " +
                                    dsn + " resolves: " + differs);
}

std::string withoutCopyLine(const std::string& unavailable) {
    return "Warning: No COPY: " + unavailable +
           "; the rows go in INSERT batches through the ODBC connection";
}

}  // namespace db::copy
