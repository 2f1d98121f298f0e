/*
 * Turns a ValueFault into the one-line text that ValueError hands to its runtime_error base, with
 * the fault's kind deciding which of its numbers are printed.
 */
#include "db/ValueError.h"

namespace db {

namespace {
const char* unitName(TextUnit unit) {
    return unit == TextUnit::Characters ? "characters" : "bytes";
}
}  // namespace

std::string valueErrorMessage(const ValueFault& f) {
    std::string text = "Error: ";
    text += f.column.empty() ? "A value" : f.column;
    text += " of row " + std::to_string(f.row) + " in " + f.table;
    const std::string limit = std::to_string(f.limit) + " " + unitName(f.unit);
    switch (f.kind) {
        case ValueFault::Kind::TooLong:
            text += " holds " + std::to_string(f.length) + " " + unitName(f.unit) +
                    "; the column takes " + limit;
            break;
        case ValueFault::Kind::CutLonger:
            // The length is a byte count whatever the fault's unit, while the limit keeps that
            // unit: "more than 40 bytes; the column takes 10 characters".
            text += " holds more than " + std::to_string(f.length) + " bytes; the column takes " +
                    limit;
            break;
        case ValueFault::Kind::NotUtf8:
            // Here the length is a position counted from 1, not a size.
            text += " is not valid UTF-8 from byte " + std::to_string(f.length);
            break;
        case ValueFault::Kind::Cut:
            text += " was cut by the driver";
            break;
        case ValueFault::Kind::Fraction:
            text += " holds a fraction; the column takes whole numbers";
            break;
    }
    if (!f.state.empty()) text += " (State = " + f.state + ")";
    return text;
}

}  // namespace db
