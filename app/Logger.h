// The run's log: each entry is the local time, " :: " and the message exactly
// as given. No line end is added.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

class Logger {
public:
    // Creates or empties the file; whether it is open.
    bool openLog(const std::string& path);
    // Does nothing at all while no file is open.
    void write(std::string_view message);
    void closeLog();

private:
    std::ofstream file;
    bool opened = false;
};

extern Logger logger;
