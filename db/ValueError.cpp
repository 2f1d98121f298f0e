#include "db/ValueError.h"

#include "db/ConsoleFigures.h"

namespace db {

namespace {
const char* unitName(TextUnit unit) {
    return unit == TextUnit::Characters ? "character" : "byte";
}
}  // namespace

std::string valueErrorMessage(const ValueFault& f) {
    std::string text = "Error: ";
    text += f.column.empty() ? "A value" : f.column;
    text += " of row " + std::to_string(f.row) + " in " + f.table;
    const std::string limit = counted(f.limit, unitName(f.unit));
    switch (f.kind) {
        case ValueFault::Kind::TooLong:
            text += " holds " + counted(f.length, unitName(f.unit)) + "; the column takes " + limit;
            break;
        case ValueFault::Kind::CutLonger:
            text += " holds more than " + counted(f.length, "byte") + "; the column takes " + limit;
            break;
        case ValueFault::Kind::NotUtf8:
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
