// A program run on a pseudo-terminal, as an operator at a console runs it:
// its standard input, output and error are the terminal, and the test types
// at it once it has asked. As under a shell, the program is a foreground job:
// a process group of its own that holds the terminal, under a session leader
// that waits for it, so that Ctrl-Z stops it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Process.h"

namespace testbed {

class TerminalProcess {
public:
    // On a terminal `columns` wide.
    explicit TerminalProcess(const ProcessOptions& options, unsigned short columns = 200);
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    // Reads until the output holds `text`; false when the time runs out first.
    bool waitFor(const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void type(const std::string& keys);
    void signal(int sig);
    // As when the operator resizes the window: the program may read the new
    // width from now on (and gets SIGWINCH).
    void resize(unsigned short columns);
    // Reads to the end and waits for the exit; the exit code.
    int finish();

    // Whether the terminal echoes typed characters; it keeps its mode after the program ends.
    bool echoing() const;
    // Whether the program is stopped, as by Ctrl-Z; resume() lets it go on, as `fg` does.
    bool stopped() const;
    void resume();
    // Waits until `condition` holds; false when the time runs out first.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Every byte the terminal received, as sent.
    const std::string& output() const { return received; }

private:
    bool readSome(std::chrono::milliseconds timeout);

    int master = -1;
    pid_t child = -1;  // the session leader
    pid_t job = -1;    // the program
    std::string received;
};

// What a terminal shows for `bytes`: lines, with carriage returns moving back
// to the line's start and later characters overwriting earlier ones. With
// `columns`, as a terminal that wide shows them: a character that finds the
// cursor past the last column goes to the start of the next line first, and
// a carriage return then goes back only to that line's start.
std::vector<std::string> screenLines(const std::string& bytes, std::size_t columns = 0);

}  // namespace testbed
