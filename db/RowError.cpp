#include "db/RowError.h"

#include "db/ValueError.h"
#include "odbc/Diagnostics.h"

namespace db {

std::string rowErrorText(const RowPlace& p) {
    const std::string rows = p.lastRow == p.firstRow ? "row " + std::to_string(p.firstRow)
                                                     : "rows " + std::to_string(p.firstRow) +
                                                           " to " + std::to_string(p.lastRow);
    return "Error: " + rows + " in " + p.table + ": " + p.message;
}

std::exception_ptr sourceErrorAt(std::exception_ptr error, const std::string& table,
                                 std::uint64_t row, MetWhile met) {
    const auto at = [&](const std::exception& e, std::string state = "", std::int32_t code = 0) {
        return RowPlace{table, row, row, std::move(state), code, e.what()};
    };
    try {
        std::rethrow_exception(error);
    } catch (const RowPlace&) {
        if (met == MetWhile::Reading) return error;
    } catch (const ValueError&) {
        return error;
    } catch (const OdbcError& e) {
        return std::make_exception_ptr(
            RowError<std::runtime_error>(at(e, e.sqlState, e.nativeCode)));
    } catch (const std::runtime_error& e) {
        return std::make_exception_ptr(RowError<std::runtime_error>(at(e)));
    } catch (const std::invalid_argument& e) {
        return std::make_exception_ptr(RowError<std::invalid_argument>(at(e)));
    } catch (const std::out_of_range& e) {
        return std::make_exception_ptr(RowError<std::out_of_range>(at(e)));
    } catch (const std::logic_error& e) {
        return std::make_exception_ptr(RowError<std::logic_error>(at(e)));
    } catch (...) {
    }
    return nullptr;
}

}  // namespace db
