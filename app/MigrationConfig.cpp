#include "app/MigrationConfig.h"

#include <cstring>

#include "app/Platform.h"

MigrationConfig::MigrationConfig(const std::string& configPath)
    : configPath(configPath),
      source(readDBSettings("DBSource")),
      destination(readDBSettings("DBDestination")) {}

DBSettings MigrationConfig::readDBSettings(const char* section) const {
    char buffer[1024];
    std::memset(buffer, 0, sizeof buffer);
    const auto read = [&](const char* key) {
        platform::readProfileString(section, key, buffer, sizeof buffer, configPath.c_str());
        std::string value = buffer;
        buffer[0] = '\0';
        return value;
    };
    DBSettings settings;
    settings.connectionName = read("db_connection_name");
    settings.login = read("db_connection_login");
    settings.schema = read("db_schema");
    if (!settings.schema.empty()) settings.schema += '.';
    return settings;
}
