#include "Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace testbed {

TerminalProcess::TerminalProcess(const ProcessOptions& options, unsigned short columns) {
    std::vector<std::string> env = environmentFor(options);
    std::vector<std::string> argv = options.argv;
    auto argp = nullTerminated(argv);
    auto envp = nullTerminated(env);

    winsize size{};
    size.ws_row = 50;
    size.ws_col = columns;
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (child == 0) {
        const pid_t program = fork();
        if (program == 0) {
            setpgid(0, 0);
            // Taking the terminal from the background is allowed while SIGTTOU is ignored.
            ::signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(STDIN_FILENO, getpid());
            // As a shell starts a job: every key's signal at its default, none blocked, and
            // no core file from a Ctrl-\.
            for (const int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
                ::signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
            execve(argp[0], argp.data(), envp.data());
            _exit(127);
        }
        if (write(started[1], &program, sizeof program) != sizeof program || program < 0)
            _exit(127);
        // Reaped only as this one ends, so that its pid names it for as long as the test
        // may signal it.
        siginfo_t end{};
        while (waitid(P_PID, program, &end, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        waitpid(program, nullptr, 0);
        _exit(end.si_code == CLD_EXITED ? end.si_status : 128 + end.si_status);
    }
    close(started[1]);
    const bool known = read(started[0], &job, sizeof job) == sizeof job;
    close(started[0]);
    if (!known) throw std::runtime_error("the program did not start on the terminal");
}

TerminalProcess::~TerminalProcess() {
    // finish() sets `child` to -1, so nothing is signalled after it; the reaped pids could name
    // other processes by then.
    if (child > 0) {
        kill(job, SIGKILL);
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
    // Searches everything received so far, so text split over two reads is found. Text that
    // arrived before the call counts too: waiting again for the same prompt returns at once.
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
    if (job > 0) kill(job, sig);
}

void TerminalProcess::resize(unsigned short columns) {
    winsize size{};
    if (ioctl(master, TIOCGWINSZ, &size) != 0) throw std::runtime_error("cannot read the size");
    size.ws_col = columns;
    if (ioctl(master, TIOCSWINSZ, &size) != 0) throw std::runtime_error("cannot resize");
}

// Reads first, since a program that fills the terminal's buffer would block in its write and not
// exit. The reading stops at the end of the output or after 60 seconds of silence.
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

bool TerminalProcess::stopped() const {
    // The state follows the command's name, which ends with the last ')'.
    std::ifstream stat("/proc/" + std::to_string(job) + "/stat");
    // In "12 (a) b) T 1" the last ')' is the one after b, and ") T " follows from there. A process
    // that is gone leaves the line empty, which counts as not stopped.
    const std::string line((std::istreambuf_iterator<char>(stat)), {});
    const auto name = line.rfind(')');
    return name != std::string::npos && line.compare(name, 4, ") T ") == 0;
}

// The signal is enough: the leader waits for an exit alone and does not take the terminal back
// when the job stops, so the job is still in the foreground.
void TerminalProcess::resume() {
    kill(job, SIGCONT);
}

// The condition is checked before the clock, so it gets one try even with a timeout of zero.
bool TerminalProcess::waitUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> screenLines(const std::string& bytes, std::size_t columns) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : bytes) {
        if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else {
            if (columns > 0 && column == columns) {
                lines.emplace_back();
                column = 0;
            }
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
