#include "Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testbed {

TerminalProcess::TerminalProcess(const ProcessOptions& options) {
    std::vector<std::string> env = environmentFor(options);
    std::vector<std::string> argv = options.argv;
    auto argp = nullTerminated(argv);
    auto envp = nullTerminated(env);

    winsize size{};
    size.ws_row = 50;
    size.ws_col = 200;
    child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (child == 0) {
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
}

TerminalProcess::~TerminalProcess() {
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (master >= 0) close(master);
}

bool TerminalProcess::readSome(std::chrono::milliseconds timeout) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    // EIO once the program has exited and the terminal has no writer left.
    if (n <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool TerminalProcess::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (received.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readSome(left)) return received.find(text) != std::string::npos;
    }
    return true;
}

void TerminalProcess::type(const std::string& keys) {
    if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("cannot type at the terminal");
}

void TerminalProcess::signal(int sig) {
    if (child > 0) kill(child, sig);
}

int TerminalProcess::finish() {
    while (readSome(std::chrono::seconds(60))) {
    }
    int status = 0;
    waitpid(child, &status, 0);
    child = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool TerminalProcess::echoing() const {
    // On Linux the master side reads the mode the program set on its side.
    termios mode{};
    if (tcgetattr(master, &mode) != 0) throw std::runtime_error("cannot read the terminal's mode");
    return (mode.c_lflag & ECHO) != 0;
}

std::vector<std::string> screenLines(const std::string& bytes) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : bytes) {
        if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace testbed
