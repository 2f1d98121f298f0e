// A pass-through ODBC driver: forwards to the SQLite ODBC driver and makes it
// fail the way a SQL Server driver does, so tests see the real failure modes.
#include <dlfcn.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifndef DV_SQLITE_ODBC_DRIVER
#error "DV_SQLITE_ODBC_DRIVER must name the SQLite ODBC driver"
#endif

namespace {

// What we export and declare in SQLGetFunctions: the driver manager reads our
// diagnostics through SQLError only as long as no SQLGetDiag* is declared.
constexpr SQLUSMALLINT kExported[] = {
    SQL_API_SQLALLOCHANDLE,    SQL_API_SQLFREEHANDLE,   SQL_API_SQLCONNECT,
    SQL_API_SQLDISCONNECT,     SQL_API_SQLGETINFO,      SQL_API_SQLEXECDIRECT,
    SQL_API_SQLPREPARE,        SQL_API_SQLEXECUTE,      SQL_API_SQLBINDCOL,
    SQL_API_SQLBINDPARAMETER,  SQL_API_SQLFETCH,        SQL_API_SQLGETDATA,
    SQL_API_SQLERROR,          SQL_API_SQLGETFUNCTIONS, SQL_API_SQLFREESTMT,
    SQL_API_SQLNUMRESULTCOLS,  SQL_API_SQLCLOSECURSOR,  SQL_API_SQLMORERESULTS,
    SQL_API_SQLROWCOUNT,       SQL_API_SQLDESCRIBECOL,  SQL_API_SQLENDTRAN,
    SQL_API_SQLSETENVATTR,     SQL_API_SQLGETENVATTR,   SQL_API_SQLSETCONNECTATTR,
    SQL_API_SQLGETCONNECTATTR, SQL_API_SQLSETSTMTATTR,  SQL_API_SQLGETSTMTATTR,
    SQL_API_SQLSETPOS,
};

#define DV_INNER_API(X)                                                                        \
    X(SQLAllocHandle)                                                                          \
    X(SQLFreeHandle)                                                                           \
    X(SQLSetEnvAttr)                                                                           \
    X(SQLConnect)                                                                              \
    X(SQLDisconnect)                                                                           \
    X(SQLGetInfo) X(SQLSetConnectAttr) X(SQLGetConnectAttr) X(SQLExecDirect) X(SQLPrepare)     \
        X(SQLExecute) X(SQLBindParameter) X(SQLFetch) X(SQLGetData) X(SQLError) X(SQLFreeStmt) \
            X(SQLNumResultCols) X(SQLCloseCursor) X(SQLMoreResults) X(SQLRowCount)             \
                X(SQLDescribeCol) X(SQLSetStmtAttr) X(SQLGetStmtAttr) X(SQLEndTran)

// The inner driver's entry points, taken with dlsym so they never collide with ours.
struct InnerLib {
    void* dl = nullptr;
    // Stays empty when the library loaded and each listed symbol was found. connect() tests it
    // before calling through any of the pointers.
    std::string error;
// The leading :: takes the type from the ODBC header's function rather than from the member of the
// same name being declared.
#define X(name) decltype(&::name) name = nullptr;
    DV_INNER_API(X)
#undef X

    explicit InnerLib(const std::string& path) {
        // RTLD_LOCAL keeps the inner driver's SQL* symbols out of the global scope, where they
        // would clash with the ones exported here. RTLD_NOW makes an unresolved dependency fail at
        // this point instead of in a later call, and RTLD_NODELETE leaves the code mapped after
        // dlclose.
        dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!dl) {
            const char* e = dlerror();
            error = "Cannot load " + path + ": " + (e ? e : "?");
            return;
        }
// The first missing symbol is the one reported. Later lookups still run but do not overwrite the
// text.
#define X(name)                                                   \
    name = reinterpret_cast<decltype(&::name)>(dlsym(dl, #name)); \
    if (!name && error.empty()) error = path + " lacks " #name;
        DV_INNER_API(X)
#undef X
    }
    ~InnerLib() {
        if (dl) dlclose(dl);
    }
    // A copy would close the same library handle a second time.
    InnerLib(const InnerLib&) = delete;
    InnerLib& operator=(const InnerLib&) = delete;
};

// Sole owner of one inner ODBC handle.
class InnerHandle {
public:
    // A failed allocation does not throw: it leaves a null handle, so whoever constructs one must
    // test get(). The library is held by reference and has to outlive this object, because the
    // destructor calls into it.
    InnerHandle(const InnerLib& lib, SQLSMALLINT type, SQLHANDLE parent) : lib_(lib), type_(type) {
        if (!SQL_SUCCEEDED(lib.SQLAllocHandle(type, parent, &h_))) h_ = SQL_NULL_HANDLE;
    }
    ~InnerHandle() {
        if (h_ != SQL_NULL_HANDLE) lib_.SQLFreeHandle(type_, h_);
    }
    InnerHandle(const InnerHandle&) = delete;
    InnerHandle& operator=(const InnerHandle&) = delete;
    SQLHANDLE get() const { return h_; }
    SQLSMALLINT type() const { return type_; }

private:
    const InnerLib& lib_;
    SQLSMALLINT type_;
    SQLHANDLE h_ = SQL_NULL_HANDLE;
};

// One ODBC diagnostic record: a five-character SQLSTATE, the server's own error number and the
// text. Records made through Handle::fail carry the number 0.
struct Diag {
    std::string state;
    SQLINTEGER native;
    std::string message;
};

// Base of the environment, connection and statement objects. Records are appended at the back and
// SQLError takes them from the front, so the application reads them in the order they arose. Entry
// points clear the queue before new work, so what is left in it belongs to the latest call.
struct Handle {
    std::deque<Diag> diags;

