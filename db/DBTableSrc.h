// The generic reader of one source table: one SELECT, its columns bound to
// the object's own row record, one row per fetch; or, where the copy reads
// ahead of its writer, a block of rows per fetch.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/platform/Platform.h"
#include "db/Bindings.h"
#include "db/RowError.h"
#include "db/TextCheck.h"
#include "db/ValueError.h"
#include "odbc/Cancellable.h"
#include "odbc/DBConnection.h"
#include "odbc/Diagnostics.h"
#include "odbc/StatementHandle.h"

namespace db {

// Whether the columns are bound, or read one by one with SQLGetData after
// each fetch (the only way to pass a NULL indicator for selected columns).
enum class Reading { BoundColumns, ColumnByColumn };

// The rows a fetch reads at once when it reads in blocks. Each fetch costs
// the driver a round of work and the program a registration of the call a
// stop cancels; from a few hundred rows on, those no longer count.
inline constexpr std::size_t rowsPerBlock = 512;

template <RowRecord Row>
class DBTableSrc {
public:
    // The SELECT is leading literal + the connection's schema + trailing literal.
    DBTableSrc(DBConnection& source, std::string tableName, std::string_view lead,
               std::string_view trail, Reading reading = Reading::BoundColumns)
        : hdbc(source.hdbc()),
          reading(reading),
          unit(platform::textIsUtf8() ? TextUnit::Characters : TextUnit::Bytes),
          name(std::move(tableName)) {
        if (!succeeded(hstmt.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
        query.append(lead).append(source.schema()).append(trail);
        if (reading == Reading::BoundColumns) columns = columnBindings(row);
    }
    DBTableSrc(const DBTableSrc&) = delete;
    DBTableSrc& operator=(const DBTableSrc&) = delete;

    // Runs the SELECT, then binds the columns.
    virtual void open() {
        check(cancellable::executeDirect(hstmt.get(), query));
        check(bind(columns));
    }

    // From now on each fetch reads a block of rows into arrays bound by row,
    // every column with an indicator; called before the first read. Each
    // value is taken as a row-by-row read takes it. A row whose values the
    // block cannot give as that read would (a NULL where it has no
    // indicator, a value the driver cut, a row the driver failed) is read
    // again that way, on its own, so that it fails as it would have; a
    // driver that cannot read a block's row again (SQLSetPos, then
    // SQLGetData) goes on reading a row per fetch.
    void readInBlocks() {
        if (!rereadsBlockRows()) return;
        const SQLHSTMT h = hstmt.get();
        auto slots = std::make_unique<Slot[]>(rowsPerBlock);
        states = std::make_unique<SQLUSMALLINT[]>(rowsPerBlock);
        const auto set = [&](SQLINTEGER attribute, SQLPOINTER value) {
            return SQLSetStmtAttr(h, attribute, value, 0);
        };
        // With a warning the driver took another array size.
        if (set(SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Slot))) !=
                SQL_SUCCESS ||
            set(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsPerBlock)) !=
                SQL_SUCCESS ||
            !succeeded(set(SQL_ATTR_ROWS_FETCHED_PTR, &inBlock)) ||
            !succeeded(set(SQL_ATTR_ROW_STATUS_PTR, states.get()))) {
            set(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1));
            set(SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN);
            set(SQL_ATTR_ROWS_FETCHED_PTR, nullptr);
            set(SQL_ATTR_ROW_STATUS_PTR, nullptr);
            states.reset();
            return;
        }
        block = std::move(slots);
        blockColumns = columnBindings(block[0].row);
        for (std::size_t k = 0; k < blockColumns.size(); ++k)
            blockColumns[k].strLenOrInd = &block[0].indicators[k];
        check(bind(blockColumns));
    }

    // A copy of the next row as read; nothing at the end of the data. A
    // fetch that fails is an error: a NULL in a bound column or a lost
    // connection must not pass for the end of the table. So is a value the
    // driver cut (ValueError).
    virtual std::optional<Row> read() {
        return readColumns([](SQLUSMALLINT) {});
    }

    // Whether the texts of `r`, the n-th row read, would arrive whole: a
    // ValueError if not. Not needed on the reading thread.
    void check(const Row& r, std::uint64_t n) const {
        if (auto fault = rowTextFault(r, unit)) refuse(std::move(*fault), n);
    }

    // The next row, read and checked.
    std::optional<Row> fetch() {
        auto r = read();
        if (r) check(*r, rowsFetched);
        return r;
    }

    const std::string& tableName() const { return name; }
    const std::string& statementText() const { return query; }
    // Once the table is done, with its block: the reader lives to the end of the run.
    void releaseStatement() {
        hstmt.release();
        block.reset();
        states.reset();
        blockColumns.clear();
    }

