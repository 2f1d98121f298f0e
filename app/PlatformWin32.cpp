#include <windows.h>

#include <cstdlib>

#include "app/Platform.h"

namespace platform {

void disableConsoleEcho() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void readProfileString(const char* section, const char* key, char* buffer, std::size_t size,
                       const char* file) {
    GetPrivateProfileStringA(section, key, "", buffer, static_cast<DWORD>(size), file);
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

}  // namespace platform
