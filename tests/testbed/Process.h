// Child processes for the test bed: the program under test, and servers.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testbed {

struct ProcessOptions {
    std::vector<std::string> argv;
    std::string workDir;  // empty: the current one
    // Changes to the inherited environment; std::nullopt removes a variable.
    std::map<std::string, std::optional<std::string>> env;
    std::optional<std::pair<uid_t, gid_t>> runAs;
    // Servers: output to this file instead of pipes, and a signal when the test dies.
    std::string outputFile;
    int deathSignal = 0;
};

struct ProcessResult {
    int exitCode = -1;  // 128 + signal when killed
    std::string out;
    std::string err;
    double cpuSeconds = 0;  // user and system time of the child
    long peakRssKb = 0;
};

class ChildProcess {
public:
    explicit ChildProcess(const ProcessOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes `input`, closes standard input, collects the output until exit.
    ProcessResult communicate(const std::string& input);
    // Waits for the exit; for children started with an output file.
    int wait();
    // Known once the child has been waited for.
    double cpuSeconds() const { return cpu; }
    long peakRssKb() const { return rss; }
    bool running();
    void signal(int sig);
    pid_t pid() const { return child; }

private:
    void recordExit(int status, const ::rusage& usage);

    pid_t child = -1;
    int inFd = -1, outFd = -1, errFd = -1;
    std::optional<int> status;
    double cpu = 0;
    long rss = 0;
};

// The environment a child gets: the inherited one with the options' changes.
std::vector<std::string> environmentFor(const ProcessOptions& options);

// execve's form of a list: pointers into `strings`, then a null pointer.
std::vector<char*> nullTerminated(std::vector<std::string>& strings);

// Runs to completion.
ProcessResult runProcess(const ProcessOptions& options, const std::string& input = "");

// The postgres account's ids when running as root; servers refuse to run as root.
std::optional<std::pair<uid_t, gid_t>> serverAccount();

}  // namespace testbed
