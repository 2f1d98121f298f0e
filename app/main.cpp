// One start of the program is one migration run: find the configuration,
// open the log, take the two passwords, connect, check, migrate. What each
// option changes in that order: doc/design.md.

#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "app/ConnectionError.h"
#include "app/LockWatch.h"
#include "app/Logger.h"
#include "app/MigrationConfig.h"
#include "app/Options.h"
#include "app/ReportTimer.h"
#include "app/RunReport.h"
#include "app/StopWatch.h"
#include "app/platform/Interruption.h"
#include "app/platform/Platform.h"
#include "db/ConsoleFigures.h"
#include "db/Destination.h"
#include "db/MigrationPlan.h"
#include "db/check/PlanCheck.h"
#include "db/copy/CopySession.h"
#include "db/sessions/OneDestination.h"
#include "odbc/CompatibilityChecks.h"
#include "odbc/DBConnection.h"
#include "odbc/Password.h"
#include "odbc/Query.h"
#include "odbc/SessionLimits.h"

namespace fs = std::filesystem;

namespace {

const char* const configFileName = "dv_migrate.ini";
const char* const logFileName = "dv_db_migrate.log";

// Exit codes tell the starting script which handler ended the run; an
// interrupted run ends with 128 plus the signal's number.
enum ExitCode {
    Completed = 0,
    InvalidArgument = 1,
    NotReady = 1,
    RuntimeError = 2,
    OtherError = 3,
    VerificationFailed = 4
};

// Refuses a configuration path that could block the run or never end, or
// that leads nowhere (a loop of links, a folder that cannot be searched): a
// folder still passes and reads as empty settings.
void requireReadableConfiguration(const fs::path& configPath) {
    std::error_code ec;
    const fs::file_status status = fs::status(configPath, ec);
    if (status.type() == fs::file_type::not_found)
        throw std::invalid_argument("Error: Configuration file does not exist");
    if (ec)
        throw std::invalid_argument("Error: Configuration file cannot be read: " + ec.message());
    if (fs::is_directory(status)) return;
    if (!fs::is_regular_file(status))
        throw std::invalid_argument("Error: Configuration file is not a regular file");
    if (fs::file_size(configPath) > platform::maxProfileFileSize)
        throw std::invalid_argument("Error: Configuration file is larger than 1 MiB");
}

// An error's text as a finding of the check: "Error: The COPY session ..."
// becomes "the COPY session ...".
std::string findingText(std::string text) {
    for (const char* prefix : {"Error: ", "Warning: "})
        if (text.starts_with(prefix)) text.erase(0, std::string_view(prefix).size());
    // A word, not a name such as "SQL Error".
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

const char* const rolledBackMessage = "Rolled back: the destination is unchanged";

// What a program that a stop ends without the database's answer leaves.
const char* const rowUnderWay = "the row under way may or may not have arrived";
const char* const notCommitted = "the transaction was not committed, and the server rolls it back";
const char* const commitUnderWay = "the COMMIT under way may or may not have taken effect";

// Ends a transaction that the run leaves open, by an error, a stop or a
// failed verification, before the connection goes; the message follows the
// error's own. A dry run ends its transaction here too, when it is done.
class RollbackOnExit {
public:
    RollbackOnExit(db::Destination& destination, std::optional<bool>& rolledBack)
        : destination(destination), rolledBack(rolledBack) {}
    ~RollbackOnExit() { now(); }
    void now() noexcept {
        if (!destination.inTransaction()) return;
        destination.rollBack();
        rolledBack = true;
    }
    RollbackOnExit(const RollbackOnExit&) = delete;
    RollbackOnExit& operator=(const RollbackOnExit&) = delete;

private:
    db::Destination& destination;
    std::optional<bool>& rolledBack;
};

void commit(db::Destination& destination, std::optional<bool>& rolledBack) {
    try {
        destination.commit();
    } catch (...) {
        // Its answer lost with the connection: it may have committed.
        if (!destination.inTransaction()) rolledBack.reset();
        throw;
    }
}

// The last line of a run with options: what was copied, in how long, and
// what the options added to it. A run without options ends as it always did.
void announceVerdict(const Options& options, const std::vector<db::TableFigures>& tables,
                     std::chrono::steady_clock::time_point started) {
    if (!options.anyOption) return;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    std::uint64_t rows = 0;
    for (const db::TableFigures& table : tables) rows += table.rowsMigrated;
    std::string text =
        "Completed: " + db::counted(tables.size(), "table") + ", " + db::counted(rows, "row") +
        " in " +
        db::durationText(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    if (options.verify) text += "; verified";
    if (options.dryRun)
        text += "; rolled back (dry run)";
    else if (options.singleTransaction)
        text += "; committed";
    text += '\n';
    std::cout << text << std::flush;
    logger.write(text);
}

ExitCode run(const Options& options, RunReport& record, StopWatch& stopWatch,
             const db::TableCompleted& tableCompleted, db::RowsSoFar* rowsSoFar) {
    const auto configPath = fs::current_path() / configFileName;
    requireReadableConfiguration(configPath);

    // A check leaves the last run's log as it was.
    if (!options.check) {
        switch (logger.openLog((fs::current_path() / logFileName).string())) {
            case Logger::Opening::Opened:
                break;
            case Logger::Opening::CannotOpen:
                std::cout << "Warning: Can't open log file" << std::endl;
                break;
            case Logger::Opening::HeldByAnotherRun:
                throw std::invalid_argument("Error: Another migration is running in this folder");
        }
    }

    Password sourcePassword;
    Password destinationPassword;
    // A stop asked for from here on ends the program during the prompts.
    interruption::stopIfRequested();
    {
        // A run that reports stops after the prompt, so that its report tells of the stop.
        const platform::PasswordPrompt prompt(options.reportPath.empty()
                                                  ? platform::PasswordPrompt::OnStop::EndProgram
                                                  : platform::PasswordPrompt::OnStop::EndInput);
        // Unbuffered, so that no stdio buffer keeps a copy of the typed passwords.
        std::setvbuf(stdin, nullptr, _IONBF, 0);
        std::cout << "Enter the password for source database: " << std::flush;
        const auto stopIfRequested = [] {
            try {
                interruption::stopIfRequested();
            } catch (const Interrupted&) {
                std::cout << std::endl;
                throw;
            }
        };
        // A byte more than the longest password, so that the connection refuses it for its length.
        sourcePassword.readLine(std::cin, longestPassword + 1);
        stopIfRequested();
        std::cout << "\nEnter the password for destination database: " << std::flush;
        destinationPassword.readLine(std::cin, longestPassword + 1);
        stopIfRequested();
    }
    std::cout << std::endl;

    const MigrationConfig config(configPath.string());
    // Drivers settle their text encoding as they connect.
    platform::useUtf8WithDrivers();
    DBConnection source(config.source.connectionName, config.source.login, sourcePassword,
                        config.source.schema, config.source.loginTimeoutSeconds);
    sourcePassword.wipe();
    DBConnection destination(
        config.destination.connectionName, config.destination.login, destinationPassword,
        config.destination.schema, config.destination.loginTimeoutSeconds,
        options.singleTransaction ? Transactions::Single : Transactions::PerStatement);
    // The session that names who holds a lock the run waits for; its copy of
    // the password goes once it has connected, as the others' do.
    DBConnection observer(config.destination.connectionName, config.destination.login,
                          destinationPassword, config.destination.schema,
                          config.destination.loginTimeoutSeconds);
    destinationPassword.wipe();

    // A product of neither known kind ends the run like a wrong pair of kinds;
    // the destination is not connected when the source is already unknown.
    if (!connectSide("source", source)) throw std::invalid_argument(kindsMessage);
    interruption::stopIfRequested();
    // A check opens every destination session the run would, and what would
    // end the run is a finding of the check instead.
    db::SessionFindings sessionFindings;
    const auto orFinding = [&](const auto& step) {
        if (!options.check) return step();
        try {
            step();
        } catch (const std::invalid_argument& e) {
            sessionFindings.problems.push_back(findingText(e.what()));
        } catch (const std::runtime_error& e) {
            sessionFindings.problems.push_back(findingText(e.what()));
        }
    };
    // A run in one transaction writes through a libpq session where it can,
    // which logs in with the destination's password before that is wiped.
    db::copy::OpenedSession copy;
    const auto openCopy = [&](const Password& password) {
        orFinding([&] { copy = db::copy::openCopySession(destination, password); });
    };
    const bool copies = options.singleTransaction && !options.inserts;
    if (!connectSide("destination", destination,
                     copies ? DBConnection::SameLogin(openCopy) : nullptr))
        throw std::invalid_argument(kindsMessage);
    checkCompatibility(source, destination);
    limitSession(destination, options.lockWaitSeconds);
    if (copy.session) orFinding([&] { db::copy::alignSession(destination, *copy.session); });
    if (!copy.unavailable.empty()) {
        const std::string line = db::copy::withoutCopyLine(copy.unavailable);
        if (options.check) {
            sessionFindings.warnings.push_back(findingText(line));
        } else {
            std::cout << line << std::endl;
            logger.write(line + "\n");
        }
    }
    const db::sessions::Reach reach =
        db::sessions::reachOf(queryText(destination.hdbc(), db::sessions::reachQuery));
    // A check writes nothing: its COPY session is only held open, as the run would hold it.
    const std::unique_ptr<db::copy::PgSession> heldOpen =
        options.check ? std::move(copy.session) : nullptr;
    db::Destination writer(destination, std::move(copy.session));
    // Once the sessions that write are open, so that the watch's takes no
    // place they need.
    LockWatch lockWatch(observer, writer.queryNumber("SELECT pg_backend_pid()"), reach);
    if (options.check) {
        // A run goes on without its lock watch, naming no holder while it
        // waits: a warning, so that the verdict says what the run would do.
        if (std::string failure = lockWatch.failure(); !failure.empty())
            sessionFindings.warnings.push_back(
                "the run would name no holder of a lock it waits for: " + failure);
        record.check = db::checkPlan(
            source, destination,
            {.verify = options.verify, .resetSequences = options.resetSequences}, sessionFindings);
        return record.check->ready() ? Completed : NotReady;
    }
    if (!writer.takeMigrationLock())
        throw std::invalid_argument(
            "Error: Another migration is running on the destination database");
    interruption::stopIfRequested();
    const auto copyStarted = std::chrono::steady_clock::now();
    RollbackOnExit rollback(writer, record.rolledBack);
    if (options.singleTransaction) writer.beginTransaction();
    stopWatch.leaves(options.singleTransaction ? notCommitted : rowUnderWay);
    record.copying = true;
    if (!db::runMigrationPlan(source, writer,
                              {.verify = options.verify, .resetSequences = options.resetSequences},
                              record.tables, record.sequencesReset, tableCompleted, rowsSoFar))
        return VerificationFailed;
    // A stop after the last row read still keeps the COMMIT from going out,
    // and so does a lost lock.
    interruption::stopIfRequested();
    writer.confirmMigrationLock();
    if (writer.inTransaction()) {
        // Where the run would have committed: first what the COMMIT would
        // check, the deferred constraints, which a rollback never checks.
        if (options.dryRun) {
            writer.execute("SET CONSTRAINTS ALL IMMEDIATE");
            rollback.now();
        } else {
            stopWatch.leaves(commitUnderWay);
            commit(writer, record.rolledBack);
        }
    }
    announceVerdict(options, record.tables, copyStarted);
    return Completed;
}

}  // namespace

int main(int argc, char** argv) {
    platform::openMissingStandardStreams();
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const OptionError& e) {
        std::cerr << "dv_migrate: " << e.what() << "\nTry 'dv_migrate --help'." << std::endl;
        return InvalidArgument;
    }
    if (options.help || options.version) {
        std::cout << (options.help ? usageText : versionText) << std::flush;
        return Completed;
    }

    platform::catchStopSignals();
    RunReport record(options, db::planFigures());
    std::optional<fs::path> reportPath;
    // The run's thread writes the report when the run starts, after each
    // table and at the end; the stop watch at a forced end, and nothing
    // after that. Held as the log is, for at most a second by the watch.
    std::timed_mutex recording;
    bool forcedEnd = false;

    int result = Completed;
    const auto ended = [&](const char* how, const std::string& text) {
        const std::lock_guard lock(recording);
        record.fail(how, text, std::current_exception());
    };
    // With `recording` held.
    const auto writeRecord = [&] { writeReport(*reportPath, reportJson(record)); };
    const auto writeRunning = [&] {
        if (!reportPath || forcedEnd) return;
        // One that cannot be written meanwhile costs the run nothing: the last one tells.
        try {
            writeRecord();
        } catch (const std::runtime_error&) {
        }
    };
    const auto tableCompleted = [&](std::size_t completed) {
        const std::lock_guard lock(recording);
        record.tablesCompleted = completed;
        writeRunning();
    };
    // And while a table's rows are copied, as the timer asks.
    db::RowsSoFar rowsSoFar([&] {
        const std::lock_guard lock(recording);
        writeRunning();
    });
    std::optional<ReportTimer> reportTimer;
    // Its thread ends the program while the run's thread waits on the
    // database: what that thread last left in the record stays.
    StopWatch stopWatch([&](const std::string& entry, int exitCode) {
        std::cerr << entry << std::endl;
        logger.writeLast(entry);
        const std::unique_lock lock(recording, std::chrono::seconds(1));
        if (!lock || !reportPath) return;
        forcedEnd = true;
        record.fail("interrupted", entry);
        // The program no longer knows how the transaction ends.
        record.rolledBack.reset();
        record.finish(exitCode);
        try {
            writeRecord();
        } catch (const std::exception&) {
        }
    });
    try {
        try {
            if (!options.reportPath.empty()) {
                prepareReport(options.reportPath, {fs::current_path() / configFileName,
                                                   fs::current_path() / logFileName});
                const std::lock_guard lock(recording);
                reportPath = options.reportPath;
                writeRunning();
                reportTimer.emplace(rowsSoFar);
            }
            result =
                run(options, record, stopWatch, tableCompleted, reportPath ? &rowsSoFar : nullptr);
            const std::lock_guard lock(recording);
            record.result = result == VerificationFailed ? "verification failed"
                            : result != Completed        ? "not ready"
                            : options.check              ? "ready"
                                                         : "completed";
        } catch (const Interrupted& e) {
            std::cerr << e.what() << std::endl;
            ended("interrupted", e.what());
            logger.write(e.what());
            result = e.exitCode();
        } catch (const std::invalid_argument& e) {
            std::cout << e.what() << std::endl;
            ended("failed", e.what());
            logger.write(e.what());
            result = InvalidArgument;
        } catch (const ConnectionError& e) {
            std::cerr << e.shown << std::endl;
            ended("failed", e.shown);
            logger.write(e.what());
            result = RuntimeError;
        } catch (const std::runtime_error& e) {
            std::cerr << e.what() << std::endl;
            ended("failed", e.what());
            logger.write(e.what());
            result = RuntimeError;
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            ended("failed", e.what());
            logger.write(e.what());
            result = OtherError;
        }
        // A dry run that completed says so in its verdict.
        if (record.rolledBack.value_or(false) && result != Completed) {
            std::cerr << rolledBackMessage << std::endl;
            logger.write(rolledBackMessage);
        }
        logger.closeLog();
    } catch (const std::runtime_error& e) {
        // Only the log throws here: it has closed itself and is not written again.
        std::cerr << e.what() << std::endl;
        ended("failed", e.what());
        result = RuntimeError;
    }

    const std::lock_guard lock(recording);
    if (reportPath && !forcedEnd) {
        record.finish(result);
        try {
            writeRecord();
        } catch (const std::runtime_error& e) {
            std::cerr << e.what() << std::endl;
            // A script that waits for the report must not read success.
            if (result == Completed) result = RuntimeError;
        }
    }
    return result;
}
