// Drives the stand-in driver through the real unixODBC driver manager the way
// the program does: as an ODBC 2 application.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Keys = std::map<std::string, std::string>;

// One diagnostic record as the application receives it. The defaulted equality compares all three
// fields, so a test that compares whole vectors pins the number, order, native code and exact text
// of the records at once.
struct Rec {
    std::string state;
    SQLINTEGER native;
    std::string message;
    bool operator==(const Rec&) const = default;
};

// Google Test finds this operator by argument-dependent lookup and uses it to print records in
// failure messages, also inside vectors.
std::ostream& operator<<(std::ostream& os, const Rec& r) {
    return os << "{" << r.state << ", " << r.native << ", \"" << r.message << "\"}";
}

// Every record SQLGetDiagRec hands out, record 1, 2, ... until SQL_NO_DATA.
std::vector<Rec> diags(SQLSMALLINT type, SQLHANDLE h) {
    std::vector<Rec> out;
    // The bound ends the loop after 49 records even if SQL_NO_DATA never comes.
    for (SQLSMALLINT i = 1; i < 50; ++i) {
        // A SQLSTATE is five characters; the sixth byte holds the terminator.
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLCHAR msg[SQL_MAX_MESSAGE_LENGTH] = "";
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRec(type, h, i, state, &native, msg, sizeof msg, &len);
        if (rc == SQL_NO_DATA) break;
        // SQL_SUCCESS_WITH_INFO also counts as success, so a message too long for the buffer is
        // recorded in its cut form instead of failing the test here.
        if (!SQL_SUCCEEDED(rc)) {
            ADD_FAILURE() << "SQLGetDiagRec(" << i << ") returned " << rc;
            break;
        }
        out.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(msg)});
    }
    return out;
}

// The ODBC prototypes take non-const text even for input. The pointer is borrowed from the string,
// so a temporary argument lives only until the end of the full expression that makes the call.
SQLCHAR* sqlText(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// ODBC 2 application handles, one owner each.
struct Session {
    // Both handles start null so that the destructor can skip whatever was not allocated.
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    // Result of SQLConnect. The constructor reports failure only through this field, which leaves
    // the connection handle alive for diags() to read the reasons.
    SQLRETURN rc;
    bool connected = false;

    // The order is fixed: environment, then connection handle, then connect. Allocating with
    // SQLAllocEnv, not SQLAllocHandle, is what makes this an ODBC 2 application, and therefore why
    // the tests expect states such as S0002 and S1T00 instead of 42S02 and HYT00.
    explicit Session(const std::string& dsn) {
        SQLAllocEnv(&env);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        rc = SQLConnect(dbc, sqlText(dsn), static_cast<SQLSMALLINT>(dsn.size()), sqlText(""), 0,
                        sqlText(""), 0);
        connected = SQL_SUCCEEDED(rc);
    }
    SQLRETURN disconnect() {
        // Cleared before the call, whatever it returns, so the destructor does not disconnect a
        // second time.
        connected = false;
        return SQLDisconnect(dbc);
    }
    // Teardown runs in reverse order of creation, since a handle can be freed only once nothing
    // depends on it. Statements must already be gone, which holds when each Stmt is declared after
    // its Session.
    ~Session() {
        if (connected) SQLDisconnect(dbc);
        if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env) SQLFreeEnv(env);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// Owns one statement handle on a connection it only borrows, so it must be destroyed before the
// Session.
struct Stmt {
    SQLHSTMT h = SQL_NULL_HSTMT;
    explicit Stmt(const Session& s) { SQLAllocStmt(s.dbc, &h); }
    ~Stmt() {
        // SQL_DROP releases the handle itself; the other options would only close the cursor or
        // undo bindings.
        if (h) SQLFreeStmt(h, SQL_DROP);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    // Returns the raw code so that tests can expect failures as well as successes. The length is
    // passed explicitly, so the driver manager need not look for a terminator.
    SQLRETURN exec(const std::string& sql) {
        return SQLExecDirect(h, sqlText(sql), static_cast<SQLINTEGER>(sql.size()));
    }
    // The leading :: is needed because this member hides the free function of the same name.
    std::vector<Rec> diags() const { return ::diags(SQL_HANDLE_STMT, h); }
};

// Runs fixture SQL directly through SQLite, bypassing ODBC. A failure is recorded but does not
// stop the caller.
void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << (err ? err : "?");
        // SQLite allocates the error text, so it has to be released with its own deallocator.
        sqlite3_free(err);
    }
}

// The array index becomes the Id column of Reals, which is how the doubles test pairs each fetched
// row with its expected value.
const double kReals[] = {0.5, 1234.56789, 2.0 / 3.0, 1e+50, 12000001};

// The record expected on every statement once the connection is lost. Records read from statements
// carry no [unixODBC] prefix in these tests, while those from a failed connect do.
const Rec kLinkFailure{"08S01", 0, "[DV StandIn]Communication link failure"};

// The directory, database and DSN list are static because Google Test builds a new fixture object
// for each test, while the setup runs once for the suite.
class StandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the generated name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/dv_standin_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        db_ = (dir_ / "source.db").string();
        // Registers both drivers under the names that DSN sections refer to. The driver paths are
        // macros that expand to string literals and join their neighbours at compile time. The
        // temporary stream is closed at the end of the statement, so the file is complete before
        // anything connects.
        std::ofstream(dir_ / "odbcinst.ini") << "[ODBC]\nTrace=No\n\n"
                                             << "[DV StandIn]\nDriver=" DV_STANDIN_DRIVER "\n\n"
                                             << "[SQLite raw]\nDriver=" DV_SQLITE_ODBC_DRIVER "\n";
        // unixODBC keeps the first configuration folder it sees, so these are set once.
        setenv("ODBCSYSINI", dir_.c_str(), 1);
        setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
        // SystemData gets two rows, which the lost-connection test relies on: it fetches twice
        // from that table and expects both fetches to succeed.
        exec(db,
             "CREATE TABLE SystemData(KeyName TEXT, KeyValue TEXT);"
             "INSERT INTO SystemData VALUES ('dbver', '29'), ('owner', 'dv');"
             "CREATE TABLE Reals(Id INTEGER, Value REAL);");
        sqlite3_stmt* ins = nullptr;
        // Binding the values stores the exact doubles; writing them into the SQL as decimal text
        // could change their last bits.
        sqlite3_prepare_v2(db, "INSERT INTO Reals VALUES (?, ?)", -1, &ins, nullptr);
        for (int i = 0; i < static_cast<int>(std::size(kReals)); ++i) {
            sqlite3_bind_int(ins, 1, i);
            sqlite3_bind_double(ins, 2, kReals[i]);
            EXPECT_EQ(sqlite3_step(ins), SQLITE_DONE);
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(ins);
        }
        // Finalizing comes first because sqlite3_close refuses to close a connection that still
        // has prepared statements.
        sqlite3_finalize(ins);
        sqlite3_close(db);
    }

    static void TearDownTestSuite() {
        // With an error code argument remove_all does not throw on file system errors, so a failed
        // cleanup cannot fail the suite.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Adds a DSN section and returns its name.
    static std::string dsn(const Keys& keys, const std::string& driver = "DV StandIn") {
        // Fresh short names: unixODBC caches profile look-ups for a while and
        // refuses DSN names longer than 32 bytes.
        std::string name = "dsn" + std::to_string(sections_.size() + 1);
        // The Driver value must match a section name in odbcinst.ini. Extra keys follow in the
        // map's sorted order, not in the order the test wrote them.
        std::string body = "Driver=" + driver + "\nDatabase=" + db_ + "\n";
        for (const auto& [k, v] : keys) body += k + "=" + v + "\n";
        // Sections are never removed, so the size-based name stays unique for the whole suite.
        sections_[name] = body;
        // The file is rewritten in full each time, which keeps earlier DSNs usable. The stream is
        // local, so its content is flushed before the caller gets the name and connects.
        std::ofstream ini(dir_ / "odbc.ini");
        for (const auto& [n, b] : sections_) ini << "[" << n << "]\n" << b << "\n";
        return name;
    }

    // Attaches the same database file a second time under the schema name dbo, so that
    // [dbo].[SystemData] and [SystemData] reach the same table.
    static std::string attachDbo() { return "ATTACH DATABASE '" + db_ + "' AS dbo"; }

    static inline fs::path dir_;
    static inline std::string db_;
    static inline std::map<std::string, std::string> sections_;
};

