// What the program takes from the operating system beyond the standard
// library: the console, signals, the INI file, the log file, the text
// encoding and libraries loaded while it runs. POSIX and Windows each
// implement it in their own file. The platform layer includes nothing of
// ours outside app/platform/: every other folder may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Opens standard input, output and error on the null device when they start
// closed, so that no file opened later takes their place. Called first.
void openMissingStandardStreams();

// From now on INT, TERM and HUP (on Windows the console's Ctrl-C, Ctrl-Break
// and close events) are recorded as a stop request (app/platform/Interruption.h)
// instead of ending the program, and a console that goes away (SIGPIPE)
// ends nothing.
void catchStopSignals();

// While it lives, typed characters are not echoed on standard input, and a
// stop request ends the program at once, with the console's mode set back:
// a prompt has nothing to finish. The mode read before echo went off is set
// back when it goes. On a POSIX terminal it is also set back before SIGQUIT
// ends the program and while SIGTSTP stops it, and echo goes off again when
// the program goes on in the foreground. Input that is not a terminal is
// simply read as plain lines.
class PasswordPrompt {
public:
    // EndInput: a stop is recorded like any other and the prompt's reads
    // end at once, as at the end of the input, for a caller that has to tell
    // of the stop. On Windows only a console's input ends so, on Ctrl-C or
    // Ctrl-Break; anything else still ends the program.
    enum class OnStop { EndProgram, EndInput };
    explicit PasswordPrompt(OnStop onStop = OnStop::EndProgram);
    ~PasswordPrompt();
    PasswordPrompt(const PasswordPrompt&) = delete;
    PasswordPrompt& operator=(const PasswordPrompt&) = delete;
};

// Whether standard error is a terminal that a transient line can be drawn on.
bool standardErrorIsTerminal();

// How many characters a line of that terminal holds now (on Windows, its
// console buffer's width); none when it does not say.
std::optional<std::size_t> standardErrorColumns();

// The largest INI file the program reads; the driver refuses a larger one.
constexpr std::size_t maxProfileFileSize = 1 << 20;

// An INI file, looked up the way the profile API does it.
class ProfileFile {
public:
    // A file that is missing, cannot be read or is not a regular file reads
    // as empty. Nothing waits on a FIFO or reads on past the size limit.
    explicit ProfileFile(const std::string& path);
    ~ProfileFile();
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    // The value of `key` in `section`: up to size - 1 bytes and a terminating
    // zero in `buffer`; the empty text when the section or the key is missing.
    void readString(const char* section, const char* key, char* buffer, std::size_t size) const;

private:
    struct Contents;
    std::unique_ptr<Contents> contents;
};

// Creates `path` for writing, binary, and only when nothing is there: an
// existing file or a link, even one that leads nowhere, fails with EEXIST.
// Null, with errno set, when it was not made.
std::FILE* createNewFile(const std::filesystem::path& path);

// Whether two names of entries in one folder name the same entry: the same
// bytes on Linux, the same letters in either case on Windows.
bool sameEntryName(const std::filesystem::path& a, const std::filesystem::path& b);

// The log file, held by one run at a time: the lock is taken before the
// file is emptied. Each text reaches the file's end with one system call,
// even after someone else emptied it; nothing is buffered in the process.
// A text that does not fit is taken out again, so that the file holds whole
// texts only.
class LogFile {
public:
    enum class Opening { Opened, CannotOpen, HeldByAnotherRun };

    LogFile() = default;
    ~LogFile() { close(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // A path that is not a regular file (a folder, a FIFO, a device) cannot
    // be opened; nothing waits on it.
    Opening open(const std::string& path);
    // The operating system's reason when the text did not reach the file.
    std::optional<std::string> write(std::string_view text);
    // Closes the file, if open; the reason when closing failed.
    std::optional<std::string> close();

private:
    int fd = -1;
};

// A file of the run's own in the system's folder for temporary files,
// which no other name reaches and which goes with the program: room on disk
// for what would otherwise grow in memory. It is made at the first append.
class SpoolFile {
public:
    SpoolFile() = default;
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Adds `text` at the end; false, with the file as it was, when the
    // system would not take it (no folder for temporary files, a full disk).
    bool append(std::string_view text);
    // Up to `size` bytes from `offset` into `buffer`; fewer only at the end.
    // Throws std::runtime_error with the system's reason when it cannot.
    std::size_t read(std::uint64_t offset, char* buffer, std::size_t size);
    // Empties the file for the next texts.
    void clear();

private:
    int fd = -1;
    std::uint64_t length = 0;
};

// The local time of `t`.
std::tm localTime(std::time_t t);

// Whether the program's text is UTF-8: a text's length then counts its
// characters, and a text that is not UTF-8 is refused. Otherwise lengths
// count bytes and texts are not checked (Windows that keeps an ANSI code page).
bool textIsUtf8();

// Has both drivers hand over and take UTF-8 where the program's text is UTF-8,
// whatever the locale. Drivers read it when they connect: call it before.
void useUtf8WithDrivers();

// A shared library loaded while the program runs, so that the program starts
// without it; it stays loaded for the rest of the run, so that its exit
// handlers stay valid. `file` is a file name looked for the system's way, or
// a path; a library next to a path loads with it. Null when it does not
// load, with the system's reason in `why`.
struct SharedLibrary;
const SharedLibrary* loadLibrary(const std::string& file, std::string& why);
// The address of an exported function; null when the library has none of that name.
void* librarySymbol(const SharedLibrary* library, const char* name);

// A library's file name as the system spells it: "libNAME.so.VERSION" or "libNAME.dll".
std::string sharedLibraryFile(const std::string& name, int version);

}  // namespace platform
