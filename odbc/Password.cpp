#include "odbc/Password.h"

#include <utility>

// Volatile stores keep the compiler from dropping writes to memory about to be freed.
void wipeBytes(char* bytes, std::size_t size) noexcept {
    volatile char* p = bytes;
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

namespace {
void overwrite(std::string& s) noexcept {
    s.resize(s.capacity());
    wipeBytes(s.data(), s.size());
    s.clear();
}
}  // namespace

Password::Password(const Password& other) {
    value.reserve(other.value.size());
    value.assign(other.value);
}

void Password::wipe() noexcept {
    overwrite(value);
}

// Grows the buffer by hand so that an outgrown buffer is wiped before it is freed.
void Password::append(char c) {
    if (value.size() == value.capacity()) {
        std::string bigger;
        bigger.reserve(2 * value.capacity() + 16);
        bigger.assign(value);
        overwrite(value);
        value.swap(bigger);
    }
    value.push_back(c);
}

void Password::append(std::string_view text) {
    for (const char c : text) append(c);
}

void Password::dropLast() noexcept {
    value.back() = '\0';
    value.pop_back();
}

void Password::readLine(std::istream& in, std::size_t longest) {
    wipe();
    int c = 0;
    while (value.size() < longest && (c = in.get()) != std::char_traits<char>::eof() && c != '\n')
        append(static_cast<char>(c));
    // A CR is the password's own unless an LF follows it; the CR of a CR LF
    // may be the byte that reached `longest`.
    if (!value.ends_with('\r')) return;
    if (c == '\n') {
        dropLast();
    } else if (value.size() == longest && in.peek() == '\n') {
        in.get();
        dropLast();
    }
}
