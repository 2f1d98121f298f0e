#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/platform/Interruption.h"
#include "app/platform/Platform.h"

namespace platform {

void openMissingStandardStreams() {
    struct Stream {
        int fd;
        FILE* file;
        const char* mode;
    };
    // -2: the descriptor exists but has no handle, as in a program started without a console.
    for (const Stream s : {Stream{0, stdin, "r"}, Stream{1, stdout, "w"}, Stream{2, stderr, "w"}}) {
        const intptr_t handle = _get_osfhandle(s.fd);
        if (handle == -1 || handle == -2) std::freopen("NUL", s.mode, s.file);
    }
}

namespace {

// Set while a password is asked for, with the mode to set back; read by the
// control handler, which runs on a thread of its own.
std::atomic<bool> prompting{false};
std::atomic<bool> modeSaved{false};
std::atomic<bool> endInput{false};
DWORD promptMode = 0;

BOOL WINAPI onControlEvent(DWORD event) {
    const bool keyboard = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (prompting) {
        if (modeSaved) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), promptMode);
        // A console's line read ends by itself on Ctrl-C or Ctrl-Break.
        if (keyboard && endInput) {
            interruption::request(interruption::Interrupt);
            return TRUE;
        }
        // The next handler, the system's, ends the process as the event would have.
        return FALSE;
    }
    interruption::request(keyboard ? interruption::Interrupt : interruption::Hangup);
    // After a close, logoff or shutdown event the process ends as soon as the
    // handler returns: it waits, so that the run can stop at its next row and
    // end the process itself.
    if (!keyboard) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void catchStopSignals() {
    // A console that goes away makes writes fail; there is no signal to ignore.
    SetConsoleCtrlHandler(onControlEvent, TRUE);
}

PasswordPrompt::PasswordPrompt(OnStop onStop) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Only a mode that was read is written back.
    const bool console = GetConsoleMode(input, &mode) != 0;
    if (console) {
        promptMode = mode;
        modeSaved = true;
    }
    endInput = console && onStop == OnStop::EndInput;
    prompting = true;
    if (console) SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

PasswordPrompt::~PasswordPrompt() {
    // Cleared first: an event from here on is a stop request like any other.
    prompting = false;
    if (modeSaved) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), promptMode);
    modeSaved = false;
    endInput = false;
}

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::optional<std::size_t> standardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &buffer) ||
        buffer.dwSize.X <= 0)
        return std::nullopt;
    return static_cast<std::size_t>(buffer.dwSize.X);
}

struct ProfileFile::Contents {
    std::string path;
};

ProfileFile::ProfileFile(const std::string& path)
    : contents(std::make_unique<Contents>(Contents{path})) {}

ProfileFile::~ProfileFile() = default;

// The profile API reads the file itself, key by key.
void ProfileFile::readString(const char* section, const char* key, char* buffer,
                             std::size_t size) const {
    GetPrivateProfileStringA(section, key, "", buffer, static_cast<DWORD>(size),
                             contents->path.c_str());
}

std::FILE* createNewFile(const std::filesystem::path& path) {
    // _O_EXCL opens with CREATE_NEW, which fails on any entry, a link included.
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        _close(fd);
        _wunlink(path.c_str());
        errno = error;
    }
    return file;
}

bool sameEntryName(const std::filesystem::path& a, const std::filesystem::path& b) {
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

LogFile::Opening LogFile::open(const std::string& path) {
    close();
    // Text mode, as the log has always been written on Windows: line ends
    // become CR LF. Appending: a log emptied by hand meanwhile goes on from
    // its new end.
    const int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_TEXT | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
    if (file < 0) return Opening::CannotOpen;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        _close(file);
        return Opening::CannotOpen;
    }
    // Locked before it is emptied: another run's log stays whole. Windows
    // locks keep everyone out of the range, so the lock is on one byte far
    // past any log's end: the log itself stays readable while a run writes it.
    OVERLAPPED farByte{};
    farByte.Offset = MAXDWORD;
    farByte.OffsetHigh = 0x7FFFFFFF;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &farByte)) {
        const bool held = GetLastError() == ERROR_LOCK_VIOLATION;
        _close(file);
        return held ? Opening::HeldByAnotherRun : Opening::CannotOpen;
    }
    if (_chsize(file, 0) != 0) {
        _close(file);
        return Opening::CannotOpen;
    }
    fd = file;
    return Opening::Opened;
}

