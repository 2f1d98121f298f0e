// The writer a destination table takes its rows with through the libpq
// session: COPY for a table filled by INSERT, calls for a procedure's table.
#pragma once

#include <memory>
#include <string>

#include "db/Destination.h"
#include "db/Writing.h"
#include "db/batch/BatchWriter.h"
#include "db/copy/CallBatch.h"
#include "db/copy/CopyBatch.h"

namespace db::copy {

template <RowRecord Row, class MarkerList>
std::unique_ptr<BatchWriter<Row>> writerOf(Destination& destination,
                                           const Writing<MarkerList>& writing,
                                           const std::string& singleRowStatement) {
    if (writing.calls()) return std::make_unique<CallBatch<Row>>(destination, writing);
    const auto markers = markerTuple<Row>(writing.markers);
    return std::make_unique<CopyBatch<Row, decltype(markers)>>(
        *destination.copySession(), writing.table, markers, singleRowStatement);
}

}  // namespace db::copy