    // Returns SQL_ERROR so that a caller can queue the record and leave in a single return
    // statement.
    SQLRETURN fail(const char* state, std::string_view text) {
        diags.push_back({state, 0, "[DV StandIn]" + std::string(text)});
        return SQL_ERROR;
    }
};

// An application buffer registered by SQLBindCol. The addresses are written again on later
// fetches, so they must stay valid until the column is unbound or the statement is freed. The
// indicator may be null as long as no NULL arrives.
struct Binding {
    SQLSMALLINT ctype;
    SQLPOINTER ptr;
    SQLLEN len;
    SQLLEN* ind;
};

struct Conn;
struct Env;

// A column's value as the inner driver gives it in text; the text's room is
// kept from row to row.
struct Cell {
    bool null = false;
    std::string text;
};

struct Stmt : Handle {
    Stmt(Conn& c, const InnerLib& lib, SQLHDBC innerDbc)
        : conn(c), inner(lib, SQL_HANDLE_STMT, innerDbc) {}
    Conn& conn;
    InnerHandle inner;
    std::map<SQLUSMALLINT, Binding> bound;
    std::string sql;
    SQLUSMALLINT lastRead = 0;
    Handle scratch;  // the inner driver's words on a text read only to be judged
    // Rows per SQLFetch and where they go: the inner driver is asked for one
    // row at a time, and the stand-in fills the arrays itself.
    SQLULEN arraySize = 1;
    SQLULEN bindType = SQL_BIND_BY_COLUMN;
    SQLULEN* rowsFetched = nullptr;
    SQLUSMALLINT* rowStatus = nullptr;
    // The rows of the last fetch of several, each column as the inner driver
    // gives it in text, for SQLGetData after SQLSetPos.
    std::vector<std::vector<Cell>> block;
    SQLULEN blockRows = 0;
    SQLULEN position = 0;                           // the block's row SQLGetData reads; 0 for none
    std::map<SQLUSMALLINT, std::size_t> handedOut;  // of a text read piece by piece
};

struct Conn : Handle {
    explicit Conn(Env& e) : env(e) {}
    // Destroying the members alone would free the inner handles without disconnecting first.
    ~Conn() { close(); }

    // The order matters: statements are freed while their connection lives, the connection is
    // closed before its handle is freed, then come the environment and last the library whose
    // functions did all this. It also works on a half-built connection and when called twice.
    // Queued diagnostics and preset attributes are kept, so connect() can close and still report
    // why.
    void close() {
        stmts.clear();
        if (connected) lib->SQLDisconnect(dbc->get());
        connected = false;
        dbc.reset();
        innerEnv.reset();
        lib.reset();
    }

