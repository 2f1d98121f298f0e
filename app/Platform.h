// The services the program takes from the operating system's console,
// profile and text interfaces. POSIX and Windows each implement them in their
// own file.
#pragma once

#include <cstddef>

namespace platform {

// Switches off the echo of typed characters on standard input, once, and
// leaves it off. Results are ignored: input that is not a terminal is simply
// read as plain lines.
void disableConsoleEcho();

// Whether standard error is a terminal that a transient line can be drawn on.
bool standardErrorIsTerminal();

// The value of `key` in `section` of the INI file `file`, as the profile API
// gives it: up to size - 1 bytes and a terminating zero in `buffer`; the empty
// text when the file, the section or the key is missing.
void readProfileString(const char* section, const char* key, char* buffer, std::size_t size,
                       const char* file);

// Whether the program's text is UTF-8: a text's length then counts its
// characters, and a text that is not UTF-8 is refused. Otherwise lengths
// count bytes and texts are not checked (Windows that keeps an ANSI code page).
bool textIsUtf8();

// Has both drivers hand over and take UTF-8 where the program's text is UTF-8,
// whatever the locale. Drivers read it when they connect: call it before.
void useUtf8WithDrivers();

}  // namespace platform