protected:
    // The next row, its columns taken in column order; read column by column,
    // a column declared orIfNull(v) is read with an indicator and a NULL
    // there is stored as v. `afterColumn(k)` runs once column k is taken.
    template <class AfterColumn>
    std::optional<Row> readColumns(AfterColumn afterColumn) {
        if (block) return nextOfBlock(afterColumn);
        if (!nextRow()) return std::nullopt;
        if (reading == Reading::ColumnByColumn)
            readEachColumn(afterColumn);
        else
            for (SQLUSMALLINT k = 1; k <= columnCount; ++k) afterColumn(k);
        return row;
    }

    bool nextRow() {
        const SQLRETURN rc = cancellable::fetch(hstmt.get());
        if (rc == SQL_NO_DATA) return false;
        check(rc);
        ++rowsFetched;
        if (rc == SQL_SUCCESS_WITH_INFO) {
            if (const auto cut = truncationDiagnostic(SQL_HANDLE_STMT, hstmt.get()))
                refuse(cutOnFetch(*cut));
        }
        return true;
    }

    void check(SQLRETURN rc) const {
        if (!succeeded(rc)) throw odbcError(SQL_HANDLE_STMT, hstmt.get());
    }

    StatementHandle hstmt;
    SQLHDBC hdbc;
    Row row{};
    std::vector<ColumnBinding> columns;
    std::string query;

