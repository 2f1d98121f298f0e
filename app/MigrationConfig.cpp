/*
 * Reads the connection settings of both databases from one open configuration file and refuses
 * values that could not be used as they are. The constructor reads the source section, then the
 * destination section, through the same routine; only the accepted quoting of the schema name
 * differs. The first bad value throws out of the constructor, so a finished object holds checked
 * schemas and timeouts.
 */
#include "app/MigrationConfig.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "app/platform/Platform.h"
#include "odbc/DBConnection.h"

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ASCII letters only, whatever the locale; a leading digit is refused, so "dbo2" passes and "2dbo"
// does not.
bool isPlainIdentifier(std::string_view name) {
    if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
    for (const char c : name)
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$') return false;
    return true;
}

bool isQuotedIdentifier(std::string_view name, char open, char close) {
    // More than two characters means at least one between the quotes. No quote or bracket may
    // stand inside, even a doubled one, so the name cannot end early: "my schema" in double quotes
    // passes, while "a"b" is refused.
    return name.size() > 2 && name.front() == open && name.back() == close &&
           name.substr(1, name.size() - 2).find_first_of("\"[]") == std::string_view::npos;
}

constexpr std::uint32_t longestLoginTimeoutSeconds = 3600;

// Whole seconds from 1 to the longest, digits only; 0 would wait for ever.
std::optional<std::uint32_t> loginTimeout(std::string_view text) {
    // Four digits at most keep the sum below at 9999 or less, so it cannot overflow. "0030" gives
    // 30, but "00030" is refused for its length.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint32_t seconds = 0;
    for (const char c : text) seconds = seconds * 10 + static_cast<std::uint32_t>(c - '0');
    if (seconds == 0 || seconds > longestLoginTimeoutSeconds) return std::nullopt;
    return seconds;
}

}  // namespace

MigrationConfig::MigrationConfig(const std::string& configPath) : configPath(configPath) {
    const platform::ProfileFile file(configPath);
    source = readDBSettings(file, "DBSource", Quoting::BracketsOrDoubleQuotes);
    destination = readDBSettings(file, "DBDestination", Quoting::DoubleQuotes);
}

DBSettings MigrationConfig::readDBSettings(const platform::ProfileFile& file, const char* section,
                                           Quoting quoting) {
    char buffer[1024];
    std::memset(buffer, 0, sizeof buffer);
    const auto read = [&](const char* key) {
        file.readString(section, key, buffer, sizeof buffer);
        std::string value = buffer;
        // The buffer is shared by all the keys; emptying it keeps one key's value from being taken
        // for the next one's.
        buffer[0] = '\0';
        return value;
    };
    DBSettings settings;
    settings.connectionName = read("db_connection_name");
    settings.login = read("db_connection_login");
    settings.schema = read("db_schema");
    // The schema is joined into every statement's text: it must be one name and nothing more.
    const std::string& schema = settings.schema;
    if (!schema.empty() && !isPlainIdentifier(schema) && !isQuotedIdentifier(schema, '"', '"') &&
        !(quoting == Quoting::BracketsOrDoubleQuotes && isQuotedIdentifier(schema, '[', ']')))
        throw std::invalid_argument(std::string("Error: db_schema of section ") + section +
                                    " is not a plain or quoted identifier");
    // Added only after the check, which would refuse the point. "dbo" becomes "dbo.", while an
    // empty schema stays empty and leaves table names without a prefix.
    if (!settings.schema.empty()) settings.schema += '.';
    const std::string timeout = read("db_login_timeout");
    // An empty value takes the default; one that is present but refused gives no number and throws
    // below, rather than falling back silently.
    const auto seconds = timeout.empty() ? defaultLoginTimeoutSeconds : loginTimeout(timeout);
    if (!seconds)
        throw std::invalid_argument(std::string("Error: db_login_timeout of section ") + section +
                                    " is not a whole number of seconds from 1 to 3600");
    settings.loginTimeoutSeconds = *seconds;
    return settings;
}
