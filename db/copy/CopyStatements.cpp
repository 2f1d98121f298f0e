#include <string>
#include <string_view>
#include <vector>

#include "db/copy/CallBatch.h"
#include "db/copy/CopyBatch.h"

namespace db::copy {

std::string copyStatement(std::string_view insert) {
    constexpr std::string_view into = "INSERT INTO ";
    const std::size_t values = insert.find("VALUES");
    std::string_view target = insert.substr(into.size(), values - into.size());
    while (target.ends_with(' ')) target.remove_suffix(1);
    return "COPY " + std::string(target) + " FROM STDIN";
}

std::string numberedMarkers(std::string_view sql, const std::vector<std::string>& outputs) {
    std::string text;
    char quote = 0;
    std::size_t marker = 0, number = 0;
    for (const char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '?') {
            const bool output = marker < outputs.size() && !outputs[marker].empty();
            text += output ? outputs[marker] : "$" + std::to_string(++number);
            ++marker;
            continue;
        }
        text += c;
    }
    return text;
}

}  // namespace db::copy
