#include "odbc/DataSource.h"

#include "odbc/Odbc.h"
// After Odbc.h, which brings windows.h on Windows.
#include <odbcinst.h>

#include <cstring>

namespace {

// Settings longer than this are cut by the profile API, as the driver's own are.
constexpr int longestSetting = 4096;

void read(const std::string& section, const char* key, char* buffer, const char* file) {
    buffer[0] = '\0';
    SQLGetPrivateProfileString(section.c_str(), key, "", buffer, longestSetting, file);
    buffer[longestSetting - 1] = '\0';
}

}  // namespace

std::string dataSourceSetting(const std::string& dataSource, const char* key) {
    char value[longestSetting];
    read(dataSource, key, value, "odbc.ini");
    return value;
}

void dataSourceSecret(const std::string& dataSource, const char* key, Password& secret) {
    char value[longestSetting];
    read(dataSource, key, value, "odbc.ini");
    secret.wipe();
    secret.append(value);
    wipeBytes(value, sizeof value);
}

std::string driverFile(const std::string& dataSource) {
    const std::string driver = dataSourceSetting(dataSource, "Driver");
    if (driver.find_first_of("/\\") != std::string::npos) return driver;
    char file[longestSetting];
    read(driver, "Driver", file, "odbcinst.ini");
    return file;
}
