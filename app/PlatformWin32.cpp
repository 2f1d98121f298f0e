#include <windows.h>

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

}  // namespace platform
