#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "app/platform/Interruption.h"
#include "app/platform/Platform.h"

namespace platform {

void openMissingStandardStreams() {
    // In this order the lowest free descriptor is always the one missing.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

namespace {

// Set while a password is asked for, with the mode to set back; read by the
// handler. Lock-free atomics: safe there, and ordered with the mode's bytes.
std::atomic<bool> prompting{false};
std::atomic<bool> modeSaved{false};
static_assert(std::atomic<bool>::is_always_lock_free);
termios promptMode{};
// With OnStop::EndInput: the null device, put in place of standard input by
// the handler, so that the interrupted read, restarted, reads its end.
std::atomic<int> nullInput{-1};

interruption::Signal stopSignalOf(int sig) {
    return sig == SIGHUP    ? interruption::Hangup
           : sig == SIGTERM ? interruption::Terminate
                            : interruption::Interrupt;
}

// Only async-signal-safe calls: tcsetattr, dup2, sigaction, raise.
void onStopSignal(int sig) {
    if (prompting) {
        if (modeSaved) tcsetattr(STDIN_FILENO, TCSANOW, &promptMode);
        if (const int endOfInput = nullInput; endOfInput >= 0) {
            interruption::request(stopSignalOf(sig));
            dup2(endOfInput, STDIN_FILENO);
            return;
        }
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigaction(sig, &standard, nullptr);
        // Delivered once the handler returns, and ends the program as the signal would have.
        raise(sig);
        return;
    }
    interruption::request(stopSignalOf(sig));
}

// Echo off, as the prompt set it, for the terminal signals below. They are
// caught only while a terminal prompts; the dispositions they replace are
// set back when it ends.
termios quietMode{};
constexpr int terminalSignals[] = {SIGQUIT, SIGTSTP, SIGCONT};
struct sigaction replaced[std::size(terminalSignals)];
bool caught[std::size(terminalSignals)] = {};
struct sigaction atPrompt {};

// The terminal is ours to set only while we hold it: a program resumed in
// the background leaves the shell's echo alone.
bool inForeground() {
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground < 0 || foreground == getpgrp();
}

// Only async-signal-safe calls. SIGQUIT: echo on, then the signal's own
// action. SIGTSTP: echo on while stopped, and off again on going on, in the
// handler (a process group that no shell can resume is not stopped at all)
// and, for a program resumed in the background and brought back later, on
// SIGCONT.
void onTerminalSignal(int sig) {
    const int savedErrno = errno;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    if (sig == SIGQUIT) {
        tcsetattr(STDIN_FILENO, TCSANOW, &promptMode);
        sigaction(sig, &standard, nullptr);
        // Delivered once the handler returns.
        raise(sig);
        return;
    }
    if (sig == SIGTSTP) {
        if (inForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &promptMode);
        sigaction(sig, &standard, nullptr);
        raise(sig);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, sig);
        // Stopped here until SIGCONT.
        sigprocmask(SIG_UNBLOCK, &stop, nullptr);
        sigaction(sig, &atPrompt, nullptr);
    }
    if (inForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &quietMode);
    errno = savedErrno;
}

void catchTerminalSignals() {
    atPrompt.sa_handler = onTerminalSignal;
    sigfillset(&atPrompt.sa_mask);
    // The prompt's read goes on as if nothing had happened.
    atPrompt.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(terminalSignals); ++i) {
        sigaction(terminalSignals[i], nullptr, &replaced[i]);
        // A signal ignored by whoever started the program stays ignored.
        caught[i] = replaced[i].sa_handler != SIG_IGN || terminalSignals[i] == SIGCONT;
        if (caught[i]) sigaction(terminalSignals[i], &atPrompt, nullptr);
    }
}

void releaseTerminalSignals() {
    for (std::size_t i = 0; i < std::size(terminalSignals); ++i)
        if (std::exchange(caught[i], false)) sigaction(terminalSignals[i], &replaced[i], nullptr);
}

}  // namespace

void catchStopSignals() {
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop.sa_mask, sig);
    // Driver calls under way go on undisturbed; the run stops where it asks.
    stop.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction inherited {};
        sigaction(sig, nullptr, &inherited);
        // A signal ignored by whoever started the program (nohup) stays ignored.
        if (inherited.sa_handler != SIG_IGN) sigaction(sig, &stop, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
}

PasswordPrompt::PasswordPrompt(OnStop onStop) {
    if (onStop == OnStop::EndInput) nullInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
    termios mode{};
    // Only a mode that was read is written back: a zeroed mode would hang up a terminal.
    const bool terminal = tcgetattr(STDIN_FILENO, &mode) == 0;
    if (terminal) {
        promptMode = mode;
        modeSaved = true;
    }
    prompting = true;
    if (!terminal) return;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quietMode = mode;
    catchTerminalSignals();
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

PasswordPrompt::~PasswordPrompt() {
    releaseTerminalSignals();
    // Cleared first: a signal from here on is a stop request like any other.
    prompting = false;
    if (modeSaved) tcsetattr(STDIN_FILENO, TCSANOW, &promptMode);
    modeSaved = false;
    if (const int fd = nullInput.exchange(-1); fd >= 0) close(fd);
}

bool standardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

std::optional<std::size_t> standardErrorColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return size.ws_col;
}

namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Follows the profile API's conventions: names match without regard to case,
// blanks around names and values are dropped, one pair of quotes around a
// value is removed, lines starting with ';' are comments, the first section
// and key of a name count.
std::string_view lookUp(std::string_view text, std::string_view section, std::string_view key) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    bool inSection = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            if (inSection) return {};
            const auto close = line.find(']');
            const auto name = trim(line.substr(1, close == line.npos ? line.npos : close - 1));
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection) continue;
        const auto equals = line.find('=');
        if (equals == line.npos || !sameName(trim(line.substr(0, equals)), key)) continue;
        return unquote(trim(line.substr(equals + 1)));
    }
    return {};
}

}  // namespace

struct ProfileFile::Contents {
    std::string text;
};

ProfileFile::ProfileFile(const std::string& path) : contents(std::make_unique<Contents>()) {
    // Not blocking at the open: a FIFO must not hold the run.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        std::string& text = contents->text;
        text.resize(maxProfileFileSize);
        std::size_t size = 0;
        while (size < text.size()) {
            const ssize_t n = read(fd, text.data() + size, text.size() - size);
            if (n <= 0) break;
            size += static_cast<std::size_t>(n);
        }
        text.resize(size);
    }
    close(fd);
}

ProfileFile::~ProfileFile() = default;

void ProfileFile::readString(const char* section, const char* key, char* buffer,
                             std::size_t size) const {
    if (size == 0) return;
    const std::string_view value = lookUp(contents->text, section, key);
    const std::size_t n = std::min(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
}

std::FILE* createNewFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        unlink(path.c_str());
        errno = error;
    }
    return file;
}

bool sameEntryName(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a == b;
}

LogFile::Opening LogFile::open(const std::string& path) {
    close();
    // Not blocking at the open: a FIFO or a device must not hold the run.
    // Appending: a log emptied by hand meanwhile goes on from its new end,
    // not after a hole as long as what it held.
    const int file =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    if (file < 0) return Opening::CannotOpen;
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return Opening::CannotOpen;
    }
    // Locked before it is emptied: another run's log stays whole.
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(file);
        return held ? Opening::HeldByAnotherRun : Opening::CannotOpen;
    }
    if (ftruncate(file, 0) != 0) {
        ::close(file);
        return Opening::CannotOpen;
    }
    fd = file;
    return Opening::Opened;
}

std::optional<std::string> LogFile::write(std::string_view text) {
    std::string_view rest = text;
    // One call, unless the file system takes only part of the text.
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            const std::string reason = std::strerror(errno);
            // What did reach the file is the end of it: taken out again.
            const off_t written = static_cast<off_t>(text.size() - rest.size());
            struct stat status {};
            if (written > 0 && fstat(fd, &status) == 0) {
                // Should this fail too, the write's own reason is still the one to tell.
                [[maybe_unused]] const int cut =
                    ftruncate(fd, std::max<off_t>(status.st_size - written, 0));
            }
            return reason;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::optional<std::string> LogFile::close() {
    if (fd < 0) return std::nullopt;
    const int file = fd;
    fd = -1;
    if (::close(file) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

SpoolFile::~SpoolFile() {
    if (fd >= 0) ::close(fd);
}

bool SpoolFile::append(std::string_view text) {
    if (fd < 0) {
        const char* folder = std::getenv("TMPDIR");
        std::string name = std::string(folder && *folder ? folder : "/tmp") + "/dv_migrate-XXXXXX";
        const int file = mkostemp(name.data(), O_CLOEXEC);
        if (file < 0) return false;
        // No name reaches it from now on; it goes when it is closed.
        unlink(name.c_str());
        fd = file;
        length = 0;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::pwrite(fd, rest.data(), rest.size(),
                                   static_cast<off_t>(length + (text.size() - rest.size())));
        if (n < 0) {
            if (errno == EINTR) continue;
            [[maybe_unused]] const int cut = ftruncate(fd, static_cast<off_t>(length));
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    length += text.size();
    return true;
}

std::size_t SpoolFile::read(std::uint64_t offset, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size && offset + got < length) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(n < 0 ? std::strerror(errno) : "the file ended early");
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void SpoolFile::clear() {
    if (fd >= 0 && ftruncate(fd, 0) == 0) length = 0;
}

bool textIsUtf8() {
    return true;
}

void useUtf8WithDrivers() {
    // psqlODBC takes its client encoding from PGCLIENTENCODING, else from the
    // codeset of setlocale(LC_CTYPE, ""), which it calls itself: a KOI8-R or
    // Latin-1 locale would have the server convert our UTF-8 as if it were
    // KOI8-R or Latin-1; a C locale gives SQL_ASCII, no conversion at all.
    // The SQL Server driver reads the process's locale as it connects, before
    // the destination does; the program sets none, and that driver takes the
    // C locale as UTF-8.
    setenv("PGCLIENTENCODING", "UTF8", 1);
}

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

const SharedLibrary* loadLibrary(const std::string& file, std::string& why) {
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        why = error ? error : file + " cannot be loaded";
    }
    return static_cast<const SharedLibrary*>(library);
}

void* librarySymbol(const SharedLibrary* library, const char* name) {
    return dlsym(const_cast<SharedLibrary*>(library), name);
}

std::string sharedLibraryFile(const std::string& name, int version) {
    return "lib" + name + ".so." + std::to_string(version);
}

}  // namespace platform
