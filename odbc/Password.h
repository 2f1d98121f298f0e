// A password held in memory: every buffer that held it is overwritten
// before it is given back, so no copy outlives its use.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

// Overwrites `size` bytes in place, in a way the compiler keeps.
void wipeBytes(char* bytes, std::size_t size) noexcept;

class Password {
public:
    Password() = default;
    Password(const Password& other);
    ~Password() { wipe(); }
    Password& operator=(const Password&) = delete;

    // Reads one line without its line end (LF, or CR LF as a Windows
    // console gives it), but no more than `longest` bytes of it; at end of
    // input the text is what was read, a last CR included.
    void readLine(std::istream& in, std::size_t longest);

    // Adds to the end; a text that holds a password is built this way too.
    void append(std::string_view text);

    // Overwrites the whole buffer in place, then empties the text.
    void wipe() noexcept;

    const std::string& text() const { return value; }

private:
    void append(char c);
    void dropLast() noexcept;
    std::string value;
};
