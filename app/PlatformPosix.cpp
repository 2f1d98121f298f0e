#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "app/Platform.h"

namespace platform {

void disableConsoleEcho() {
    termios mode{};
    // Only a mode that was read is written back: a zeroed mode would hang up a terminal.
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

bool standardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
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
std::string lookUp(const char* file, std::string_view section, std::string_view key) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    bool first = true;
    bool inSection = false;
    while (std::getline(in, line)) {
        std::string_view text = line;
        if (first && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        first = false;
        text = trim(text);
        if (text.empty() || text.front() == ';') continue;
        if (text.front() == '[') {
            if (inSection) return {};
            const auto close = text.find(']');
            const auto name = trim(text.substr(1, close == text.npos ? text.npos : close - 1));
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection) continue;
        const auto equals = text.find('=');
        if (equals == text.npos || !sameName(trim(text.substr(0, equals)), key)) continue;
        return std::string(unquote(trim(text.substr(equals + 1))));
    }
    return {};
}

}  // namespace

void readProfileString(const char* section, const char* key, char* buffer, std::size_t size,
                       const char* file) {
    if (size == 0) return;
    const std::string value = lookUp(file, section, key);
    const std::size_t n = std::min(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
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

}  // namespace platform
