// The statements that send many rows at once, one marker per column: each
// marker takes the batch's values of its column as one array. A single-row
// INSERT becomes an INSERT from the arrays unnested; a procedure is called
// once per row from one SELECT through a function that lives only as long as
// the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Bindings.h"
#include "odbc/Odbc.h"

namespace db {

class Destination;

// The rows a batch holds at most.
inline constexpr std::size_t rowsPerBatch = 1000;

// The array type a value of this C type is sent in, where the column's own
// type is not known.
const char* arrayType(SQLSMALLINT valueType);

// The array types of `columns` of `table` (the schema text and the quoted
// name), in their order: each column's own type, named without its modifier,
// so that the INSERT applies the modifier on assignment as it does to a
// single row (an explicit cast to varchar(n) would cut a longer text where
// the INSERT refuses it); a domain as itself. Empty for a column not found.
std::vector<std::string> columnArrayTypes(Destination& destination, const std::string& table,
                                          const std::vector<std::string>& columns);

// `statement`, a single-row INSERT, taking its VALUES from arrays of the
// given types in marker order.
std::string arrayInsert(std::string_view statement, const std::vector<std::string>& arrayTypes);

// `statement`, a single-row INSERT into `columns` of `table`, taking its
// VALUES from arrays of each column's own type; of the type of the C type of
// the marker's binding in `inputs` where the catalog shows no such column.
std::string typedArrayInsert(Destination& destination, const std::string& table,
                             std::string_view statement, const std::vector<std::string>& columns,
                             const std::vector<ParamBinding>& inputs);

// The session-only function that calls a procedure and returns its output
// parameters, and the types of its inputs.
struct ProcedureWrapper {
    std::string name;
    std::vector<std::string> inputTypes;
    std::vector<std::size_t> inputPositions;  // 1-based, among all the parameters
};

// Creates the wrapper of `procedure` (the schema text and the quoted name)
// for `table`, on the session the run writes through, if the procedure has
// exactly the given parameter directions and the login may create temporary
// objects; none otherwise.
std::optional<ProcedureWrapper> createProcedureWrapper(Destination& destination,
                                                       const std::string& procedure,
                                                       std::string_view table,
                                                       const std::vector<SQLSMALLINT>& directions);

// One SELECT that calls the wrapper for each element of its input arrays, in
// their order; it answers each row's number, then its output values.
std::string batchedCall(const ProcedureWrapper& wrapper);

// Appends one value, as the C type holds it, to an array literal's elements.
void appendArrayElement(std::string& array, SQLSMALLINT valueType, const void* value);
// The same value as a parameter's text, unquoted.
void appendParameterText(std::string& text, SQLSMALLINT valueType, const void* value);

}  // namespace db
