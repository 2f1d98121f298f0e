#include "db/copy/CopySession.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include "db/SqlText.h"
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

// What a session reaches, in texts that no session setting changes.
struct Reached {
    std::string database, user, port, started, system;
    bool operator==(const Reached&) const = default;
    std::string text() const {
        return "database " + quotedName(database) + " as " + user + " on port " +
               (port.empty() ? "(local socket)" : port) + " of the server started " + started +
               " UTC" + (system.empty() ? "" : " (system " + system + ")");
    }
};

const std::string reachedQuery =
    "SELECT current_database(), session_user, inet_server_port(), "
    "to_char(pg_postmaster_start_time() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US'), "
    "CASE WHEN has_function_privilege('pg_catalog.pg_control_system()', 'EXECUTE') THEN "
    "(SELECT system_identifier::text FROM pg_catalog.pg_control_system()) END";

Reached reachedOf(const std::vector<TextRow>& rows) {
    Reached r;
    if (rows.size() != 1 || rows[0].size() != 5) throw std::runtime_error("");
    std::string* fields[] = {&r.database, &r.user, &r.port, &r.started, &r.system};
    for (std::size_t k = 0; k < 5; ++k) *fields[k] = rows[0][k].value_or("");
    return r;
}

// The settings a session was given for itself (by the driver, the data
// source's ConnSettings, the run) that it can set: the two sessions must
// read and write values alike.
const std::string settingsQuery =
    "SELECT name, current_setting(name), (source IN ('client', 'session'))::int FROM pg_settings "
    "WHERE context IN ('user', 'superuser') AND name NOT LIKE 'transaction\\_%' ORDER BY name";

void takeSettings(const DBConnection& destination, PgSession& session) {
    std::map<std::string, std::pair<std::string, bool>> odbc, own;
    for (const auto& row : queryText(destination.hdbc(), settingsQuery))
        odbc[row[0].value_or("")] = {row[1].value_or(""), row[2].value_or("") == "1"};
    for (const auto& row : session.query(settingsQuery))
        own[row[0].value_or("")] = {row[1].value_or(""), row[2].value_or("") == "1"};
    for (const auto& [name, setting] : odbc) {
        const auto mine = own.find(name);
        if (mine == own.end() || mine->second.first == setting.first) continue;
        if (!setting.second && !mine->second.second) continue;
        if (name == "client_encoding")
            session.setClientEncoding(setting.first);
        else
            session.query("SELECT pg_catalog.set_config($1, $2, false)",
                          {name.c_str(), setting.first.c_str()});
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
    const Reached odbc = reachedOf(queryText(destination.hdbc(), reachedQuery));
    const Reached own = reachedOf(session.query(reachedQuery));
    if (!(odbc == own))
        throw std::invalid_argument("Error: The COPY session does not reach what data source " +
                                    destination.dataSource() +
                                    " reaches: the data source reaches " + odbc.text() +
                                    ", the COPY session " + own.text());
}

std::string withoutCopyLine(const std::string& unavailable) {
    return "Warning: No COPY: " + unavailable +
           "; the rows go in INSERT batches through the ODBC connection";
}

}  // namespace db::copy
