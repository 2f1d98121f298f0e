#include "odbc/Password.h"

#include <utility>

namespace {
// Volatile stores keep the compiler from dropping writes to memory about to be freed.
void overwrite(std::string& s) noexcept {
    s.resize(s.capacity());
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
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

void Password::readLine(std::istream& in, std::size_t longest) {
    wipe();
    for (int c;
         value.size() < longest && (c = in.get()) != std::char_traits<char>::eof() && c != '\n';)
        append(static_cast<char>(c));
}
