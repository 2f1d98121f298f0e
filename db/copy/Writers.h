// The writer a destination table takes its rows with through the libpq
// session: COPY for a table filled by INSERT, unless COPY would fill it
// otherwise than an INSERT does; arrays for that one and for a procedure's
// table.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "db/Destination.h"
#include "db/Writing.h"
#include "db/batch/BatchWriter.h"
#include "db/copy/ArrayBatch.h"
#include "db/copy/CopyBatch.h"

namespace db::copy {

// Whether COPY into `table` stores what an INSERT of the same rows into
// `columns` stores. It does not where row-level security applies (COPY is
// refused), where rules rewrite an INSERT (COPY ignores them), where a
// column written is an identity GENERATED ALWAYS (COPY overrides it, INSERT
// is refused), and in anything but a table.
bool copyFillsAsInsertDoes(PgSession& session, const std::string& schema, const char* table,
                           const std::vector<std::string>& columns);

template <RowRecord Row, class MarkerList>
std::unique_ptr<BatchWriter<Row>> writerOf(Destination& destination,
                                           const Writing<MarkerList>& writing,
                                           const std::string& singleRowStatement) {
    const auto markers = markerTuple<Row>(writing.markers);
    if (writing.calls() || !copyFillsAsInsertDoes(*destination.copySession(), destination.schema(),
                                                  writing.table, columnNames(markers)))
        return std::make_unique<ArrayBatch<Row>>(destination, writing, singleRowStatement);
    return std::make_unique<CopyBatch<Row, decltype(markers)>>(destination, writing.table, markers,
                                                               singleRowStatement);
}

}  // namespace db::copy
