// The run's log: each entry is the local time, " :: " and the message exactly
// as given. No line end is added.
#pragma once

#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

class Logger {
public:
    // Creates or empties the file; whether it is open.
    bool openLog(const std::string& path);
    // Does nothing at all while no file is open.
    void write(std::string_view message);
    void closeLog();

private:
    std::vector<char> buffer = std::vector<char>(1 << 18);
    std::ofstream file;
    bool opened = false;
    // The stamp and separator of the current second, formatted once.
    std::time_t stampedSecond = -1;
    std::string prefix;
};

extern Logger logger;
