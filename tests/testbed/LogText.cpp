/*
 * Turns a raw log into pieces that tests can compare. The log is first cut into messages at its
 * time stamps, then narrowed to one table's entries, and timings that differ from run to run are
 * replaced by "_". The expected start and summary lines are built in that same normalised form, so
 * the two sides can be compared as plain strings.
 */
#include "LogText.h"

#include <cctype>
#include <regex>
#include <stdexcept>

namespace testbed {

namespace {
// "YYYY-MM-DD HH:MM:SS :: " at `at`.
bool stampAt(const std::string& log, std::size_t at) {
    // A 'd' stands for one digit and anything else must match itself. The shape is 23 characters
    // long, which is stampLength: 19 of date and time, then the four of " :: ".
    static const std::string shape = "dddd-dd-dd dd:dd:dd :: ";
    if (at + shape.size() > log.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = log[at + i];
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
            return false;
    }
    return true;
}
constexpr std::size_t stampLength = 23;
}  // namespace

std::vector<std::string> logMessages(const std::string& log) {
    std::vector<std::string> messages;
    if (log.empty()) return messages;
    if (!stampAt(log, 0)) throw std::runtime_error("log starts without a time stamp");
    std::size_t start = stampLength;
    // A message may hold " :: " itself, so a match ends an entry only when a full stamp surrounds
    // it. With "abc\n" after the first stamp, start is 23 and the next " :: " is at 46: the stamp
    // begins at 46 - 19 = 27, the message is the 4 characters from 23, and start becomes 50.
    for (std::size_t at = log.find(" :: ", start); at != std::string::npos;
         at = log.find(" :: ", at + 1)) {
        // The second test keeps a stamp from overlapping the one before it, and so keeps the
        // length passed to substr from wrapping below zero.
        if (at < 19 || at - 19 < start || !stampAt(log, at - 19)) continue;
        messages.push_back(log.substr(start, at - 19 - start));
        start = at + 4;
    }
    // The last entry has no stamp after it. A log that is only a stamp gives one empty message.
    messages.push_back(log.substr(start));
    return messages;
}

std::vector<std::string> tableEntries(const std::vector<std::string>& entries,
                                      const std::string& table) {
    const std::string start = "Start migrate " + table + " table\n";
    std::vector<std::string> result;
    bool inTable = false;
    for (const auto& entry : entries) {
        // Only a start line changes the state, and the whole entry is compared, so a table whose
        // name merely begins with `table` does not match.
        if (entry.rfind("Start migrate ", 0) == 0) inTable = entry == start;
        if (inTable) result.push_back(entry);
    }
    return result;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find('\n', from);
        // A last line without a newline is kept as it is: "a\nb" gives "a\n" and "b", and empty
        // text gives nothing.
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        result.push_back(text.substr(from, next - from));
        from = next;
    }
    return result;
}

std::string withoutTimings(const std::string& text) {
    static const std::string before = "Migration time is ";
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = text.find(before); at != std::string::npos;
         at = text.find(before, from)) {
        std::size_t digits = at + before.size();
        // A negative time is masked whole, sign included: "is -12 milliseconds" becomes "is _
        // milliseconds".
        if (digits < text.size() && text[digits] == '-') ++digits;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
            ++digits;
        result.append(text, from, at - from).append(before).append("_");
        from = digits;
    }
    result.append(text, from);
    // A run's verdict: "Completed: ... rows in 7.5 s; verified".
    static const std::regex verdictTime("(^|\n)(Completed: [^\n]* rows in )[^;\n]+");
    // $1 puts back the newline the pattern consumed, and the match stops at ';', so what follows
    // the time is still compared.
    return std::regex_replace(result, verdictTime, "$1$2_");
}

std::string startLine(const std::string& table) {
    return "Start migrate " + table + " table\n";
}

// One count fills both totals, so this equals only the line of a table whose rows read were all
// migrated.
std::string summaryLine(const std::string& table, std::size_t rows) {
    return "Complete migrate " + table + " table. Total rows read = " + std::to_string(rows) +
           " Total migrated rows = " + std::to_string(rows) +
           ". Migration time is _ milliseconds\n";
}

std::vector<std::string> untimed(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const auto& line : lines) result.push_back(withoutTimings(line));
    return result;
}

}  // namespace testbed