    Env& env;
    std::unique_ptr<InnerLib> lib;
    std::unique_ptr<InnerHandle> innerEnv, dbc;
    bool connected = false;
    std::vector<std::unique_ptr<Stmt>> stmts;
    std::map<SQLINTEGER, SQLULEN> presetAttrs;  // set before connecting, replayed on connect
    std::string dbmsName;
    // Counts from 1, and zero or less turns the failure off. With 3, two matching fetches go
    // through and the third loses the link. The count is shared by the statements of the
    // connection whose text contains failFetchMatch.
    long failFetchAt = 0;
    std::string failFetchMatch;
    long fetches = 0;
    // A pause before each fetch of a statement naming slowFetchMatch: a long
    // copy that a test can stop within its first rows.
    long slowFetchMs = 0;
    std::string slowFetchMatch;
    // Once set, calls that need the server fail with 08S01 until the application connects again.
    // Calls that only release or configure local state still go through.
    bool lost = false;
};

// Owns its connections, which in turn own their statements, so deleting an environment closes
// whatever is still open under it.
struct Env : Handle {
    SQLINTEGER odbcVersion = SQL_OV_ODBC3;
    std::vector<std::unique_ptr<Conn>> conns;
};

// Removing the owning pointer runs the destructor, so the raw handle the application holds is
// dangling afterwards.
template <class T>
void erase(std::vector<std::unique_ptr<T>>& owner, T* item) {
    std::erase_if(owner, [item](const std::unique_ptr<T>& p) { return p.get() == item; });
}

// ODBC passes a length or SQL_NTS for zero-terminated text. A null pointer gives an empty string.
std::string text(const SQLCHAR* p, SQLINTEGER n) {
    if (!p) return {};
    return n == SQL_NTS ? std::string(reinterpret_cast<const char*>(p))
                        : std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::string profile(const std::string& dsn, const char* key, const char* fallback = "") {
    char buf[2048] = "";
    SQLGetPrivateProfileString(dsn.c_str(), key, fallback, buf, sizeof buf, "odbc.ini");
    return buf;
}

// Copies a text out ODBC style; true when it had to be cut.
bool copyOut(std::string_view s, SQLPOINTER dst, SQLLEN cap, SQLLEN* len) {
    // The full length is reported even when the text is cut, so the caller can tell how large a
    // buffer it needs. For "SQLite" and a capacity of 4, the buffer receives "SQL" and a
    // terminator, the length is 6 and the result is true.
    if (len) *len = static_cast<SQLLEN>(s.size());
    if (!dst || cap <= 0) return !s.empty();
    size_t n = std::min(s.size(), static_cast<size_t>(cap - 1));
    std::memcpy(dst, s.data(), n);
    static_cast<char*>(dst)[n] = '\0';
    return n < s.size();
}

// SQLite words a missing table its own way; SQL Server's driver says 42S02/208.
Diag translate(Diag d) {
    // "no such table: Foo (1)" becomes "Invalid object name 'Foo'." with state 42S02 and number
    // 208. The cut at " (" drops what follows the name; without such a tail the rest of the
    // message is taken as the name. Other records pass through unchanged.
    constexpr std::string_view kNoTable = "no such table: ";
    auto at = d.message.find(kNoTable);
    if (at == std::string::npos) return d;
    std::string name = d.message.substr(at + kNoTable.size());
    name = name.substr(0, name.find(" ("));
    return {"42S02", 208, "[DV StandIn][SQL Server]Invalid object name '" + name + "'."};
}

// Moves the inner handle's records (SQLite keeps them for SQLError) into ours.
SQLRETURN take(Handle& to, const InnerLib& lib, const InnerHandle& from, SQLRETURN rc) {
    // Only these two codes announce records. Success, end of data and the like are handed back at
    // once, and in no case is the return code altered, so callers can wrap an inner call directly.
    if (rc != SQL_ERROR && rc != SQL_SUCCESS_WITH_INFO) return rc;
    // The bound keeps a driver that repeats the same record from looping here for ever.
    for (int guard = 0; guard < 16; ++guard) {
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLCHAR msg[SQL_MAX_MESSAGE_LENGTH * 4] = "";
        SQLSMALLINT len = 0;
        SQLHANDLE h = from.get();
        // SQLError reports on the most specific handle it is given, so exactly one of the three is
        // set, according to the type of the inner handle.
        SQLRETURN r = lib.SQLError(from.type() == SQL_HANDLE_ENV ? h : SQL_NULL_HENV,
                                   from.type() == SQL_HANDLE_DBC ? h : SQL_NULL_HDBC,
                                   from.type() == SQL_HANDLE_STMT ? h : SQL_NULL_HSTMT, state,
                                   &native, msg, sizeof msg, &len);
        if (!SQL_SUCCEEDED(r)) break;
        to.diags.push_back(
            translate({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(msg)}));
    }
    return rc;
}

// Reports the failure but does not record it: SQLFetch sets Conn::lost itself.
SQLRETURN linkFailure(Handle& h) {
    return h.fail("08S01", "Communication link failure");
}

// Accepts what SQL Server converts from text to a number: [sign]digits[.digits][e[sign]digits].
std::optional<long double> numericLiteral(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // digits counts both sides of the decimal point, so "5." and ".5" are accepted while "." and
    // "-" are refused.
    size_t i = 0, digits = 0;
    auto run = [&] {
        size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    digits = run();
    // The comma joins both steps under the one condition: skip the point, then add the digits
    // after it.
    if (i < s.size() && s[i] == '.') ++i, digits += run();
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        // An exponent needs at least one digit, so "1e" and "1e+" are refused.
        if (run() == 0) return std::nullopt;
    }
    // Anything left over, as in "12abc" or "1 2", makes the whole text invalid rather than being
    // ignored.
    if (i != s.size()) return std::nullopt;
    // Plain integers, by far the most common, without the cost of strtold.
    if (s.size() < 19 && s.find_first_of(".eE") == std::string_view::npos) {
        // At most 18 characters reach this branch, so the sum stays below 10^18 and cannot
        // overflow a long long.
        long long whole = 0;
        for (const char c : s)
            if (c >= '0' && c <= '9') whole = whole * 10 + (c - '0');
        return static_cast<long double>(s.front() == '-' ? -whole : whole);
    }
    return std::strtold(std::string(s).c_str(), nullptr);
}

struct IntTarget {
    SQLSMALLINT ctype;
    int bits;
    bool isSigned;
};
// intRange finds its entry by position in this table, so callers must pass references to these
// elements, not copies. The C types without an explicit sign are treated as signed.
constexpr IntTarget kIntTargets[] = {
    {SQL_C_LONG, 32, true},    {SQL_C_SLONG, 32, true},    {SQL_C_ULONG, 32, false},
    {SQL_C_SHORT, 16, true},   {SQL_C_SSHORT, 16, true},   {SQL_C_USHORT, 16, false},
    {SQL_C_TINYINT, 8, true},  {SQL_C_STINYINT, 8, true},  {SQL_C_UTINYINT, 8, false},
    {SQL_C_SBIGINT, 64, true}, {SQL_C_UBIGINT, 64, false},
};

// The values a target holds, worked out once per target.
std::pair<long double, long double> intRange(const IntTarget& t) {
    static const auto ranges = [] {
        std::array<std::pair<long double, long double>, std::size(kIntTargets)> r;
        for (std::size_t k = 0; k < r.size(); ++k) {
            const IntTarget& x = kIntTargets[k];
            // A signed 16-bit target gives -32768 to 32767, an unsigned 8-bit one 0 to 255.
            r[k] = {x.isSigned ? -std::ldexp(1.0L, x.bits - 1) : 0.0L,
                    std::ldexp(1.0L, x.isSigned ? x.bits - 1 : x.bits) - 1};
        }
        return r;
    }();
    return ranges[&t - kIntTargets];
}

// Null means that the C type is not an integer, which readColumn uses to choose its path.
const IntTarget* intTarget(SQLSMALLINT ctype) {
    for (const auto& t : kIntTargets)
        if (t.ctype == ctype) return &t;
    return nullptr;
}

// The value must already be whole and within intRange: converting a floating value that does not
// fit the integer type is undefined. memcpy is used because the application's buffer need not be
// aligned.
void storeInt(const IntTarget& t, long double v, SQLPOINTER dst) {
    auto put = [dst](auto x) { std::memcpy(dst, &x, sizeof x); };
    // Unsigned widths are negated so that one switch separates the two kinds: 8 is signed, -8
    // unsigned. The default case is therefore -64.
    switch (t.isSigned ? t.bits : -t.bits) {
        case 8:
            put(static_cast<int8_t>(v));
            break;
        case -8:
            put(static_cast<uint8_t>(v));
            break;
        case 16:
            put(static_cast<int16_t>(v));
            break;
        case -16:
            put(static_cast<uint16_t>(v));
            break;
        case 32:
            put(static_cast<int32_t>(v));
            break;
        case -32:
            put(static_cast<uint32_t>(v));
            break;
        case 64:
            put(static_cast<int64_t>(v));
            break;
        default:
            put(static_cast<uint64_t>(v));
            break;
    }
}

// A NULL can only be reported through the indicator, so its absence is an error. The data buffer
// is left as it was.
SQLRETURN nullValue(Stmt& s, SQLLEN* ind) {
    if (!ind) return s.fail("22002", "Indicator variable required but not supplied");
    *ind = SQL_NULL_DATA;
    return SQL_SUCCESS;
}

// A number's text into an integer or floating-point target, as SQL Server's
// driver converts it; `text` is none when it was too long to read whole.
SQLRETURN storeNumber(Stmt& s, std::optional<std::string_view> text, const IntTarget* it,
                      SQLSMALLINT ctype, SQLPOINTER dst, SQLLEN* ind) {
    auto number = text ? numericLiteral(*text) : std::nullopt;
    if (!number) return s.fail("22018", "Invalid character value for cast specification");
    if (it) {
        long double whole = std::trunc(*number);
        const auto [lo, hi] = intRange(*it);
        if (!(whole >= lo && whole <= hi)) return s.fail("22003", "Numeric value out of range");
        storeInt(*it, whole, dst);
        if (ind) *ind = it->bits / 8;
        if (whole == *number) return SQL_SUCCESS;
        s.diags.push_back({"01S07", 0, "[DV StandIn]Fractional truncation"});
        return SQL_SUCCESS_WITH_INFO;
    }
    // The inner driver itself reads a number to SQL_C_DOUBLE through this
    // text, so parsing it here gives the same bits at half the cost.
    double value = 0;
    const char* end = text->data() + text->size();
    const char* from = text->data();
    while (from < end && *from == ' ') ++from;
    if (from < end && *from == '+') ++from;
    if (std::from_chars(from, end, value).ec != std::errc())
        return s.fail("22018", "Invalid character value for cast specification");
    if (ctype == SQL_C_FLOAT)
        *static_cast<float*>(dst) = static_cast<float>(value);
    else
        *static_cast<double*>(dst) = value;
    if (ind) *ind = ctype == SQL_C_FLOAT ? sizeof(float) : sizeof(double);
    return SQL_SUCCESS;
}

// The text a number is judged by: SQLite converts any text leniently.
constexpr std::size_t kNumberText = 512;

// One column of the current row into the application's buffer, as SQL Server's
// driver would; shared by SQLGetData and the bound columns of SQLFetch.
SQLRETURN readColumn(Stmt& s, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER dst, SQLLEN cap,
                     SQLLEN* ind) {
    const InnerLib& lib = *s.conn.lib;
    const IntTarget* it = intTarget(ctype);
    SQLLEN innerInd = 0;
    if (it || ctype == SQL_C_DOUBLE || ctype == SQL_C_FLOAT) {
        Handle& scratch = s.scratch;
        scratch.diags.clear();
        char buf[kNumberText];
        buf[0] = '\0';
        SQLRETURN rc =
            take(scratch, lib, s.inner,
                 lib.SQLGetData(s.inner.get(), col, SQL_C_CHAR, buf, sizeof buf, &innerInd));
        if (!SQL_SUCCEEDED(rc)) {
            s.diags.insert(s.diags.end(), scratch.diags.begin(), scratch.diags.end());
            return rc;
        }
        if (innerInd == SQL_NULL_DATA) return nullValue(s, ind);
        return storeNumber(s,
                           rc == SQL_SUCCESS ? std::optional<std::string_view>(buf) : std::nullopt,
                           it, ctype, dst, ind);
    }
    SQLRETURN rc =
        take(s, lib, s.inner, lib.SQLGetData(s.inner.get(), col, ctype, dst, cap, &innerInd));
    if (!SQL_SUCCEEDED(rc)) return rc;
    if (innerInd == SQL_NULL_DATA) return nullValue(s, ind);
    if (ind) *ind = innerInd;
    return rc;
}

// Every column of the inner driver's current row in text, whole.
SQLRETURN readRowText(Stmt& s, std::vector<Cell>& row) {
    const InnerLib& lib = *s.conn.lib;
    for (std::size_t k = 0; k < row.size(); ++k) {
        const auto col = static_cast<SQLUSMALLINT>(k + 1);
        Cell& cell = row[k];
        cell.text.clear();
        char piece[256];
        SQLLEN innerInd = 0;
        SQLRETURN rc;
        // The inner driver's word on each piece is no word of the stand-in's.
        while ((rc = take(s.scratch, lib, s.inner,
                          lib.SQLGetData(s.inner.get(), col, SQL_C_CHAR, piece, sizeof piece,
                                         &innerInd))) == SQL_SUCCESS_WITH_INFO) {
            cell.text.append(piece, sizeof piece - 1);
            s.scratch.diags.clear();
        }
        cell.null = rc == SQL_SUCCESS && innerInd == SQL_NULL_DATA;
        if (rc == SQL_NO_DATA || cell.null) continue;
        if (!SQL_SUCCEEDED(rc)) {
            s.diags.insert(s.diags.end(), s.scratch.diags.begin(), s.scratch.diags.end());
            s.scratch.diags.clear();
            return rc;
        }
        cell.text.append(piece, innerInd >= 0 && innerInd < static_cast<SQLLEN>(sizeof piece)
                                    ? static_cast<std::size_t>(innerInd)
                                    : std::strlen(piece));
    }
    return SQL_SUCCESS;
}

// A column of a block's row, from its text, into the application's buffer as
// readColumn puts it there; a text is handed out from `from` on, for reads
// piece by piece.
SQLRETURN convertColumn(Stmt& s, const Cell& cell, SQLSMALLINT ctype, SQLPOINTER dst, SQLLEN cap,
                        SQLLEN* ind, std::size_t* from) {
    if (cell.null) return nullValue(s, ind);
    const std::string* text = &cell.text;
    const IntTarget* it = intTarget(ctype);
    if (it || ctype == SQL_C_DOUBLE || ctype == SQL_C_FLOAT)
        return storeNumber(
            s, text->size() < kNumberText ? std::optional<std::string_view>(*text) : std::nullopt,
            it, ctype, dst, ind);
    if (ctype != SQL_C_CHAR) return s.fail("HYC00", "Optional feature not implemented");
    const std::size_t start = from ? *from : 0;
    if (start > text->size()) return SQL_NO_DATA;
    const std::string_view rest = std::string_view(*text).substr(start);
    const bool cut = copyOut(rest, dst, cap, ind);
    const std::size_t given =
        cut ? static_cast<std::size_t>(std::max<SQLLEN>(cap - 1, 0)) : rest.size() + 1;
    if (from) *from = start + given;
    if (!cut) return SQL_SUCCESS;
    s.diags.push_back({"01004", 0, "[DV StandIn]String data, right truncated"});
    return SQL_SUCCESS_WITH_INFO;
}

// Where row `n` of a bound column goes, by column or by row.
std::size_t elementSize(const Binding& b) {
    switch (b.ctype) {
        case SQL_C_CHAR:
            return static_cast<std::size_t>(b.len);
        case SQL_C_DOUBLE:
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
            return 8;
        case SQL_C_FLOAT:
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG:
            return 4;
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT:
            return 2;
        default:
            return 1;
    }
}
SQLPOINTER valueAt(const Stmt& s, const Binding& b, SQLULEN n) {
    const std::size_t step = s.bindType == SQL_BIND_BY_COLUMN ? elementSize(b) : s.bindType;
    return static_cast<char*>(b.ptr) + n * step;
}
SQLLEN* indicatorAt(const Stmt& s, const Binding& b, SQLULEN n) {
    if (!b.ind) return nullptr;
    if (s.bindType == SQL_BIND_BY_COLUMN) return b.ind + n;
    return reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(b.ind) + n * s.bindType);
}

// The handles given to the application are the addresses of these objects, so the casts hold only
// for a handle of the matching type. A null handle stays null and is tested by the callers.
Stmt* stmtOf(SQLHSTMT h) {
    return static_cast<Stmt*>(h);
}
Conn* connOf(SQLHDBC h) {
    return static_cast<Conn*>(h);
}
Env* envOf(SQLHENV h) {
    return static_cast<Env*>(h);
}

// Plain forwarding of a statement call; `needsLink` calls fail once the link is lost.
template <class F>
SQLRETURN forward(SQLHSTMT h, bool needsLink, F&& call) {
    // The callback receives the inner library and the inner handle, and runs only after the handle
    // and link checks. Side effects placed in it therefore do not happen when the link is already
    // lost.
    Stmt* s = stmtOf(h);
    if (!s) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (needsLink && s->conn.lost) return linkFailure(*s);
    return take(*s, *s->conn.lib, s->inner, call(*s->conn.lib, s->inner.get()));
}

template <class F>
SQLRETURN forwardConn(SQLHDBC h, bool needsLink, F&& call) {
    Conn* c = connOf(h);
    if (!c) return SQL_INVALID_HANDLE;
    c->diags.clear();
    // Before a connection is made, lib and dbc are null, so this test must come before anything
    // that uses them.
    if (!c->connected) return c->fail("08003", "Connection not open");
    if (needsLink && c->lost) return linkFailure(*c);
    return take(*c, *c->lib, *c->dbc, call(*c->lib, c->dbc->get()));
}

// Scripted errors come first, then the settings, the inner library, its environment and connection
// handles, the kept attributes, the real connect and last the start-up statements. A failure once
// the library is being loaded goes through close(), so the application can try again on the same
// handle.
SQLRETURN connect(Conn& c, SQLCHAR* dsnText, SQLSMALLINT n1, SQLCHAR* uid, SQLSMALLINT n2,
                  SQLCHAR* pwd, SQLSMALLINT n3) {
    const std::string dsn = text(dsnText, n1);
    // Reads ConnectError1, ConnectError2 and so on, stopping at the first number without an entry.
    // "28000|18456|Login failed" gives state 28000, native error 18456 and the remaining text as
    // the message, which may itself contain bars.
    for (int i = 1;; ++i) {
        std::string entry = profile(dsn, ("ConnectError" + std::to_string(i)).c_str());
        if (entry.empty()) break;
        auto bar1 = entry.find('|'), bar2 = entry.find('|', bar1 + 1);
        if (bar1 == std::string::npos || bar2 == std::string::npos)
            return c.fail("HY000",
                          "ConnectError" + std::to_string(i) + " is not STATE|NATIVE|MESSAGE");
        c.diags.push_back(
            {entry.substr(0, bar1),
             static_cast<SQLINTEGER>(std::strtol(entry.c_str() + bar1 + 1, nullptr, 10)),
             entry.substr(bar2 + 1)});
    }
    // The caller has cleared the queue, so records here can only be the scripted ones. The attempt
    // ends before the inner driver is loaded.
    if (!c.diags.empty()) return SQL_ERROR;

    c.dbmsName = profile(dsn, "DBMSName", "Microsoft SQL Server");
    c.failFetchAt = std::strtol(profile(dsn, "FailFetchAt").c_str(), nullptr, 10);
    c.failFetchMatch = profile(dsn, "FailFetchMatch");
    c.slowFetchMs = std::strtol(profile(dsn, "SlowFetchMs").c_str(), nullptr, 10);
    c.slowFetchMatch = profile(dsn, "SlowFetchMatch");
    // A new connection starts with a working link and a fresh count, so a failure set for the
    // third fetch happens at the third one again.
    c.fetches = 0;
    c.lost = false;
    c.lib = std::make_unique<InnerLib>(profile(dsn, "InnerDriver", DV_SQLITE_ODBC_DRIVER));
    if (!c.lib->error.empty()) {
        // Copied first, because close() destroys the library object that holds the text.
        std::string why = c.lib->error;
        c.close();
        return c.fail("IM003", why);
    }
    const InnerLib& lib = *c.lib;
    c.innerEnv = std::make_unique<InnerHandle>(lib, SQL_HANDLE_ENV, nullptr);
    if (c.innerEnv->get()) {
        // The inner driver hears the application's ODBC version, as if loaded directly.
        lib.SQLSetEnvAttr(c.innerEnv->get(), SQL_ATTR_ODBC_VERSION,
                          reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(c.env.odbcVersion)),
                          0);
        c.dbc = std::make_unique<InnerHandle>(lib, SQL_HANDLE_DBC, c.innerEnv->get());
    }
    if (!c.dbc || !c.dbc->get()) {
        c.close();
        return c.fail("HY001", "Cannot allocate the inner connection");
    }
    // Applied before SQLConnect, since attributes such as a login timeout have no use after it.
    // Their return codes are not examined.
    for (auto [attr, value] : c.presetAttrs)
        lib.SQLSetConnectAttr(c.dbc->get(), attr, reinterpret_cast<SQLPOINTER>(value), 0);
    SQLRETURN rc =
        take(c, lib, *c.dbc, lib.SQLConnect(c.dbc->get(), dsnText, n1, uid, n2, pwd, n3));
    // take() has already moved the records into c, so freeing the inner handle does not lose the
    // reason.
    if (!SQL_SUCCEEDED(rc)) {
        c.close();
        return rc;
    }
    // Set before the start-up statements run, so that close() disconnects if one of them fails.
    c.connected = true;
    for (const char* key : {"InitSQL", "InitSQL2", "InitSQL3"}) {
        std::string sql = profile(dsn, key);
        if (sql.empty()) continue;
        bool ok;
        {
            // The block frees this statement handle before close() below can disconnect and
            // release the library.
            InnerHandle st(lib, SQL_HANDLE_STMT, c.dbc->get());
            ok = SQL_SUCCEEDED(
                take(c, lib, st,
                     lib.SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(sql.data()),
                                       static_cast<SQLINTEGER>(sql.size()))));
        }
        if (!ok) {
            c.close();
            return SQL_ERROR;
        }
    }
    return rc;
}

}  // namespace

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE in, SQLHANDLE* out) {
    if (!out) return SQL_ERROR;
    switch (type) {
        // An environment has no owner here and lives until SQLFreeHandle deletes it. Connections
        // and statements are owned by their parent, and the application receives a bare pointer.
        case SQL_HANDLE_ENV:
            *out = new Env;
            return SQL_SUCCESS;
        case SQL_HANDLE_DBC: {
            Env* e = envOf(in);
            if (!e) return SQL_INVALID_HANDLE;
            e->diags.clear();
            *out = e->conns.emplace_back(std::make_unique<Conn>(*e)).get();
            return SQL_SUCCESS;
        }
        case SQL_HANDLE_STMT: {
            Conn* c = connOf(in);
            if (!c) return SQL_INVALID_HANDLE;
            c->diags.clear();
            if (!c->connected) return c->fail("08003", "Connection not open");
            auto s = std::make_unique<Stmt>(*c, *c->lib, c->dbc->get());
            // The argument is evaluated first, so this driver's own record is queued ahead of
            // those the inner connection holds about the failed allocation.
            if (!s->inner.get())
                return take(*c, *c->lib, *c->dbc, c->fail("HY001", "Cannot allocate a statement"));
            *out = c->stmts.emplace_back(std::move(s)).get();
            return SQL_SUCCESS;
        }
        default:
            return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
    if (!h) return SQL_INVALID_HANDLE;
    switch (type) {
        case SQL_HANDLE_ENV:
            delete envOf(h);
            return SQL_SUCCESS;
        case SQL_HANDLE_DBC:
            // Freeing a connection that is still open is accepted: its destructor disconnects and
            // frees its statements.
            erase(connOf(h)->env.conns, connOf(h));
            return SQL_SUCCESS;
        case SQL_HANDLE_STMT:
            erase(stmtOf(h)->conn.stmts, stmtOf(h));
            return SQL_SUCCESS;
        default:
            return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
    Env* e = envOf(h);
    if (!e) return SQL_INVALID_HANDLE;
    e->diags.clear();
    // The version is kept and passed on when a connection is made, so a later change does not
    // reach connections already open. Other attributes are accepted without effect.
    if (attr == SQL_ATTR_ODBC_VERSION)
        e->odbcVersion = static_cast<SQLINTEGER>(reinterpret_cast<intptr_t>(value));
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER,
                                SQLINTEGER* len) {
    Env* e = envOf(h);
    if (!e) return SQL_INVALID_HANDLE;
    e->diags.clear();
    SQLINTEGER v;
    switch (attr) {
        case SQL_ATTR_ODBC_VERSION:
            v = e->odbcVersion;
            break;
        case SQL_ATTR_OUTPUT_NTS:
            v = SQL_TRUE;
            break;
        case SQL_ATTR_CONNECTION_POOLING:
            v = SQL_CP_OFF;
            break;
        case SQL_ATTR_CP_MATCH:
            v = SQL_CP_STRICT_MATCH;
            break;
        default:
            return e->fail("HY092", "Invalid attribute/option identifier");
    }
    if (value) std::memcpy(value, &v, sizeof v);
    if (len) *len = sizeof v;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC h, SQLCHAR* dsn, SQLSMALLINT n1, SQLCHAR* uid, SQLSMALLINT n2,
                             SQLCHAR* pwd, SQLSMALLINT n3) {
    Conn* c = connOf(h);
    if (!c) return SQL_INVALID_HANDLE;
    // connect() takes any record in the queue for a scripted error, so the queue must be empty
    // before it is called.
    c->diags.clear();
    if (c->connected) return c->fail("08002", "Connection name in use");
    return connect(*c, dsn, n1, uid, n2, pwd, n3);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC h) {
    Conn* c = connOf(h);
    if (!c) return SQL_INVALID_HANDLE;
    c->diags.clear();
    if (!c->connected) return c->fail("08003", "Connection not open");
    // Also destroys the connection's statements, so their handles must not be used afterwards.
    c->close();
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT cap,
                             SQLSMALLINT* len) {
    Conn* c = connOf(h);
    // What the stand-in's own reads allow: a column of a block's row after
    // SQLSetPos, in column order, unbound.
    if (c && c->connected && type == SQL_GETDATA_EXTENSIONS) {
        c->diags.clear();
        const SQLUINTEGER extensions = SQL_GD_ANY_COLUMN | SQL_GD_BLOCK;
        if (value) std::memcpy(value, &extensions, sizeof extensions);
        if (len) *len = sizeof extensions;
        return SQL_SUCCESS;
    }
    if (c && c->connected && type == SQL_DBMS_NAME) {
        c->diags.clear();
        SQLLEN n = 0;
        bool cut = copyOut(c->dbmsName, value, cap, &n);
        if (len) *len = static_cast<SQLSMALLINT>(n);
        if (!cut) return SQL_SUCCESS;
        c->diags.push_back({"01004", 0, "[DV StandIn]String data, right truncated"});
        return SQL_SUCCESS_WITH_INFO;
    }
    return forwardConn(h, false, [&](const InnerLib& lib, SQLHDBC in) {
        return lib.SQLGetInfo(in, type, value, cap, len);
    });
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) {
    Conn* c = connOf(h);
    if (c && !c->connected) {
        c->diags.clear();
        // Only integer attributes can be kept for the inner connection that does not exist yet.
        if (len == SQL_NTS || len > 0) return c->fail("HYC00", "Optional feature not implemented");
        // Setting an attribute again replaces the earlier value. The entries survive a disconnect
        // and are replayed on the next connect too.
        c->presetAttrs[attr] = reinterpret_cast<SQLULEN>(value);
        return SQL_SUCCESS;
    }
    return forwardConn(h, false, [&](const InnerLib& lib, SQLHDBC in) {
        return lib.SQLSetConnectAttr(in, attr, value, len);
    });
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER cap,
                                    SQLINTEGER* len) {
    return forwardConn(h, false, [&](const InnerLib& lib, SQLHDBC in) {
        return lib.SQLGetConnectAttr(in, attr, value, cap, len);
    });
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
    // Transactions are ended per connection only. A request on an environment is refused without a
    // record.
    if (type != SQL_HANDLE_DBC) return SQL_ERROR;
    return forwardConn(h, true, [&](const InnerLib& lib, SQLHDBC in) {
        return lib.SQLEndTran(SQL_HANDLE_DBC, in, completion);
    });
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT h, SQLCHAR* sql, SQLINTEGER n) {
    return forward(h, true, [&](const InnerLib& lib, SQLHSTMT in) {
        stmtOf(h)->sql = text(sql, n);
        stmtOf(h)->lastRead = 0;
        stmtOf(h)->position = 0;
        return lib.SQLExecDirect(in, sql, n);
    });
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT h, SQLCHAR* sql, SQLINTEGER n) {
    return forward(h, true, [&](const InnerLib& lib, SQLHSTMT in) {
        stmtOf(h)->sql = text(sql, n);
        return lib.SQLPrepare(in, sql, n);
    });
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT h) {
    return forward(h, true, [&](const InnerLib& lib, SQLHSTMT in) {
        stmtOf(h)->lastRead = 0;
        stmtOf(h)->position = 0;
        return lib.SQLExecute(in);
    });
}

// Bindings stay here: SQLFetch fills them itself so the checks of readColumn apply.
SQLRETURN SQL_API SQLBindCol(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER ptr,
                             SQLLEN cap, SQLLEN* ind) {
    Stmt* s = stmtOf(h);
    if (!s) return SQL_INVALID_HANDLE;
    s->diags.clear();
    // A null buffer unbinds the column, and binding it again replaces the earlier entry. The C
    // type is not checked until a row is fetched.
    if (ptr)
        s->bound[col] = {ctype, ptr, cap, ind};
    else
        s->bound.erase(col);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT h, SQLUSMALLINT n, SQLSMALLINT io, SQLSMALLINT ctype,
                                   SQLSMALLINT sqltype, SQLULEN size, SQLSMALLINT digits,
                                   SQLPOINTER value, SQLLEN cap, SQLLEN* ind) {
    // Unlike columns, parameters are bound in the inner driver, which reads the application's
    // buffers itself when it executes. No server is involved, so this works on a lost link.
    return forward(h, false, [&](const InnerLib& lib, SQLHSTMT in) {
        return lib.SQLBindParameter(in, n, io, ctype, sqltype, size, digits, value, cap, ind);
    });
}

namespace {

// Whether the fetch of the next row is the one the DSN has fail, losing the link.
bool failsHere(Stmt& s) {
    Conn& c = s.conn;
    return c.failFetchAt > 0 && s.sql.find(c.failFetchMatch) != std::string::npos &&
           ++c.fetches == c.failFetchAt;
}

void pauseIfSlow(Stmt& s) {
    const Conn& c = s.conn;
    if (c.slowFetchMs > 0 && s.sql.find(c.slowFetchMatch) != std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(c.slowFetchMs));
}

// The rows of a fetch and their states, where the application asked for them.
void tellRows(Stmt& s, SQLULEN rows, const std::vector<SQLUSMALLINT>& states) {
    if (s.rowsFetched) *s.rowsFetched = rows;
    if (!s.rowStatus) return;
    for (SQLULEN n = 0; n < s.arraySize; ++n)
        s.rowStatus[n] = n < states.size() ? states[n] : SQL_ROW_NOROW;
}

// A fetch of several rows, as SQL Server's driver makes one: each row read
// and converted as a single row's fetch would be. A value a row cannot
// take fails that row alone (01S01 before its own record); the other rows
// are read on. A lost link fails the whole fetch, the rows before it read.
SQLRETURN fetchBlock(Stmt& s) {
    Conn& c = s.conn;
    const InnerLib& lib = *c.lib;
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(take(s, lib, s.inner, lib.SQLNumResultCols(s.inner.get(), &columns))))
        return SQL_ERROR;
    s.block.resize(s.arraySize);
    s.position = 0;
    s.lastRead = 0;
    s.handedOut.clear();
    std::vector<SQLUSMALLINT> states;
    SQLULEN failed = 0;
    bool warned = false;
    for (SQLULEN n = 0; n < s.arraySize; ++n) {
        if (failsHere(s)) {
            c.lost = true;
            states.push_back(SQL_ROW_ERROR);
            tellRows(s, n + 1, states);
            return linkFailure(s);
        }
        pauseIfSlow(s);
        const SQLRETURN rc = take(s, lib, s.inner, lib.SQLFetch(s.inner.get()));
        if (rc == SQL_NO_DATA) break;
        std::vector<Cell>& row = s.block[n];
        row.resize(static_cast<std::size_t>(columns));
        if (!SQL_SUCCEEDED(rc) || !SQL_SUCCEEDED(readRowText(s, row))) {
            tellRows(s, n, states);
            return SQL_ERROR;
        }
        const std::size_t recordsBefore = s.diags.size();
        SQLUSMALLINT state = SQL_ROW_SUCCESS;
        for (const auto& [col, b] : s.bound) {
            const SQLRETURN r = col <= row.size()
                                    ? convertColumn(s, row[col - 1], b.ctype, valueAt(s, b, n),
                                                    b.len, indicatorAt(s, b, n), nullptr)
                                    : s.fail("07009", "Invalid Descriptor Index");
            if (!SQL_SUCCEEDED(r)) {
                state = SQL_ROW_ERROR;
                break;
            }
            if (r == SQL_SUCCESS_WITH_INFO) state = SQL_ROW_SUCCESS_WITH_INFO;
        }
        if (state == SQL_ROW_ERROR) {
            s.diags.insert(s.diags.begin() + static_cast<std::ptrdiff_t>(recordsBefore),
                           Diag{"01S01", 0, "[DV StandIn]Error in row"});
            ++failed;
        }
        if (state == SQL_ROW_SUCCESS_WITH_INFO) warned = true;
        states.push_back(state);
    }
    const SQLULEN rows = states.size();
    tellRows(s, rows, states);
    s.blockRows = rows;
    if (rows == 0) return SQL_NO_DATA;
    s.position = 1;
    if (failed == rows) return SQL_ERROR;
    return failed > 0 || warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // namespace

SQLRETURN SQL_API SQLFetch(SQLHSTMT h) {
    Stmt* s = stmtOf(h);
    if (!s) return SQL_INVALID_HANDLE;
    s->diags.clear();
    Conn& c = s->conn;
    if (c.lost) return linkFailure(*s);
    if (s->arraySize > 1) return fetchBlock(*s);
    s->position = 0;
    if (failsHere(*s)) {
        c.lost = true;
        tellRows(*s, 1, {SQL_ROW_ERROR});
        return linkFailure(*s);
    }
    pauseIfSlow(*s);
    SQLRETURN rc = take(*s, *c.lib, s->inner, c.lib->SQLFetch(s->inner.get()));
    s->lastRead = 0;
    if (rc == SQL_NO_DATA) tellRows(*s, 0, {});
    if (!SQL_SUCCEEDED(rc)) return rc;
    for (const auto& [col, b] : s->bound) {
        SQLRETURN r = readColumn(*s, col, b.ctype, b.ptr, b.len, b.ind);
        if (!SQL_SUCCEEDED(r)) {
            tellRows(*s, 1, {SQL_ROW_ERROR});
            return r;
        }
        if (r == SQL_SUCCESS_WITH_INFO) rc = r;
    }
    tellRows(*s, 1,
             {static_cast<SQLUSMALLINT>(rc == SQL_SUCCESS ? SQL_ROW_SUCCESS
                                                          : SQL_ROW_SUCCESS_WITH_INFO)});
    return rc;
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER ptr,
                             SQLLEN cap, SQLLEN* ind) {
    Stmt* s = stmtOf(h);
    if (!s) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (s->conn.lost) return linkFailure(*s);
    if (s->bound.count(col) || col < s->lastRead)
        return s->fail("07009", "Invalid Descriptor Index");
    if (s->lastRead != col) s->handedOut.erase(col);
    s->lastRead = col;
    if (s->position == 0) return readColumn(*s, col, ctype, ptr, cap, ind);
    const auto& row = s->block[s->position - 1];
    if (col == 0 || col > row.size()) return s->fail("07009", "Invalid Descriptor Index");
    return convertColumn(*s, row[col - 1], ctype, ptr, cap, ind, &s->handedOut[col]);
}

// Only to a row of the last block fetched, for SQLGetData to read.
SQLRETURN SQL_API SQLSetPos(SQLHSTMT h, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT) {
    Stmt* s = stmtOf(h);
    if (!s) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (operation != SQL_POSITION) return s->fail("HYC00", "Optional feature not implemented");
    if (s->position == 0 || row < 1 || row > s->blockRows)
        return s->fail("HY109", "Invalid cursor position");
    s->position = row;
    s->lastRead = 0;
    s->handedOut.clear();
    return SQL_SUCCESS;
}

// ODBC 2 style: each call hands out the oldest record of the most specific handle and forgets it.
SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* state,
                           SQLINTEGER* native, SQLCHAR* msg, SQLSMALLINT cap, SQLSMALLINT* len) {
    Handle* h = stmt  ? static_cast<Handle*>(stmtOf(stmt))
                : dbc ? static_cast<Handle*>(connOf(dbc))
                : env ? static_cast<Handle*>(envOf(env))
                      : nullptr;
    if (!h) return SQL_INVALID_HANDLE;
    if (h->diags.empty()) return SQL_NO_DATA;
    // The record is removed even when its message had to be cut, so a second call gives the next
    // record, not the rest of this one.
    Diag d = std::move(h->diags.front());
    h->diags.pop_front();
    // Five characters of state plus the terminator.
    if (state) copyOut(d.state, state, 6, nullptr);
    if (native) *native = d.native;
    SQLLEN n = 0;
    bool cut = copyOut(d.message, msg, cap, &n);
    if (len) *len = static_cast<SQLSMALLINT>(n);
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC, SQLUSMALLINT id, SQLUSMALLINT* supported) {
    if (!supported) return SQL_ERROR;
    // The ODBC 3 form is a bitmap of 16-bit words: id 1001 sets bit 9 of word 62, since 62 * 16 +
    // 9 = 1001. The older form is an array of 100 flags, so higher ids are left out of it.
    // Otherwise a single id is looked up. The connection is not used, so the question can be asked
    // before connecting.
    if (id == SQL_API_ODBC3_ALL_FUNCTIONS) {
        std::fill_n(supported, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE, 0);
        for (auto f : kExported) supported[f >> 4] |= static_cast<SQLUSMALLINT>(1u << (f & 0xF));
    } else if (id == SQL_API_ALL_FUNCTIONS) {
        std::fill_n(supported, 100, 0);
        for (auto f : kExported)
            if (f < 100) supported[f] = SQL_TRUE;
    } else {
        *supported =
            std::find(std::begin(kExported), std::end(kExported), id) != std::end(kExported);
    }
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT h, SQLUSMALLINT option) {
    Stmt* s = stmtOf(h);
    if (!s) return SQL_INVALID_HANDLE;
    switch (option) {
        case SQL_DROP:
            erase(s->conn.stmts, s);
            return SQL_SUCCESS;
        case SQL_UNBIND:
            s->diags.clear();
            s->bound.clear();
            return SQL_SUCCESS;
        default:
            if (option == SQL_CLOSE) s->position = 0;
            return forward(h, false, [&](const InnerLib& lib, SQLHSTMT in) {
                return lib.SQLFreeStmt(in, option);
            });
    }
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT h) {
    // Needs no link, so an application can still clean up after the connection was lost.
    return forward(h, false,
                   [](const InnerLib& lib, SQLHSTMT in) { return lib.SQLCloseCursor(in); });
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT h, SQLSMALLINT* n) {
    return forward(h, true,
                   [&](const InnerLib& lib, SQLHSTMT in) { return lib.SQLNumResultCols(in, n); });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT h) {
    return forward(h, true,
                   [](const InnerLib& lib, SQLHSTMT in) { return lib.SQLMoreResults(in); });
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT h, SQLLEN* n) {
    return forward(h, true,
                   [&](const InnerLib& lib, SQLHSTMT in) { return lib.SQLRowCount(in, n); });
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT h, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT cap,
                                 SQLSMALLINT* len, SQLSMALLINT* type, SQLULEN* size,
                                 SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return forward(h, true, [&](const InnerLib& lib, SQLHSTMT in) {
        return lib.SQLDescribeCol(in, col, name, cap, len, type, size, digits, nullable);
    });
}

// The row arrays of SQLFetch are the stand-in's own; SQLExtendedFetch's rowset is not emulated.
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) {
    Stmt* s = stmtOf(h);
    if (!s) return SQL_INVALID_HANDLE;
    const auto number = reinterpret_cast<SQLULEN>(value);
    switch (attr) {
        case SQL_ROWSET_SIZE:
            if (number == 1) break;
            s->diags.clear();
            return s->fail("HYC00", "Optional feature not implemented");
        case SQL_ATTR_ROW_ARRAY_SIZE:
            s->diags.clear();
            if (number == 0) return s->fail("HY024", "Invalid attribute value");
            s->arraySize = number;
            return SQL_SUCCESS;
        case SQL_ATTR_ROW_BIND_TYPE:
            s->diags.clear();
            s->bindType = number;
            return SQL_SUCCESS;
        case SQL_ATTR_ROWS_FETCHED_PTR:
            s->diags.clear();
            s->rowsFetched = static_cast<SQLULEN*>(value);
            return SQL_SUCCESS;
        case SQL_ATTR_ROW_STATUS_PTR:
            s->diags.clear();
            s->rowStatus = static_cast<SQLUSMALLINT*>(value);
            return SQL_SUCCESS;
        default:
            break;
    }
    return forward(h, false, [&](const InnerLib& lib, SQLHSTMT in) {
        return lib.SQLSetStmtAttr(in, attr, value, len);
    });
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER cap,
                                 SQLINTEGER* len) {
    Stmt* s = stmtOf(h);
    if (!s) return SQL_INVALID_HANDLE;
    const auto put = [&](auto v) {
        s->diags.clear();
        if (value) std::memcpy(value, &v, sizeof v);
        if (len) *len = static_cast<SQLINTEGER>(sizeof v);
        return SQL_SUCCESS;
    };
    switch (attr) {
        case SQL_ATTR_ROW_ARRAY_SIZE:
            return put(s->arraySize);
        case SQL_ATTR_ROW_BIND_TYPE:
            return put(s->bindType);
        case SQL_ATTR_ROWS_FETCHED_PTR:
            return put(s->rowsFetched);
        case SQL_ATTR_ROW_STATUS_PTR:
            return put(s->rowStatus);
        default:
            return forward(h, false, [&](const InnerLib& lib, SQLHSTMT in) {
                return lib.SQLGetStmtAttr(in, attr, value, cap, len);
            });
    }
}
