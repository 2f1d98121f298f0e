/*
 * Checks how the text of an INI file turns into settings, at two levels: lookUp() reads single
 * values through platform::ProfileFile, while the MigrationConfig tests load a whole configuration
 * and look at its source and destination halves. The text under test goes into a TempFile that
 * lives until the reading is done. Refused settings are expected as std::invalid_argument, with a
 * message that names the section. The tables hold one case a row, labelled in the failure output,
 * so a further convention needs just another row.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/MigrationConfig.h"
#include "app/platform/Platform.h"

namespace {

class TempFile {
public:
    explicit TempFile(const std::string& text) {
        // mkstemp fills in the X's in place, so the pattern must be a writable array. It also
        // creates the file, which reserves the name; the descriptor is closed at once because the
        // text is written through the path.
        char pattern[] = "/tmp/dv-ini-XXXXXX";
        close(mkstemp(pattern));
        path = pattern;
        // Binary mode keeps the bytes as given, which the cases with CRLF line ends and a byte
        // order mark depend on.
        std::ofstream(path, std::ios::binary) << text;
    }
    ~TempFile() { std::filesystem::remove(path); }
    std::string path;
};

std::string lookUp(const std::string& file, const char* section, const char* key) {
    // Filled beforehand, so that an expected empty text proves that readString wrote to the buffer
    // even when it found nothing. Its 1024 bytes hold 1023 characters and the terminator, which is
    // where the cut in the last case comes from.
    char buffer[1024] = "left over";
    platform::ProfileFile(file).readString(section, key, buffer, sizeof buffer);
    return buffer;
}

struct IniCase {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    std::string expected;
};

TEST(IniLookup, FollowsTheProfileConventionsOperatorsRelyOn) {
    const std::string longValue(2000, 'v');
    // Blanks around a value go, but blanks inside quotes stay. One matching pair of quotes is
    // taken off: \"\"dbo\"\" keeps the inner pair, and a quote closed by the other kind is left
    // alone. When a key occurs twice the first line counts.
    const IniCase cases[] = {
        {"plain", "[DBSource]\ndb_schema=dbo\n", "DBSource", "db_schema", "dbo"},
        {"names without regard to case", "[dbSOURCE]\nDB_Schema=dbo\n", "DBSource", "db_schema",
         "dbo"},
        {"blanks around names and values", "  [ DBSource ]  \n\t db_schema  =  my dsn \t\n",
         "DBSource", "db_schema", "my dsn"},
        {"double quotes", "[DBSource]\ndb_schema=\" dbo \"\n", "DBSource", "db_schema", " dbo "},
        {"single quotes", "[DBSource]\ndb_schema='dbo'\n", "DBSource", "db_schema", "dbo"},
        {"unmatched quotes stay", "[DBSource]\ndb_schema=\"dbo'\n", "DBSource", "db_schema",
         "\"dbo'"},
        {"one pair only", "[DBSource]\ndb_schema=\"\"dbo\"\"\n", "DBSource", "db_schema",
         "\"dbo\""},
        {"comment lines", "[DBSource]\n;db_schema=old\n  ; note\ndb_schema=new\n", "DBSource",
         "db_schema", "new"},
        {"CRLF line ends", "[DBSource]\r\ndb_schema=dbo\r\nx=y\r\n", "DBSource", "db_schema",
         "dbo"},
        {"byte order mark", "\xEF\xBB\xBF[DBSource]\ndb_schema=dbo\n", "DBSource", "db_schema",
         "dbo"},
        {"equals sign in the value", "[DBSource]\ndb_schema=a=b\n", "DBSource", "db_schema", "a=b"},
        {"first key of a name", "[DBSource]\ndb_schema=one\ndb_schema=two\n", "DBSource",
         "db_schema", "one"},
        {"empty value", "[DBSource]\ndb_schema=\n", "DBSource", "db_schema", ""},
        {"missing key", "[DBSource]\ndb_login=x\n", "DBSource", "db_schema", ""},
        {"missing section", "[DBDestination]\ndb_schema=x\n", "DBSource", "db_schema", ""},
        {"key of another section", "[DBDestination]\ndb_schema=x\n[DBSource]\nother=1\n",
         "DBSource", "db_schema", ""},
        {"key before any section", "db_schema=x\n[DBSource]\n", "DBSource", "db_schema", ""},
        {"prefix of a name is not the name", "[DBSourceX]\ndb_schema_x=1\n", "DBSource",
         "db_schema", ""},
        {"value cut to 1023 bytes", "[DBSource]\ndb_schema=" + longValue + "\n", "DBSource",
         "db_schema", std::string(1023, 'v')},
    };
    for (const auto& c : cases) {
        TempFile file(c.text);
        EXPECT_EQ(lookUp(file.path, c.section, c.key), c.expected) << c.what;
    }
}

TEST(IniLookup, MissingOrUnreadableFileGivesEmptyText) {
    EXPECT_EQ(lookUp("/nonexistent/dv_migrate.ini", "DBSource", "db_schema"), "");
    // A directory can be opened on Linux but not read, which tests the failing read whatever
    // rights the user has; root could read a file without permissions.
    EXPECT_EQ(lookUp("/tmp", "DBSource", "db_schema"), "");
}

TEST(MigrationConfig, SchemaBecomesATableNamePrefix) {
    // The sections come in the opposite order to the checks, and [Other] has a db_schema too, so a
    // reader that ignored sections would be noticed. The destination has no connection name and
    // must not take over the source's.
    TempFile file(
        "[DBDestination]\ndb_schema=public\ndb_connection_login=dv\n"
        "[DBSource]\ndb_connection_login=sa\ndb_connection_name=mssql\ndb_schema=dbo\n"
        "[Other]\ndb_schema=x\n");
    const MigrationConfig config(file.path);
    EXPECT_EQ(config.configPath, file.path);
    EXPECT_EQ(config.source.connectionName, "mssql");
    EXPECT_EQ(config.source.login, "sa");
    // The dot belongs to the stored value, so that a table name can be appended as it is: "dbo."
    // and "t" make dbo.t.
    EXPECT_EQ(config.source.schema, "dbo.");
    EXPECT_EQ(config.destination.connectionName, "");
    EXPECT_EQ(config.destination.login, "dv");
    EXPECT_EQ(config.destination.schema, "public.");
}

TEST(MigrationConfig, EmptyOrMissingSchemaLeavesNamesUnqualified) {
    TempFile file("[DBSource]\ndb_schema=\ndb_connection_name=mssql\n");
    const MigrationConfig config(file.path);
    // No dot is added to an empty schema; a table name starting with a dot would not be valid SQL.
    EXPECT_EQ(config.source.schema, "");
    EXPECT_EQ(config.destination.connectionName, "");
    EXPECT_EQ(config.destination.login, "");
    EXPECT_EQ(config.destination.schema, "");
}

}  // namespace

TEST(MigrationConfig, SchemaMustBeOneNameThatCannotChangeTheStatements) {
    struct Case {
        std::string schema;  // as the INI file gives it, one pair of quotes taken away
        bool source, destination;
    };
    // The outer single quotes are used up by the INI reader, so '\"Sales Data\"' reaches the check
    // as \"Sales Data\". Inside double quotes blanks and even ; or -- are accepted, since they
    // remain part of one name, but a further double quote is refused, doubled or not. Square
    // brackets quote names in SQL Server and not in PostgreSQL, hence source only. Unquoted, a
    // leading digit, a dot, a blank, a semicolon and letters beyond ASCII are refused.
    const Case cases[] = {
        {"dbo", true, true},
        {"_dv$2026", true, true},
        {"$x", true, true},
        {"'\"Sales Data\"'", true, true},
        {"[Sales Data]", true, false},
        {"'\"a;b --\"'", true, true},
        {"1dbo", false, false},
        {"dbo.x", false, false},
        {"dbo x", false, false},
        {"dbo;", false, false},
        {"d\xC3\xA9j\xC3\xA0", false, false},
        {"'\"a\"\"b\"'", false, false},
        {"'\"\"'", false, false},
        {"[a]b]", false, false},
        {"[a\"b]", false, false},
        {"[dbo", false, false},
        {"'\"dbo'", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema);
        // The file holds just the section under test; the other one has no schema, which is
        // allowed, so an error can come only from the schema being tried.
        for (const bool destination : {false, true}) {
            const std::string section = destination ? "DBDestination" : "DBSource";
            TempFile file("[" + section + "]\ndb_schema=" + c.schema + "\n");
            if (destination ? c.destination : c.source) {
                EXPECT_NO_THROW(MigrationConfig{file.path});
            } else {
                try {
                    MigrationConfig config(file.path);
                    // ADD_FAILURE records the failure and lets the loop go on, where FAIL would
                    // leave the test and skip the remaining cases.
                    ADD_FAILURE() << section << " accepted it";
                } catch (const std::invalid_argument& e) {
                    EXPECT_EQ(std::string(e.what()), "Error: db_schema of section " + section +
                                                         " is not a plain or quoted identifier");
                }
            }
        }
    }
}

TEST(MigrationConfig, LoginTimeoutIsWholeSecondsFromOneToAnHourAndThirtyWithout) {
    struct Case {
        std::string line;       // in the section, or none
        // Zero can mark a refusal because it lies outside the accepted range of 1 to 3600.
        std::uint32_t seconds;  // 0: refused
    };
    // An empty value counts as none and gives the default of 30. Leading zeros do not make a
    // number octal: 0045 is 45, not 37. 3600 and 3601 lie on either side of the upper limit, and
    // 99999999999 does not fit in 32 bits, so it has to be refused rather than wrap round to some
    // smaller number.
    const Case cases[] = {
        {"", 30},
        {"db_login_timeout=", 30},
        {"db_login_timeout=2", 2},
        {"DB_Login_Timeout=0045", 45},
        {"db_login_timeout=3600", 3600},
        {"db_login_timeout=0", 0},
        {"db_login_timeout=3601", 0},
        {"db_login_timeout=99999999999", 0},
        {"db_login_timeout=-5", 0},
        {"db_login_timeout=+5", 0},
        {"db_login_timeout=2.5", 0},
        {"db_login_timeout=5s", 0},
        {"db_login_timeout=soon", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        for (const bool destination : {false, true}) {
            const std::string section = destination ? "DBDestination" : "DBSource";
            TempFile file("[" + section + "]\ndb_connection_name=x\n" + c.line + "\n");
            try {
                const MigrationConfig config(file.path);
                EXPECT_EQ((destination ? config.destination : config.source).loginTimeoutSeconds,
                          c.seconds);
                // The other section is not in the file and must keep its 30 seconds, so a timeout
                // read for one side does not leak into the other.
                EXPECT_EQ((destination ? config.source : config.destination).loginTimeoutSeconds,
                          30u);
            } catch (const std::invalid_argument& e) {
                // Fails for a row with a valid timeout, whose seconds are not 0, if the
                // configuration refuses it.
                EXPECT_EQ(c.seconds, 0u);
                EXPECT_EQ(std::string(e.what()), "Error: db_login_timeout of section " + section +
                                                     " is not a whole number of seconds from 1 "
                                                     "to 3600");
            }
        }
    }
}
