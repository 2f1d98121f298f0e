// The statements that send many rows at once: a single-row INSERT made
// multi-row, and a procedure called once per row from one SELECT through a
// function that lives only as long as the session.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/Odbc.h"

namespace db {

// The rows of one batch: as many as fit under the markers a statement takes
// through the driver, and no more than a thousand.
std::size_t batchRows(std::size_t markersPerRow);

// `statement` with its VALUES group repeated `rows` times.
std::string multiRowInsert(std::string_view statement, std::size_t rows);

// The session-only function that calls a procedure and returns its output
// parameters, and the input types its markers are sent as.
struct ProcedureWrapper {
    std::string name;
    std::vector<std::string> inputTypes;
    std::vector<std::size_t> inputPositions;  // 1-based, among all the parameters
};

// Creates the wrapper of `procedure` (the schema text and the quoted name)
// for `table`, if the procedure has exactly the given parameter directions
// and the login may create temporary objects; none otherwise.
std::optional<ProcedureWrapper> createProcedureWrapper(SQLHDBC hdbc, const std::string& procedure,
                                                       std::string_view table,
                                                       const std::vector<SQLSMALLINT>& directions);

// One SELECT that calls the wrapper for `rows` rows of input markers, in
// their order; it answers each row's number, then its output values.
std::string batchedCall(const ProcedureWrapper& wrapper, std::size_t rows);

}  // namespace db
