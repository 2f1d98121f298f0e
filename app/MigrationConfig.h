// The two databases' settings, read from the configuration file.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class ProfileFile;
}

struct DBSettings {
    std::string connectionName;
    std::string login;
    // Empty, or the schema name and a point: a ready prefix for table names.
    std::string schema;
    std::uint32_t loginTimeoutSeconds = 0;
};

class MigrationConfig {
public:
    // Reads the file once. A db_schema that is not one identifier, or a
    // db_login_timeout that is not 1 to 3600 seconds, throws
    // std::invalid_argument naming the key and the section.
    explicit MigrationConfig(const std::string& configPath);

    std::string configPath;
    DBSettings source;
    DBSettings destination;

private:
    // How a schema name may be quoted in the statements of that side.
    enum class Quoting { BracketsOrDoubleQuotes, DoubleQuotes };

    static DBSettings readDBSettings(const platform::ProfileFile& file, const char* section,
                                     Quoting quoting);
};