private:
    static constexpr SQLUSMALLINT columnCount =
        std::tuple_size_v<std::remove_cvref_t<decltype(RowColumns<Row>::list)>>;

    // A row of a block, bound by row: its values, then each column's indicator.
    struct Slot {
        Row row;
        SQLLEN indicators[columnCount];
    };

    SQLRETURN bind(const std::vector<ColumnBinding>& list) {
        for (const ColumnBinding& c : list) {
            const SQLRETURN rc = SQLBindCol(hstmt.get(), c.columnNumber, c.targetType,
                                            c.targetValue, c.bufferLength, c.strLenOrInd);
            if (!succeeded(rc)) return rc;
        }
        return SQL_SUCCESS;
    }

    bool rereadsBlockRows() const {
        SQLUSMALLINT setPos = SQL_FALSE;
        SQLUINTEGER getData = 0;
        return succeeded(SQLGetFunctions(hdbc, SQL_API_SQLSETPOS, &setPos)) && setPos == SQL_TRUE &&
               succeeded(
                   SQLGetInfo(hdbc, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr)) &&
               (getData & SQL_GD_BLOCK) != 0;
    }

    template <class AfterColumn>
    void readEachColumn(AfterColumn& afterColumn) {
        std::apply(
            [&](const auto&... c) {
                SQLUSMALLINT number = 0;
                ((readColumn(++number, c), afterColumn(number)), ...);
            },
            RowColumns<Row>::list);
    }

    template <class AfterColumn>
    std::optional<Row> nextOfBlock(AfterColumn& afterColumn) {
        if (next == inBlock) {
            if (blocksEnded) return std::nullopt;
            fetchBlock();
            if (inBlock == 0) return std::nullopt;
        }
        const SQLULEN k = next++;
        ++rowsFetched;
        if (blockFailure && k == failedAt) {
            next = inBlock;
            throw *blockFailure;
        }
        row = block[k].row;
        if (!takenAsRead(k, afterColumn)) readAgain(k, afterColumn);
        return row;
    }

    // A fetch that fails names the row the driver says it failed at, after
    // the rows before it; else the rows the block would have held.
    void fetchBlock() {
        std::fill_n(states.get(), rowsPerBlock, static_cast<SQLUSMALLINT>(SQL_ROW_NOROW));
        // What the driver leaves when it does not say how many rows it read.
        constexpr SQLULEN untold = ~SQLULEN{0};
        inBlock = untold;
        next = 0;
        const SQLRETURN rc = cancellable::fetch(hstmt.get());
        if (rc == SQL_NO_DATA) {
            inBlock = 0;
            blocksEnded = true;
            return;
        }
        const SQLULEN rows = std::min<SQLULEN>(inBlock, rowsPerBlock);
        if (rc == SQL_ERROR) {
            const OdbcError e = odbcError(SQL_HANDLE_STMT, hstmt.get());
            blocksEnded = true;
            SQLULEN k = 0;
            while (k < rows &&
                   (states[k] == SQL_ROW_SUCCESS || states[k] == SQL_ROW_SUCCESS_WITH_INFO))
                ++k;
            if (k < rows && states[k] == SQL_ROW_ERROR) {
                inBlock = k + 1;
                failedAt = k;
                blockFailure.emplace(e);
                // The fetch's records are the failure's: a warned row before it is read again.
                warnedOfCuts = true;
                return;
            }
            inBlock = 0;
            throw RowError<std::runtime_error>({name, rowsFetched + 1, rowsFetched + rowsPerBlock,
                                                e.sqlState, e.nativeCode, e.what()});
        }
        // Rows read and not counted must not pass for the end of the table.
        if (!succeeded(rc) || inBlock == 0 || inBlock > rowsPerBlock) {
            inBlock = 0;
            blocksEnded = true;
            check(rc);
            throw std::runtime_error("Error: The source driver read a block of " + name +
                                     " without telling how many rows it holds");
        }
        warnedOfCuts = rc == SQL_SUCCESS_WITH_INFO &&
                       truncationDiagnostic(SQL_HANDLE_STMT, hstmt.get()).has_value();
    }

    // Takes the k-th row of the block into `row` as a row-by-row read would,
    // in column order; false at the first value that read would not give so.
    template <class AfterColumn>
    bool takenAsRead(SQLULEN k, AfterColumn& afterColumn) {
        if (states[k] == SQL_ROW_ERROR || (states[k] == SQL_ROW_SUCCESS_WITH_INFO && warnedOfCuts))
            return false;
        const SQLLEN* indicators = block[k].indicators;
        return std::apply(
            [&](const auto&... c) {
                SQLUSMALLINT number = 0;
                return ((takeValue(indicators[number], c) && (afterColumn(++number), true)) && ...);
            },
            RowColumns<Row>::list);
    }

    template <class T>
    bool takeValue(SQLLEN indicator, const Column<Row, T>& column) {
        T& field = row.*column.field;
        if (indicator == SQL_NULL_DATA) {
            if (reading != Reading::ColumnByColumn || !column.ifNull.replaced) return false;
            storeIfNull(field, column.ifNull);
            return true;
        }
        if constexpr (isText<T>)
            return indicator != SQL_NO_TOTAL && indicator < static_cast<SQLLEN>(sizeof field.bytes);
        return true;
    }

    // Reads the k-th row of the block again on its own, column by column in
    // column order as a row-by-row read does: what fails, fails as it would.
    template <class AfterColumn>
    void readAgain(SQLULEN k, AfterColumn& afterColumn) {
        // No column is bound meanwhile, so that SQLGetData may read each.
        check(SQLFreeStmt(hstmt.get(), SQL_UNBIND));
        struct Rebind {
            DBTableSrc& src;
            ~Rebind() { src.bind(src.blockColumns); }
        } rebind{*this};
        check(SQLSetPos(hstmt.get(), static_cast<SQLSETPOSIROW>(k + 1), SQL_POSITION,
                        SQL_LOCK_NO_CHANGE));
        if (reading == Reading::ColumnByColumn) {
            readEachColumn(afterColumn);
            return;
        }
        // As a fetch of bound columns without indicators: the first column
        // that fails fails the row; a value cut is told once every column is read.
        std::optional<Diagnostic> cut;
        std::apply(
            [&](const auto&... c) {
                SQLUSMALLINT number = 0;
                ((readBoundAgain(++number, c, cut), afterColumn(number)), ...);
            },
            RowColumns<Row>::list);
        if (cut) refuse(cutOnFetch(*cut));
    }

    template <class T>
    void readBoundAgain(SQLUSMALLINT number, const Column<Row, T>& column,
                        std::optional<Diagnostic>& cut) {
        T& field = row.*column.field;
        const SQLRETURN rc =
            SQLGetData(hstmt.get(), number, Storage<T>::cType, &field, sizeof field, nullptr);
        check(rc);
        if (rc == SQL_SUCCESS_WITH_INFO && !cut)
            cut = truncationDiagnostic(SQL_HANDLE_STMT, hstmt.get());
    }

    template <class T>
    void readColumn(SQLUSMALLINT number, const Column<Row, T>& column) {
        T& field = row.*column.field;
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(hstmt.get(), number, Storage<T>::cType, &field, sizeof field,
                       column.ifNull.replaced ? &indicator : nullptr);
        check(rc);
        if (rc == SQL_SUCCESS_WITH_INFO) {
            if (const auto cut = truncationDiagnostic(SQL_HANDLE_STMT, hstmt.get()))
                refuse(cutInColumn(number, column.name, field, *cut));
        }
        if (column.ifNull.replaced && indicator == SQL_NULL_DATA) storeIfNull(field, column.ifNull);
    }

    [[noreturn]] void refuse(ValueFault fault) const { refuse(std::move(fault), rowsFetched); }
    [[noreturn]] void refuse(ValueFault fault, std::uint64_t n) const {
        fault.table = name;
        fault.row = n;
        throw ValueError(std::move(fault));
    }

    // A fetch's warning names no column: a text cut is the one that fills its buffer.
    ValueFault cutOnFetch(const Diagnostic& cut) const {
        const bool text = cut.sqlState == "01004";
        std::optional<ValueFault> fault;
        if (text) fault = filledTextField(row, unit);
        if (!fault)
            fault = ValueFault{.kind = text ? ValueFault::Kind::Cut : ValueFault::Kind::Fraction,
                               .unit = unit};
        fault->state = cut.sqlState;
        fault->nativeCode = cut.nativeCode;
        return *fault;
    }

    // SQLGetData hands out the rest of a cut text on further calls: the fault
    // then tells the whole text's length.
    template <std::size_t N>
    ValueFault cutInColumn(SQLUSMALLINT number, const char* column, const Text<N>& field,
                           const Diagnostic& cut) {
        std::string text(field.bytes, sizeof field.bytes - 1);
        char piece[256];
        SQLRETURN rc;
        while ((rc = SQLGetData(hstmt.get(), number, SQL_C_CHAR, piece, sizeof piece, nullptr)) ==
               SQL_SUCCESS_WITH_INFO)
            text.append(piece, sizeof piece - 1);
        if (rc == SQL_SUCCESS) text.append(piece);
        ValueFault fault = textFault(text, Text<N>::characters, column, unit)
                               .value_or(ValueFault{.kind = ValueFault::Kind::CutLonger,
                                                    .column = column,
                                                    .length = sizeof field.bytes - 1,
                                                    .limit = Text<N>::characters,
                                                    .unit = unit});
        fault.state = cut.sqlState;
        fault.nativeCode = cut.nativeCode;
        return fault;
    }
    template <class T>
    ValueFault cutInColumn(SQLUSMALLINT, const char* column, const T&, const Diagnostic& cut) {
        return {.kind = ValueFault::Kind::Fraction,
                .column = column,
                .unit = unit,
                .state = cut.sqlState,
                .nativeCode = cut.nativeCode};
    }

    template <class T>
    static void storeIfNull(T& field, const IfNull<T>& ifNull) {
        field = ifNull.value;
    }
    template <std::size_t N>
    static void storeIfNull(Text<N>& field, const IfNull<Text<N>>&) {
        field.bytes[0] = '\0';
    }

    Reading reading;
    TextUnit unit;
    std::string name;
    std::uint64_t rowsFetched = 0;  // as the log counts them
    // Reading in blocks: the block, its columns' bindings and its rows' states.
    std::unique_ptr<Slot[]> block;
    std::vector<ColumnBinding> blockColumns;
    std::unique_ptr<SQLUSMALLINT[]> states;
    SQLULEN inBlock = 0;  // rows the last fetch read
    SQLULEN next = 0;     // the next of them to hand out
    bool blocksEnded = false;
    bool warnedOfCuts = false;              // the last fetch warned of a value cut
    std::optional<OdbcError> blockFailure;  // of the last fetch, at its row `failedAt`
    SQLULEN failedAt = 0;
};

}  // namespace db
