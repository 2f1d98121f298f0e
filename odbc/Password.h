// A password held in memory: every buffer that held it is overwritten
// before it is given back, so no copy outlives its use.
#pragma once

#include <istream>
#include <string>

class Password {
public:
    Password() = default;
    Password(const Password& other);
    ~Password() { wipe(); }
    Password& operator=(const Password&) = delete;

    // Reads one line without its line end; at end of input the text is what was read.
    void readLine(std::istream& in);

    // Overwrites the whole buffer in place, then empties the text.
    void wipe() noexcept;

    const std::string& text() const { return value; }

private:
    void append(char c);
    std::string value;
};
