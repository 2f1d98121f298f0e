// Rows sent many to a statement through the libpq session of the run's
// single transaction, each marker taking its column's values as one array,
// as INSERT batches send them: to a table that COPY would not fill as an
// INSERT does, or through a procedure's session-only wrapper. Where the
// login may create no wrapper, a procedure is called once per row, on one
// prepared CALL. Output values come back in row order and are recorded as
// they arrive.
#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/Bindings.h"
#include "db/Destination.h"
#include "db/RowError.h"
#include "db/SqlText.h"
#include "db/Writing.h"
#include "db/batch/BatchStatements.h"
#include "db/batch/BatchWriter.h"
#include "db/pipeline/TakingTurns.h"

namespace db::copy {

// `sql` with its ODBC markers, outside quotes, made $1, $2, ... in their
// order, or the text `outputs[k]` gives for the k-th when it is not empty.
std::string numberedMarkers(std::string_view sql, const std::vector<std::string>& outputs = {});

template <RowRecord Row>
class ArrayBatch final : public BatchWriter<Row> {
public:
    template <class MarkerList>
    ArrayBatch(Destination& destination, const Writing<MarkerList>& writing,
               const std::string& singleRowStatement)
        : session(*destination.copySession()),
          table(writing.table),
          statementName("dv_migrate_" + table) {
        std::vector<SQLSMALLINT> directions;
        std::vector<std::string> placeholders;
        for (const ParamBinding& p : paramBindings(answer, writing.markers)) {
            directions.push_back(p.inputOutputType);
            (p.inputOutputType == SQL_PARAM_INPUT ? inputs : outputs).push_back(p);
            placeholders.push_back(p.inputOutputType == SQL_PARAM_INPUT ? "" : "NULL");
        }
        texts.resize(inputs.size());
        answering = writing.calls();
        if (!answering) {
            sql = numberedMarkers(typedArrayInsert(
                destination, destination.schema() + quotedName(writing.target()),
                singleRowStatement, columnNames(markerTuple<Row>(writing.markers)), inputs));
            batches.emplace(destination.sendStage(), rowsPerBatch, sendRows());
            return;
        }
        const auto wrapper =
            createProcedureWrapper(destination, destination.schema() + quotedName(writing.target()),
                                   writing.table, directions);
        if (wrapper) {
            sql = numberedMarkers(batchedCall(*wrapper));
            batches.emplace(destination.sendStage(), rowsPerBatch, sendRows());
        } else {
            // An output parameter is passed as NULL; the call answers its value.
            sql = numberedMarkers(std::string(writing.lead) + destination.schema() + writing.trail,
                                  placeholders);
            session.prepare(statementName, sql, static_cast<int>(inputs.size()));
        }
    }
    ~ArrayBatch() override { settle(); }

    void add(const Row& r, const RecordedIds<Row>* recorded) override {
        if (recording != recorded) recording = recorded;
        if (batches)
            batches->take(r);
        else
            callOne(r);
    }

    void flush() override {
        if (batches) batches->flush();
    }
    std::size_t pending() const override { return batches ? batches->pending() : 0; }
    bool holdsRows() const override { return batches.has_value(); }
    void settle() noexcept override {
        if (batches) batches->settle();
    }
    void releaseStatements() override {
        if (batches) batches->release();
    }

private:
    typename TakingTurns<Row>::Send sendRows() {
        return [this](const Row* rows, std::size_t count, std::uint64_t first) {
            send(rows, count, first);
        };
    }

    std::ptrdiff_t offsetOf(const ParamBinding& p) const {
        return static_cast<const char*>(p.parameterValue) - reinterpret_cast<const char*>(&answer);
    }
    const void* valueIn(const Row& row, const ParamBinding& p) const {
        return reinterpret_cast<const char*>(&row) + offsetOf(p);
    }

    // The outputs of `values` (one text per output) into a copy of `row`, recorded.
    void answered(const Row& row, const TextRow& values, std::size_t from) {
        Row returned = row;
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            const std::string text = from + k < values.size() ? values[from + k].value_or("") : "";
            char* field = reinterpret_cast<char*>(&returned) + offsetOf(outputs[k]);
            const bool read = outputs[k].valueType == SQL_C_LONG
                                  ? std::from_chars(text.data(), text.data() + text.size(),
                                                    *reinterpret_cast<std::int32_t*>(field))
                                            .ec == std::errc()
                                  : std::from_chars(text.data(), text.data() + text.size(),
                                                    *reinterpret_cast<double*>(field))
                                            .ec == std::errc();
            if (!read)
                throw std::runtime_error("Error: the procedure of " + table +
                                         " answered an output that is not a number: " + text);
        }
        if (recording) recording->record(row, returned);
    }

    void callOne(const Row& r) {
        std::vector<const char*> values;
        for (std::size_t m = 0; m < inputs.size(); ++m) {
            texts[m].clear();
            appendParameterText(texts[m], inputs[m].valueType, valueIn(r, inputs[m]));
            values.push_back(texts[m].c_str());
        }
        const auto rows = session.runPrepared(statementName, values);
        if (!outputs.empty()) answered(r, rows.empty() ? TextRow{} : rows[0], 0);
    }

    void send(const Row* rows, std::size_t count, std::uint64_t first) {
        std::vector<const char*> values;
        for (std::size_t m = 0; m < inputs.size(); ++m) {
            std::string& array = texts[m];
            array.assign(1, '{');
            for (std::size_t k = 0; k < count; ++k) {
                if (k) array += ',';
                appendArrayElement(array, inputs[m].valueType, valueIn(rows[k], inputs[m]));
            }
            array += '}';
            values.push_back(array.c_str());
        }
        std::vector<TextRow> answers;
        try {
            answers = session.query(sql, values);
        } catch (const SessionError& e) {
            throw RowError<std::runtime_error>(
                {table, first, first + count - 1, e.state(), e.nativeCode(), e.what()});
        }
        if (!answering) return;
        for (std::size_t k = 0; k < count; ++k) {
            if (k >= answers.size() || answers[k].empty() || answers[k][0] != std::to_string(k + 1))
                throw RowError<std::runtime_error>(
                    {table, first, first + count - 1, "", 0,
                     "the procedure's answers came out of row order"});
            try {
                answered(rows[k], answers[k], 1);
            } catch (...) {
                // The batch's rows before this one have arrived.
                batches->failedAfter(k);
                throw;
            }
        }
    }

    PgSession& session;
    std::string table;
    Row answer{};
    std::vector<ParamBinding> inputs, outputs;  // on `answer`, in marker order
    std::string sql;
    std::string statementName;       // of the prepared CALL
    std::vector<std::string> texts;  // one per input
    bool answering = false;          // a procedure's table: an answer per row
    const RecordedIds<Row>* recording = nullptr;
    // None: one call per row. Last, so that the batch in flight is waited
    // for before anything it uses goes.
    std::optional<TakingTurns<Row>> batches;
};

}  // namespace db::copy
