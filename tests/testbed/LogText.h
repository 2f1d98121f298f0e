// Reading the program's log the way an operator does: entry by entry.
#pragma once

#include <string>
#include <vector>

namespace testbed {

// The messages of the log's entries, in order. Throws when the log does not
// consist of entries "YYYY-MM-DD HH:MM:SS :: message".
std::vector<std::string> logMessages(const std::string& log);

// A table's entries: from its start line up to the next table's start line.
std::vector<std::string> tableEntries(const std::vector<std::string>& entries,
                                      const std::string& table);

// The lines of a text, each with its line end.
std::vector<std::string> lines(const std::string& text);

// The text with every "Migration time is N milliseconds" made
// "Migration time is _ milliseconds", and a verdict's "rows in 7.5 s" made
// "rows in _": timings vary, the rest must not.
std::string withoutTimings(const std::string& text);

// A table's start line, and its summary with the timing made "_".
std::string startLine(const std::string& table);
std::string summaryLine(const std::string& table, std::size_t rows);

// Every line passed through withoutTimings.
std::vector<std::string> untimed(const std::vector<std::string>& lines);

// Standard output of a run that got past both password prompts.
inline const std::string prompts =
    "Enter the password for source database: \nEnter the password for destination database: \n";

}  // namespace testbed