// Reads a character item only. It also checks that the reported length leaves out the terminator,
// as ODBC requires.
std::string info(SQLHDBC dbc, SQLUSMALLINT item) {
    char buf[128] = "";
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetInfo(dbc, item, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(std::strlen(buf)));
    return buf;
}

TEST_F(StandIn, ReportsSqlServerAsDbmsNameUnlessOverridden) {
    Session raw(dsn({}, "SQLite raw"));
    ASSERT_EQ(raw.rc, SQL_SUCCESS);
    struct Case {
        Keys keys;
        const char* name;
    } cases[] = {{{}, "Microsoft SQL Server"}, {{{"DBMSName", "Stand-in, v2"}}, "Stand-in, v2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(dsn(c.keys));
        ASSERT_EQ(s.rc, SQL_SUCCESS) << ::testing::PrintToString(diags(SQL_HANDLE_DBC, s.dbc));
        EXPECT_EQ(info(s.dbc, SQL_DBMS_NAME), c.name);
        // Every other item is the SQLite driver's.
        EXPECT_EQ(info(s.dbc, SQL_DBMS_VER), info(raw.dbc, SQL_DBMS_VER));
    }
}

TEST_F(StandIn, InitSqlAttachLetsDboNamesResolve) {
    Session s(dsn({{"InitSQL", attachDbo()}}));
    ASSERT_EQ(s.rc, SQL_SUCCESS) << ::testing::PrintToString(diags(SQL_HANDLE_DBC, s.dbc));
    Stmt st(s);
    // KeyValue is a TEXT column holding '29', so the read below also covers the conversion from
    // text to integer.
    ASSERT_EQ(st.exec("SELECT [KeyValue] FROM [dbo].[SystemData] WHERE [KeyName] = 'dbver';"),
              SQL_SUCCESS)
        << ::testing::PrintToString(st.diags());
    ASSERT_EQ(SQLFetch(st.h), SQL_SUCCESS);
    SQLINTEGER version = 0;
    EXPECT_EQ(SQLGetData(st.h, 1, SQL_C_LONG, &version, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(version, 29);
    // Only one row matches, so the second fetch must report the end of the data, and that must
    // leave no diagnostic record behind.
    EXPECT_EQ(SQLFetch(st.h), SQL_NO_DATA);
    EXPECT_EQ(st.diags(), std::vector<Rec>{});
}

TEST_F(StandIn, FailingInitSqlFailsTheConnectWithItsDiagnostics) {
    // The second set fails only at its third statement, after two good ones, which shows that the
    // numbered InitSQL keys are run too and that any failure among them fails the connect.
    const Keys cases[] = {
        {{"InitSQL", "SELECT * FROM [Nowhere]"}},
        {{"InitSQL", attachDbo()},
         {"InitSQL2", "SELECT 1"},
         {"InitSQL3", "SELECT * FROM [Nowhere]"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Session s(dsn(cases[i]));
        EXPECT_EQ(s.rc, SQL_ERROR);
        // 208 is SQL Server's number for an invalid object name, and S0002 is the ODBC 2 state for
        // a missing table. The vector comparison also rules out extra records.
        EXPECT_EQ(diags(SQL_HANDLE_DBC, s.dbc),
                  (std::vector<Rec>{
                      {"S0002", 208,
                       "[unixODBC][DV StandIn][SQL Server]Invalid object name 'Nowhere'."}}));
    }
}

TEST_F(StandIn, InnerDriverKeyNamesTheSqliteDriver) {
    Session given(dsn({{"InnerDriver", DV_SQLITE_ODBC_DRIVER}}));
    EXPECT_EQ(given.rc, SQL_SUCCESS);
    Session missing(dsn({{"InnerDriver", "/nonexistent/libsqlite3odbc.so"}}));
    EXPECT_EQ(missing.rc, SQL_ERROR);
    auto recs = diags(SQL_HANDLE_DBC, missing.dbc);
    // Fatal on purpose, because the checks below index the first record.
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].state, "IM003");
    // rfind with position 0 tests only whether the message starts with this prefix. The rest is
    // the loader's own explanation, which varies between systems.
    EXPECT_EQ(recs[0].message.rfind(
                  "[unixODBC][DV StandIn]Cannot load /nonexistent/libsqlite3odbc.so: ", 0),
              0u)
        << recs[0].message;
}

TEST_F(StandIn, MissingTableIsInvalidObjectName) {
    struct Case {
        const char* sql;
        const char* message;
    } cases[] = {
        {"SELECT * FROM [Missing]", "[DV StandIn][SQL Server]Invalid object name 'Missing'."},
        // Without the InitSQL attach there is no dbo schema.
        {"SELECT [KeyValue] FROM [dbo].[SystemData]",
         "[DV StandIn][SQL Server]Invalid object name 'dbo.SystemData'."},
    };
    // Both failing statements share one connection, so the second case also shows that the first
    // error did not spoil it.
    Session s(dsn({}));
    ASSERT_EQ(s.rc, SQL_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Stmt st(s);
        EXPECT_EQ(st.exec(c.sql), SQL_ERROR);
        // The name is reported without brackets but with its qualifier: [dbo].[SystemData] becomes
        // 'dbo.SystemData'.
        EXPECT_EQ(st.diags(), (std::vector<Rec>{{"S0002", 208, c.message}}));
    }
}

// The ways a column value can reach the application. The values index kViaNames, so both lists
// must keep the same order.
enum class Via { GetData, GetDataInd, Bound, BoundInd };
const char* const kViaNames[] = {"SQLGetData", "SQLGetData with indicator", "SQLBindCol",
                                 "SQLBindCol with indicator"};

// What the application got, as text: the value, or NULL.
std::string shown(SQLSMALLINT ctype, const unsigned char* buf, SQLLEN ind) {
    // Checked first because the buffer holds no value when the column is NULL.
    if (ind == SQL_NULL_DATA) return "NULL";
    char out[64];
    if (ctype == SQL_C_LONG) {
        SQLINTEGER v;
        // Copying avoids reading the byte buffer through a pointer of another type.
        std::memcpy(&v, buf, sizeof v);
        std::snprintf(out, sizeof out, "%d", static_cast<int>(v));
    } else if (ctype == SQL_C_DOUBLE) {
        double v;
        std::memcpy(&v, buf, sizeof v);
        // Seventeen significant digits are enough to tell any two different doubles apart.
        std::snprintf(out, sizeof out, "%.17g", v);
    } else {
        // Relies on the text being terminated, which ODBC guarantees for character data even when
        // it is cut.
        return reinterpret_cast<const char*>(buf);
    }
    return out;
}

TEST_F(StandIn, ReadsFailWhereSqlServerFails) {
    const Rec needInd{"22002", 0, "[DV StandIn]Indicator variable required but not supplied"};
    const Rec badChar{"22005", 0, "[DV StandIn]Invalid character value for cast specification"};
    // The cases probe the edge of a 32-bit integer: 2147483648 is one above the maximum and fails,
    // while -2147483648 is exactly the minimum and is read normally.
    const Rec range{"22003", 0, "[DV StandIn]Numeric value out of range"};
    // A lost fraction is only a warning and the value is cut toward zero: '1.5' gives 1 and -1.5
    // gives -1.
    const Rec fraction{"01S07", 0, "[DV StandIn]Fractional truncation"};
    const Rec cut{"01004", -1, "[SQLite]data right truncated"};
    struct Case {
        const char* sql;
        SQLSMALLINT ctype;
        Via via;
        SQLRETURN rc;
        std::vector<Rec> diag;
        std::string value;  // checked when rc succeeded
    } cases[] = {
        {"SELECT NULL", SQL_C_LONG, Via::GetData, SQL_ERROR, {needInd}, ""},
        {"SELECT NULL", SQL_C_DOUBLE, Via::GetData, SQL_ERROR, {needInd}, ""},
        {"SELECT NULL", SQL_C_CHAR, Via::Bound, SQL_ERROR, {needInd}, ""},
        {"SELECT NULL", SQL_C_LONG, Via::GetDataInd, SQL_SUCCESS, {}, "NULL"},
        {"SELECT NULL", SQL_C_CHAR, Via::BoundInd, SQL_SUCCESS, {}, "NULL"},
        {"SELECT '29'", SQL_C_LONG, Via::GetData, SQL_SUCCESS, {}, "29"},
        {"SELECT '29'", SQL_C_LONG, Via::Bound, SQL_SUCCESS, {}, "29"},
        {"SELECT 'abc'", SQL_C_LONG, Via::GetDataInd, SQL_ERROR, {badChar}, ""},
        {"SELECT '10x'", SQL_C_LONG, Via::Bound, SQL_ERROR, {badChar}, ""},
        {"SELECT 'abc'", SQL_C_DOUBLE, Via::GetData, SQL_ERROR, {badChar}, ""},
        {"SELECT '1.5'", SQL_C_LONG, Via::GetData, SQL_SUCCESS_WITH_INFO, {fraction}, "1"},
        {"SELECT -1.5", SQL_C_LONG, Via::Bound, SQL_SUCCESS_WITH_INFO, {fraction}, "-1"},
        {"SELECT 5000000000", SQL_C_LONG, Via::GetData, SQL_ERROR, {range}, ""},
        {"SELECT 2147483648", SQL_C_LONG, Via::Bound, SQL_ERROR, {range}, ""},
        {"SELECT -2147483648", SQL_C_LONG, Via::GetData, SQL_SUCCESS, {}, "-2147483648"},
        {"SELECT '2.5'", SQL_C_DOUBLE, Via::Bound, SQL_SUCCESS, {}, "2.5"},
        {"SELECT 'abcdefghij'", SQL_C_CHAR, Via::GetData, SQL_SUCCESS_WITH_INFO, {cut}, "abcd"},
        {"SELECT 'abcdefghij'", SQL_C_CHAR, Via::Bound, SQL_SUCCESS_WITH_INFO, {cut}, "abcd"},
    };
    Session s(dsn({}));
    ASSERT_EQ(s.rc, SQL_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " as C type " + std::to_string(c.ctype) + " by " +
                     kViaNames[static_cast<int>(c.via)]);
        Stmt st(s);
        ASSERT_EQ(st.exec(c.sql), SQL_SUCCESS);
        // Eight aligned bytes hold either numeric type or the five-byte text buffer.
        alignas(double) unsigned char buf[8] = {};
        // Five bytes leave room for four characters and the terminator, so 'abcdefghij' arrives as
        // "abcd". For fixed-size C types ODBC ignores the length, hence 0.
        SQLLEN cap = c.ctype == SQL_C_CHAR ? 5 : 0;
        SQLLEN ind = 0;
        // A null pointer stands for an application that gave no indicator, and that is what turns
        // a NULL column into error 22002.
        SQLLEN* indp = c.via == Via::GetDataInd || c.via == Via::BoundInd ? &ind : nullptr;
        SQLRETURN rc;
        if (c.via == Via::Bound || c.via == Via::BoundInd) {
            // With a bound column the conversion happens inside SQLFetch, so its return code is
            // the one under test. In the other branch the fetch has to succeed first and
            // SQLGetData converts.
            ASSERT_EQ(SQLBindCol(st.h, 1, c.ctype, buf, cap, indp), SQL_SUCCESS);
            rc = SQLFetch(st.h);
        } else {
            ASSERT_EQ(SQLFetch(st.h), SQL_SUCCESS);
            rc = SQLGetData(st.h, 1, c.ctype, buf, cap, indp);
        }
        EXPECT_EQ(rc, c.rc);
        // Read before any other call on the statement, because the next call clears its
        // diagnostics.
        EXPECT_EQ(st.diags(), c.diag);
        if (SQL_SUCCEEDED(rc)) {
            EXPECT_EQ(shown(c.ctype, buf, ind), c.value);
        }
    }
}

TEST_F(StandIn, BoundFetchReportsEveryColumnsWarningInOrder) {
    Session s(dsn({}));
    ASSERT_EQ(s.rc, SQL_SUCCESS);
    Stmt st(s);
    ASSERT_EQ(st.exec("SELECT 7.25, 'abcdefghij'"), SQL_SUCCESS);
    SQLINTEGER whole = 0;
    char text[5] = "";
    // Each of the two columns produces a warning: 7.25 loses its fraction and the ten-character
    // text is cut to four. One fetch must report both, in column order, and still fill both
    // buffers.
    SQLBindCol(st.h, 1, SQL_C_LONG, &whole, 0, nullptr);
    SQLBindCol(st.h, 2, SQL_C_CHAR, text, sizeof text, nullptr);
    EXPECT_EQ(SQLFetch(st.h), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(st.diags(), (std::vector<Rec>{{"01S07", 0, "[DV StandIn]Fractional truncation"},
                                            {"01004", -1, "[SQLite]data right truncated"}}));
    EXPECT_EQ(whole, 7);
    EXPECT_STREQ(text, "abcd");
}

TEST_F(StandIn, GetDataRefusesBoundAndEarlierColumns) {
    Session s(dsn({}));
    ASSERT_EQ(s.rc, SQL_SUCCESS);
    Stmt st(s);
    ASSERT_EQ(st.exec("SELECT 1, 2, 3"), SQL_SUCCESS);
    SQLINTEGER first = 0;
    SQLBindCol(st.h, 1, SQL_C_LONG, &first, 0, nullptr);
    ASSERT_EQ(SQLFetch(st.h), SQL_SUCCESS);
    EXPECT_EQ(first, 1);
    const Rec refused{"S1002", 0, "[DV StandIn]Invalid Descriptor Index"};
    // The order of the steps matters. Column 1 is refused because it is bound, column 3 can be
    // read, and column 2 is then refused because a later column has already been read.
    struct Step {
        SQLUSMALLINT col;
        SQLRETURN rc;
    } steps[] = {{1, SQL_ERROR}, {3, SQL_SUCCESS}, {2, SQL_ERROR}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.col);
        SQLINTEGER v = 0;
        EXPECT_EQ(SQLGetData(st.h, step.col, SQL_C_LONG, &v, 0, nullptr), step.rc);
        EXPECT_EQ(st.diags(),
                  step.rc == SQL_ERROR ? std::vector<Rec>{refused} : std::vector<Rec>{});
        if (step.rc == SQL_SUCCESS) {
            // Each selected value equals its column number, so this confirms that the right column
            // was returned.
            EXPECT_EQ(v, step.col);
        }
    }
}

TEST_F(StandIn, InjectedConnectErrorsArriveInOrder) {
    // Each entry has the form state|native|text, and seen is what the application reads back. The
    // state HYT00 reaches an ODBC 2 application as S1T00.
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::vector<Rec> seen;
    } cases[] = {
        {"one record",
         {"08001|18456|[SQL Server]Login failed for user 'dv'."},
         {{"08001", 18456, "[unixODBC][SQL Server]Login failed for user 'dv'."}}},
        {"two records",
         {"08001|53|Named Pipes Provider: Could not open a connection",
          "08001|2|Login timeout expired"},
         {{"08001", 53, "[unixODBC]Named Pipes Provider: Could not open a connection"},
          {"08001", 2, "[unixODBC]Login timeout expired"}}},
        {"negative native",
         {"HYT00|-2|Timeout expired"},
         {{"S1T00", -2, "[unixODBC]Timeout expired"}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // The keys are numbered from 1, so ConnectError1 has to arrive as the first record.
        Keys keys;
        for (size_t k = 0; k < cases[i].entries.size(); ++k)
            keys["ConnectError" + std::to_string(k + 1)] = cases[i].entries[k];
        Session s(dsn(keys));
        EXPECT_EQ(s.rc, SQL_ERROR);
        EXPECT_EQ(diags(SQL_HANDLE_DBC, s.dbc), cases[i].seen);
    }
}

TEST_F(StandIn, LongConnectMessageIsCutByTheDriverManager) {
    std::string text;
    while (text.size() < 600) text += "Login failed; retry (code 42), see 'dv.log'. ";
    // Exactly 600 characters, safely above the 512 that are kept.
    text.resize(600);
    Session s(dsn({{"ConnectError1", "08S01|10054|" + text}}));
    EXPECT_EQ(s.rc, SQL_ERROR);
    // The driver manager keeps 512 bytes of the driver's text behind its own prefix.
    const std::string kept = "[unixODBC]" + text.substr(0, 512);
    // The kept message is 10 + 512 = 522 characters. A 512-byte buffer takes 511 of them plus the
    // terminator and returns SQL_SUCCESS_WITH_INFO; 2048 bytes take it whole. Both reads ask for
    // record 1, as reading a record does not use it up.
    struct Read {
        SQLSMALLINT cap;
        SQLRETURN rc;
        std::string message;
    } reads[] = {
        {SQL_MAX_MESSAGE_LENGTH, SQL_SUCCESS_WITH_INFO, kept.substr(0, SQL_MAX_MESSAGE_LENGTH - 1)},
        {2048, SQL_SUCCESS, kept}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.cap);
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        std::vector<SQLCHAR> msg(r.cap);
        SQLSMALLINT len = 0;
        EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, s.dbc, 1, state, &native, msg.data(), r.cap, &len),
                  r.rc);
        // Parentheses are used because the preprocessor would split a braced initializer at its
        // commas into extra macro arguments.
        EXPECT_EQ(Rec(reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(msg.data())),
                  Rec("08S01", 10054, r.message));
        // The length is that of the full message, even when the buffer received only part of it.
        EXPECT_EQ(len, static_cast<SQLSMALLINT>(kept.size()));
    }
}

