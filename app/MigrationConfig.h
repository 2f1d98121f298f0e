// The two databases' settings, read from the configuration file.
#pragma once

#include <string>

struct DBSettings {
    std::string connectionName;
    std::string login;
    // Empty, or the schema name and a point: a ready prefix for table names.
    std::string schema;
};

class MigrationConfig {
public:
    explicit MigrationConfig(const std::string& configPath);

    std::string configPath;
    DBSettings source;
    DBSettings destination;

private:
    DBSettings readDBSettings(const char* section) const;
};