std::optional<std::string> LogFile::write(std::string_view text) {
    // Text mode writes CR LF for LF: where the text starts is the file's own count.
    const long long start = _filelengthi64(fd);
    // One call, unless the file system takes only part of the text.
    while (!text.empty()) {
        const int n = _write(fd, text.data(), static_cast<unsigned>(text.size()));
        if (n < 0) {
            const std::string reason = std::strerror(errno);
            if (start >= 0) _chsize_s(fd, start);
            return reason;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::optional<std::string> LogFile::close() {
    if (fd < 0) return std::nullopt;
    const int file = fd;
    fd = -1;
    if (_close(file) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

// The exe's manifest asks for the UTF-8 code page; a Windows before 10
// version 1903 ignores it and keeps its ANSI code page.
bool textIsUtf8() {
    return GetACP() == CP_UTF8;
}

void useUtf8WithDrivers() {
    // psqlODBC maps no client encoding to code page 65001 and would send
    // SQL_ASCII, which a database in another encoding would misread.
    if (textIsUtf8()) _putenv_s("PGCLIENTENCODING", "UTF8");
}

SpoolFile::~SpoolFile() {
    if (fd >= 0) _close(fd);
}

bool SpoolFile::append(std::string_view text) {
    if (fd < 0) {
        wchar_t folder[MAX_PATH + 1];
        wchar_t name[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
        if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"dvm", 0, name) == 0) return false;
        // Removed when it is closed, the program's end included; no one else opens it meanwhile.
        const int file = _wopen(
            name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY | _O_SHORT_LIVED | _O_NOINHERIT);
        if (file < 0) {
            DeleteFileW(name);
            return false;
        }
        fd = file;
        length = 0;
    }
    if (_lseeki64(fd, static_cast<long long>(length), SEEK_SET) < 0) return false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const int n = _write(fd, rest.data(), static_cast<unsigned>(rest.size()));
        if (n < 0) {
            _chsize_s(fd, static_cast<long long>(length));
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    length += text.size();
    return true;
}

std::size_t SpoolFile::read(std::uint64_t offset, char* buffer, std::size_t size) {
    if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0)
        throw std::runtime_error(std::strerror(errno));
    std::size_t got = 0;
    while (got < size && offset + got < length) {
        const int n = _read(fd, buffer + got, static_cast<unsigned>(size - got));
        if (n <= 0) throw std::runtime_error(n < 0 ? std::strerror(errno) : "the file ended early");
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void SpoolFile::clear() {
    if (fd >= 0 && _chsize_s(fd, 0) == 0) length = 0;
}

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

const SharedLibrary* loadLibrary(const std::string& file, std::string& why) {
    // The name is UTF-8 in a UTF-8 program, else in the ANSI code page.
    const UINT codePage = textIsUtf8() ? CP_UTF8 : CP_ACP;
    const int length = MultiByteToWideChar(codePage, 0, file.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
    if (length > 0) MultiByteToWideChar(codePage, 0, file.c_str(), -1, wide.data(), length);
    // A path has the libraries beside it found first: a driver's folder
    // brings its own.
    const bool path = file.find_first_of("\\/") != std::string::npos;
    HMODULE library =
        LoadLibraryExW(wide.c_str(), nullptr, path ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    if (!library) {
        const DWORD error = GetLastError();
        char text[512] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, sizeof text, nullptr);
        std::string reason = text;
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        why = file + ": " + (reason.empty() ? "error " + std::to_string(error) : reason);
    }
    return reinterpret_cast<const SharedLibrary*>(library);
}

void* librarySymbol(const SharedLibrary* library, const char* name) {
    return reinterpret_cast<void*>(
        GetProcAddress(reinterpret_cast<HMODULE>(const_cast<SharedLibrary*>(library)), name));
}

std::string sharedLibraryFile(const std::string& name, int) {
    return "lib" + name + ".dll";
}

}  // namespace platform