TEST_F(StandIn, FailFetchAtLosesTheConnection) {
    // In the second case only statement 1 names Reals, so its fetches count as 1 and 2 while those
    // of statement 0 are skipped; the fourth fetch overall is the one that fails. Both tables have
    // enough rows that no fetch ends in SQL_NO_DATA.
    struct Case {
        Keys keys;
        std::vector<std::pair<int, SQLRETURN>>
            fetches;  // statement 0 or 1, and what SQLFetch returns
    } cases[] = {
        // Counted over all statements: the third fetch fails.
        {{{"FailFetchAt", "3"}}, {{0, SQL_SUCCESS}, {0, SQL_SUCCESS}, {1, SQL_ERROR}}},
        // Only fetches of statements naming Reals count.
        {{{"FailFetchAt", "2"}, {"FailFetchMatch", "Reals"}},
         {{0, SQL_SUCCESS}, {1, SQL_SUCCESS}, {0, SQL_SUCCESS}, {1, SQL_ERROR}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Session s(dsn(cases[i].keys));
        ASSERT_EQ(s.rc, SQL_SUCCESS);
        {
            // The enclosing block frees every statement before the explicit disconnect below.
            Stmt st[] = {Stmt(s), Stmt(s)};
            ASSERT_EQ(st[0].exec("SELECT [KeyName] FROM [SystemData]"), SQL_SUCCESS);
            ASSERT_EQ(st[1].exec("SELECT [Id] FROM [Reals]"), SQL_SUCCESS);
            for (auto [which, rc] : cases[i].fetches) {
                EXPECT_EQ(SQLFetch(st[which].h), rc);
                EXPECT_EQ(st[which].diags(),
                          rc == SQL_ERROR ? std::vector<Rec>{kLinkFailure} : std::vector<Rec>{});
            }
            // From now on the connection is gone, for every statement on it.
            SQLINTEGER v = 0;
            SQLLEN ind = 0;
            // Statement 0 still has a row from its last successful fetch, yet reading from it must
            // fail too.
            EXPECT_EQ(SQLGetData(st[0].h, 1, SQL_C_LONG, &v, 0, &ind), SQL_ERROR);
            EXPECT_EQ(st[0].diags(), std::vector<Rec>{kLinkFailure});
            EXPECT_EQ(SQLFetch(st[1].h), SQL_ERROR);
            EXPECT_EQ(st[1].diags(), std::vector<Rec>{kLinkFailure});
            // A statement created after the loss must fail as well, so the lost state belongs to
            // the connection and not to the statements that existed then.
            Stmt fresh(s);
            EXPECT_EQ(fresh.exec("SELECT 1"), SQL_ERROR);
            EXPECT_EQ(fresh.diags(), std::vector<Rec>{kLinkFailure});
        }
        // Cleaning up still works, as the program must be able to.
        EXPECT_EQ(s.disconnect(), SQL_SUCCESS);
    }
}

// Rows in blocks, bound by row or by column: each row read as a fetch of
// one row reads it, a value its row cannot take failing that row alone.
TEST_F(StandIn, BlockFetchReadsEachRowAsARowFetchDoes) {
    const std::string rows =
        "SELECT 1, 'a', 1 UNION ALL SELECT 2, NULL, 2 UNION ALL SELECT 3, 'abcdefghij', 3 "
        "UNION ALL SELECT 4, 'd', 'x' UNION ALL SELECT 5, 'e', 5.5 UNION ALL SELECT 6, 'f', 6";
    struct Slot {
        SQLINTEGER id, amount;
        char name[5];
        SQLLEN ids, names, amounts;
    };
    for (const bool byRow : {true, false}) {
        SCOPED_TRACE(byRow ? "by row" : "by column");
        Session s(dsn({}));
        ASSERT_EQ(s.rc, SQL_SUCCESS);
        Stmt st(s);
        ASSERT_EQ(st.exec(rows), SQL_SUCCESS);
        Slot slots[5] = {};
        SQLINTEGER ids[5] = {}, amounts[5] = {};
        char names[5][5] = {};
        SQLLEN idInd[5] = {}, nameInd[5] = {}, amountInd[5] = {};
        SQLULEN fetched = 99;
        SQLUSMALLINT states[5] = {};
        const auto set = [&](SQLINTEGER attribute, SQLULEN value) {
            return SQLSetStmtAttr(st.h, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
        };
        ASSERT_EQ(set(SQL_ATTR_ROW_ARRAY_SIZE, 5), SQL_SUCCESS);
        ASSERT_EQ(set(SQL_ATTR_ROW_BIND_TYPE, byRow ? sizeof(Slot) : SQL_BIND_BY_COLUMN),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st.h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st.h, SQL_ATTR_ROW_STATUS_PTR, states, 0), SQL_SUCCESS);
        if (byRow) {
            SQLBindCol(st.h, 1, SQL_C_LONG, &slots[0].id, 0, &slots[0].ids);
            SQLBindCol(st.h, 2, SQL_C_CHAR, slots[0].name, 5, &slots[0].names);
            SQLBindCol(st.h, 3, SQL_C_LONG, &slots[0].amount, 0, &slots[0].amounts);
        } else {
            SQLBindCol(st.h, 1, SQL_C_LONG, ids, 0, idInd);
            SQLBindCol(st.h, 2, SQL_C_CHAR, names, 5, nameInd);
            SQLBindCol(st.h, 3, SQL_C_LONG, amounts, 0, amountInd);
        }
        EXPECT_EQ(SQLFetch(st.h), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(fetched, 5u);
        EXPECT_EQ(
            std::vector<SQLUSMALLINT>(states, states + 5),
            (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO,
                                       SQL_ROW_ERROR, SQL_ROW_SUCCESS_WITH_INFO}));
        // In the driver manager's order: errors first.
        EXPECT_EQ(st.diags(),
                  (std::vector<Rec>{
                      {"22005", 0, "[DV StandIn]Invalid character value for cast specification"},
                      {"01S07", 0, "[DV StandIn]Fractional truncation"},
                      {"01S01", 0, "[DV StandIn]Error in row"},
                      {"01004", 0, "[DV StandIn]String data, right truncated"}}));
        for (int k : {0, 1, 2, 4}) {
            SCOPED_TRACE(k + 1);
            const SQLINTEGER id = byRow ? slots[k].id : ids[k];
            const SQLINTEGER amount = byRow ? slots[k].amount : amounts[k];
            const SQLLEN nameLength = byRow ? slots[k].names : nameInd[k];
            const std::string name = byRow ? slots[k].name : names[k];
            EXPECT_EQ(id, k + 1);
            EXPECT_EQ(amount, k + 1);
            EXPECT_EQ(nameLength, k == 1 ? SQL_NULL_DATA : k == 2 ? 10 : 1);
            if (k != 1) {
                EXPECT_EQ(name, k == 2 ? "abcd" : std::string(1, static_cast<char>('a' + k)));
            }
        }
        // A row of the block, read again unbound, a text piece by piece.
        ASSERT_EQ(SQLFreeStmt(st.h, SQL_UNBIND), SQL_SUCCESS);
        ASSERT_EQ(SQLSetPos(st.h, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
        char piece[5];
        std::string whole;
        SQLRETURN rc;
        while ((rc = SQLGetData(st.h, 2, SQL_C_CHAR, piece, sizeof piece, nullptr)) !=
               SQL_NO_DATA) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << rc;
            whole += piece;
        }
        EXPECT_EQ(whole, "abcdefghij");
        ASSERT_EQ(SQLSetPos(st.h, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
        SQLINTEGER amount = 0;
        EXPECT_EQ(SQLGetData(st.h, 3, SQL_C_LONG, &amount, 0, nullptr), SQL_ERROR);
        EXPECT_EQ(st.diags(),
                  (std::vector<Rec>{
                      {"22005", 0, "[DV StandIn]Invalid character value for cast specification"}}));
        EXPECT_EQ(SQLSetPos(st.h, 6, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        // The last, shorter block, then the end.
        SQLINTEGER id = 0;
        SQLBindCol(st.h, 1, SQL_C_LONG, byRow ? &slots[0].id : ids, 0,
                   byRow ? &slots[0].ids : idInd);
        EXPECT_EQ(SQLFetch(st.h), SQL_SUCCESS);
        EXPECT_EQ(fetched, 1u);
        id = byRow ? slots[0].id : ids[0];
        EXPECT_EQ(id, 6);
        EXPECT_EQ(std::vector<SQLUSMALLINT>(states, states + 2),
                  (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_NOROW}));
        EXPECT_EQ(SQLFetch(st.h), SQL_NO_DATA);
        EXPECT_EQ(fetched, 0u);
    }
}

// A link lost in the middle of a block fails the fetch; the rows before it
// were read, and the row states say where it failed.
TEST_F(StandIn, LinkLostMidBlockFailsTheFetchAtItsRow) {
    Session s(dsn({{"FailFetchAt", "3"}}));
    ASSERT_EQ(s.rc, SQL_SUCCESS);
    Stmt st(s);
    ASSERT_EQ(st.exec("SELECT [Id] FROM [Reals] ORDER BY [Id]"), SQL_SUCCESS);
    SQLINTEGER ids[4] = {};
    SQLLEN ind[4] = {};
    SQLULEN fetched = 99;
    SQLUSMALLINT states[4] = {};
    SQLSetStmtAttr(st.h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(4), 0);
    SQLSetStmtAttr(st.h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLSetStmtAttr(st.h, SQL_ATTR_ROW_STATUS_PTR, states, 0);
    SQLBindCol(st.h, 1, SQL_C_LONG, ids, 0, ind);
    EXPECT_EQ(SQLFetch(st.h), SQL_ERROR);
    EXPECT_EQ(st.diags(), std::vector<Rec>{kLinkFailure});
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(states, states + 4),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_ERROR,
                                         SQL_ROW_NOROW}));
    EXPECT_EQ(std::vector<SQLINTEGER>(ids, ids + 2), (std::vector<SQLINTEGER>{0, 1}));
}

// The SQLite driver passes doubles through text: 2/3 keeps 15 digits and 1e+50
// comes back one unit off. The stand-in must add no change of its own.
TEST_F(StandIn, DoublesArriveBitForBitAsTheSqliteDriverGivesThem) {
    const double arrives[] = {0.5, 1234.56789, 0.666666666666667, 1.0000000000000001e+50, 12000001};
    // Both arrays are indexed by the same row number below, so a value added to one must be added
    // to the other.
    static_assert(std::size(arrives) == std::size(kReals));
    const std::string sql = "SELECT [Value] FROM [Reals] ORDER BY [Id]";
    for (const char* step : {"0", "1"}) {
        SCOPED_TRACE(std::string("StepAPI=") + step);
        Session s(dsn({{"StepAPI", step}})), raw(dsn({{"StepAPI", step}}, "SQLite raw"));
        ASSERT_EQ(s.rc, SQL_SUCCESS);
        ASSERT_EQ(raw.rc, SQL_SUCCESS);
        Stmt bound(s), read(s), direct(raw);
        // The three statements advance together, one row per pass, so that the bound, fetched and
        // direct values always belong to the same row.
        for (Stmt* st : {&bound, &read, &direct}) ASSERT_EQ(st->exec(sql), SQL_SUCCESS);
        double viaBind = 0;
        // Bound once before the loop; each later fetch overwrites viaBind.
        SQLBindCol(bound.h, 1, SQL_C_DOUBLE, &viaBind, 0, nullptr);
        for (size_t i = 0; i < std::size(kReals); ++i) {
            SCOPED_TRACE(kReals[i]);
            double viaGet = 0, viaRaw = 0;
            for (Stmt* st : {&bound, &read, &direct}) ASSERT_EQ(SQLFetch(st->h), SQL_SUCCESS);
            EXPECT_EQ(SQLGetData(read.h, 1, SQL_C_DOUBLE, &viaGet, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(SQLGetData(direct.h, 1, SQL_C_DOUBLE, &viaRaw, 0, nullptr), SQL_SUCCESS);
            // Comparing the bytes is stricter than ==, which for instance treats 0.0 and -0.0 as
            // equal.
            for (double got : {viaBind, viaGet, viaRaw})
                EXPECT_EQ(std::memcmp(&got, &arrives[i], sizeof got), 0) << got;
        }
    }
}

// The driver manager trusts SQLGetFunctions: a declared SQLGetDiagRec would be
// called, and an exported but undeclared function would be hidden.
TEST(StandInDriver, DeclaresExactlyWhatItExports) {
    void* dl = dlopen(DV_STANDIN_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dl, nullptr) << dlerror();
    auto getFunctions = reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT*)>(
        dlsym(dl, "SQLGetFunctions"));
    ASSERT_NE(getFunctions, nullptr);
    SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    ASSERT_EQ(getFunctions(SQL_NULL_HDBC, SQL_API_ODBC3_ALL_FUNCTIONS, bits), SQL_SUCCESS);
    const std::pair<const char*, SQLUSMALLINT> functions[] = {
        {"SQLAllocConnect", SQL_API_SQLALLOCCONNECT},
        {"SQLAllocEnv", SQL_API_SQLALLOCENV},
        {"SQLAllocHandle", SQL_API_SQLALLOCHANDLE},
        {"SQLAllocStmt", SQL_API_SQLALLOCSTMT},
        {"SQLBindCol", SQL_API_SQLBINDCOL},
        {"SQLBindParameter", SQL_API_SQLBINDPARAMETER},
        {"SQLCancel", SQL_API_SQLCANCEL},
        {"SQLCloseCursor", SQL_API_SQLCLOSECURSOR},
        {"SQLColAttribute", SQL_API_SQLCOLATTRIBUTE},
        {"SQLColumns", SQL_API_SQLCOLUMNS},
        {"SQLConnect", SQL_API_SQLCONNECT},
        {"SQLDescribeCol", SQL_API_SQLDESCRIBECOL},
        {"SQLDisconnect", SQL_API_SQLDISCONNECT},
        {"SQLDriverConnect", SQL_API_SQLDRIVERCONNECT},
        {"SQLEndTran", SQL_API_SQLENDTRAN},
        {"SQLError", SQL_API_SQLERROR},
        {"SQLExecDirect", SQL_API_SQLEXECDIRECT},
        {"SQLExecute", SQL_API_SQLEXECUTE},
        {"SQLExtendedFetch", SQL_API_SQLEXTENDEDFETCH},
        {"SQLFetch", SQL_API_SQLFETCH},
        {"SQLFetchScroll", SQL_API_SQLFETCHSCROLL},
        {"SQLFreeConnect", SQL_API_SQLFREECONNECT},
        {"SQLFreeEnv", SQL_API_SQLFREEENV},
        {"SQLFreeHandle", SQL_API_SQLFREEHANDLE},
        {"SQLFreeStmt", SQL_API_SQLFREESTMT},
        {"SQLGetConnectAttr", SQL_API_SQLGETCONNECTATTR},
        {"SQLGetConnectOption", SQL_API_SQLGETCONNECTOPTION},
        {"SQLGetData", SQL_API_SQLGETDATA},
        {"SQLGetDiagField", SQL_API_SQLGETDIAGFIELD},
        {"SQLGetDiagRec", SQL_API_SQLGETDIAGREC},
        {"SQLGetEnvAttr", SQL_API_SQLGETENVATTR},
        {"SQLGetFunctions", SQL_API_SQLGETFUNCTIONS},
        {"SQLGetInfo", SQL_API_SQLGETINFO},
        {"SQLGetStmtAttr", SQL_API_SQLGETSTMTATTR},
        {"SQLGetStmtOption", SQL_API_SQLGETSTMTOPTION},
        {"SQLGetTypeInfo", SQL_API_SQLGETTYPEINFO},
        {"SQLMoreResults", SQL_API_SQLMORERESULTS},
        {"SQLNumParams", SQL_API_SQLNUMPARAMS},
        {"SQLNumResultCols", SQL_API_SQLNUMRESULTCOLS},
        {"SQLParamData", SQL_API_SQLPARAMDATA},
        {"SQLPrepare", SQL_API_SQLPREPARE},
        {"SQLPutData", SQL_API_SQLPUTDATA},
        {"SQLRowCount", SQL_API_SQLROWCOUNT},
        {"SQLSetConnectAttr", SQL_API_SQLSETCONNECTATTR},
        {"SQLSetConnectOption", SQL_API_SQLSETCONNECTOPTION},
        {"SQLSetEnvAttr", SQL_API_SQLSETENVATTR},
        {"SQLSetPos", SQL_API_SQLSETPOS},
        {"SQLSetStmtAttr", SQL_API_SQLSETSTMTATTR},
        {"SQLSetStmtOption", SQL_API_SQLSETSTMTOPTION},
        {"SQLTables", SQL_API_SQLTABLES},
        {"SQLTransact", SQL_API_SQLTRANSACT},
    };
    for (const auto& [name, id] : functions)
        EXPECT_EQ(dlsym(dl, name) != nullptr, SQL_FUNC_EXISTS(bits, id) == SQL_TRUE) << name;
    EXPECT_EQ(dlsym(dl, "SQLGetDiagRec"), nullptr);
    dlclose(dl);
}

}  // namespace
