// What the check and the verification read from a table unit agrees with
// the statement the writer sends: an INSERT names, in marker order, the
// columns of the fields its markers send; a CALL has a marker per argument.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/PlannedTable.h"
#include "db/TablePlan.h"

namespace {

// The quoted names between the first parentheses of an INSERT's trail.
std::vector<std::string> insertedColumns(std::string_view trail) {
    const auto open = trail.find('(');
    const std::string_view list = trail.substr(open + 1, trail.find(')') - open - 1);
    std::vector<std::string> names;
    for (std::size_t at = list.find('"'); at != std::string_view::npos;) {
        const std::size_t end = list.find('"', at + 1);
        names.emplace_back(list.substr(at + 1, end - at - 1));
        at = list.find('"', end + 1);
    }
    return names;
}

TEST(Writing, StatementsWriteTheColumnsOfTheirMarkers) {
    for (const db::PlannedTable* w : db::migrationPlan) {
        SCOPED_TRACE(w->table);
        const std::vector<std::string> fromMarkers(w->markerColumns.begin(),
                                                   w->markerColumns.end());
        const std::string_view trail = w->trail;
        if (w->calls) {
            EXPECT_EQ(static_cast<std::size_t>(std::count(trail.begin(), trail.end(), '?')),
                      fromMarkers.size());
        } else {
            EXPECT_EQ(w->target, w->table);
            EXPECT_EQ(insertedColumns(trail), fromMarkers);
        }
    }
}

}  // namespace
