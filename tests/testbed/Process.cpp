/*
 * Starts child processes with fork and execve, feeds and drains their pipes, and collects exit
 * code, CPU time and peak memory. A child either has its output piped back, to be read by
 * communicate(), or writes to a file, so that wait() alone is enough. Every way of noticing the
 * exit goes through recordExit, and the stored status marks the child as reaped. After that its
 * pid is no longer waited for or signalled, as the kernel may give the number to another process.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testbed {

namespace {

// Reads errno, so call it straight after the failed call.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: a child killed by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// The pointers borrow the strings' own buffers, so `strings` must outlive the result and stay
// unchanged.
std::vector<char*> nullTerminated(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

std::vector<std::string> environmentFor(const ProcessOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Every variable named in the options is dropped here, whether changed or removed. Those
        // with a value are added back below, so no name appears both in its old and its new form.
        if (!options.env.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : options.env)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

ChildProcess::ChildProcess(const ProcessOptions& options) {
    // A child that exits before reading its input must not kill the test.
    static const bool pipeSignalIgnored = (::signal(SIGPIPE, SIG_IGN), true);
    (void)pipeSignalIgnored;
    // Built before the fork, because in a child forked from a threaded process memory allocation
    // may deadlock.
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = environmentFor(options);
    auto argp = nullTerminated(argv);
    auto envp = nullTerminated(env);
    const bool piped = options.outputFile.empty();

    int in[2], out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of other children. One that held a copy of a write
    // end would keep the reader from ever seeing end of file. The copies dup2 makes do not carry
    // the flag, so they survive execve.
    if (pipe2(in, O_CLOEXEC) != 0) fail("pipe");
    if (piped && (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)) fail("pipe");
    int logFd = -1;
    if (!piped) {
        logFd = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logFd < 0) fail("open " + options.outputFile);
    }
    const pid_t parent = getpid();

    child = fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(piped ? out[1] : logFd, STDOUT_FILENO);
        dup2(piped ? err[1] : logFd, STDERR_FILENO);
        // Failures in the child cannot throw into the parent, so they show as exit codes: 126 when
        // the setup fails, 127 when execve does. _exit skips the exit handlers and stdio buffers
        // copied from the test.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        if (options.runAs) {
            // The group goes first, since after setuid the process no longer has the right to
            // change it.
            if (setgid(options.runAs->second) != 0 || setuid(options.runAs->first) != 0) _exit(126);
        }
        // Set after the change of user, which would clear it.
        if (options.deathSignal) {
            prctl(PR_SET_PDEATHSIG, options.deathSignal);
            // If the parent died before prctl took effect, no signal would ever come. A changed
            // parent pid reveals that case.
            if (getppid() != parent) _exit(126);
        }
        // The first argument is used as a path as it stands; PATH is not searched.
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // The parent drops its copies of the child's ends. Otherwise reading would never reach end of
    // file, and writing to a dead child would not fail.
    close(in[0]);
    inFd = in[1];
    // A blocking write larger than the room in the pipe could hang while the child itself waits
    // for its output to be read.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
    if (piped) {
        close(out[1]);
        close(err[1]);
        outFd = out[0];
        errFd = err[0];
    } else {
        close(logFd);
    }
}

ChildProcess::~ChildProcess() {
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0) close(fd);
    // An unreaped child is killed and waited for, so neither a running process nor a zombie stays
    // behind.
    if (!status && child > 0) {
        kill(child, SIGKILL);
        wait();
    }
}

ProcessResult ChildProcess::communicate(const std::string& input) {
    ProcessResult result;
    std::size_t written = 0;
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    // Input and both outputs are served together, because a child blocked on one full pipe would
    // stop handling the others. Each descriptor becomes -1 when done, and the loop ends when all
    // three are.
    while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            // A reference, so that closing the descriptor below also resets the member.
            int& fd = fds[i].fd == inFd ? inFd : fds[i].fd == outFd ? outFd : errFd;
            if (&fd == &inFd) {
                const ssize_t k = ::write(inFd, input.data() + written, input.size() - written);
                if (k > 0) written += static_cast<std::size_t>(k);
                // EAGAIN only means the pipe is full for now. With another error, such as EPIPE
                // from a child that stopped reading, the rest of the input is dropped and the
                // output is still collected.
                if ((k < 0 && errno != EAGAIN) || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buffer[65536];
            const ssize_t k = read(fd, buffer, sizeof buffer);
            if (k > 0) {
                (&fd == &outFd ? result.out : result.err)
                    .append(buffer, static_cast<std::size_t>(k));
            } else {
                close(fd);
                fd = -1;
            }
        }
    }
    // Waiting before the pipes are drained could hang on a child blocked in a write.
    result.exitCode = wait();
    result.cpuSeconds = cpu;
    result.peakRssKb = rss;
    return result;
}

// The first call reaps the child and later ones return the stored code, so it may follow running()
// or communicate().
int ChildProcess::wait() {
    if (!status) {
        int st = 0;
        rusage usage{};
        while (wait4(child, &st, 0, &usage) < 0)
            if (errno != EINTR) fail("wait4");
        recordExit(st, usage);
    }
    return exitCodeOf(*status);
}

bool ChildProcess::running() {
    if (status) return false;
    int st = 0;
    rusage usage{};
    // WNOHANG returns 0 while the child runs. If it has exited, this call reaps it, so the status
    // must be stored for a later wait().
    if (wait4(child, &st, WNOHANG, &usage) == child) recordExit(st, usage);
    return !status;
}

void ChildProcess::recordExit(int st, const ::rusage& usage) {
    status = st;
    // User and system time are added: 1.5 s and 0.25 s give 1 + 750000 / 1e6 = 1.75.
    cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    rss = usage.ru_maxrss;
}

void ChildProcess::signal(int sig) {
    // A child that has exited but is not yet reaped keeps its pid, so the signal cannot reach a
    // stranger.
    if (!status) kill(child, sig);
}

// If communicate() throws, the destructor of `child` still kills and reaps the process.
ProcessResult runProcess(const ProcessOptions& options, const std::string& input) {
    ChildProcess child(options);
    return child.communicate(input);
}

std::optional<std::pair<uid_t, gid_t>> serverAccount() {
    // Without root there is no account to switch to, and the servers run as the current user.
    if (geteuid() != 0) return std::nullopt;
    const passwd* pw = getpwnam("postgres");
    if (!pw) throw std::runtime_error("running as root needs the postgres account");
    return std::make_pair(pw->pw_uid, pw->pw_gid);
}

}  // namespace testbed
