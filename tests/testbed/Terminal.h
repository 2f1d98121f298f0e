// A program run on a pseudo-terminal, as an operator at a console runs it:
// its standard input, output and error are the terminal, and the test types
// at it once it has asked.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Process.h"

namespace testbed {

class TerminalProcess {
public:
    explicit TerminalProcess(const ProcessOptions& options);
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    // Reads until the output holds `text`; false when the time runs out first.
    bool waitFor(const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void type(const std::string& keys);
    void signal(int sig);
    // Reads to the end and waits for the exit; the exit code.
    int finish();

    // Whether the terminal echoes typed characters; it keeps its mode after the program ends.
    bool echoing() const;

    // Every byte the terminal received, as sent.
    const std::string& output() const { return received; }

private:
    bool readSome(std::chrono::milliseconds timeout);

    int master = -1;
    pid_t child = -1;
    std::string received;
};

// What a terminal shows for `bytes`: lines, with carriage returns moving back
// to the line's start and later characters overwriting earlier ones.
std::vector<std::string> screenLines(const std::string& bytes);

}  // namespace testbed
