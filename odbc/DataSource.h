// A data source's own settings, read the way its driver reads them: through
// the profile API, from the data source's section of odbc.ini (on Windows,
// the registry's).
#pragma once

#include <string>

#include "odbc/Password.h"

// The value of `key`; empty when the data source or the key is missing.
std::string dataSourceSetting(const std::string& dataSource, const char* key);

// A secret one: into `secret`, with no other copy left behind.
void dataSourceSecret(const std::string& dataSource, const char* key, Password& secret);

// The file of the data source's driver: its Driver value when that is a
// path, else the Driver value of the driver's own section in odbcinst.ini.
std::string driverFile(const std::string& dataSource);
