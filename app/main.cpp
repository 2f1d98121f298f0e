// One start of the program is one migration run: find the configuration,
// open the log, take the two passwords, connect, check, migrate. What each
// option changes in that order: doc/design.md.

#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "app/Logger.h"
#include "app/MigrationConfig.h"
#include "app/Options.h"
#include "app/RunReport.h"
#include "app/platform/Interruption.h"
#include "app/platform/Platform.h"
#include "db/MigrationPlan.h"
#include "db/check/PlanCheck.h"
#include "odbc/CompatibilityChecks.h"
#include "odbc/DBConnection.h"
#include "odbc/MigrationLock.h"
#include "odbc/Password.h"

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

// Refuses a configuration path that could block the run or never end: a
// folder still passes and reads as empty settings.
void requireReadableConfiguration(const fs::path& configPath) {
    if (!fs::exists(configPath))
        throw std::invalid_argument("Error: Configuration file does not exist");
    const fs::file_status status = fs::status(configPath);
    if (fs::is_directory(status)) return;
    if (!fs::is_regular_file(status))
        throw std::invalid_argument("Error: Configuration file is not a regular file");
    if (fs::file_size(configPath) > platform::maxProfileFileSize)
        throw std::invalid_argument("Error: Configuration file is larger than 1 MiB");
}

const char* const rolledBackMessage = "Rolled back: the destination is unchanged";

// Ends a transaction that the run leaves open, by an error, a stop or a
// failed verification, before the connection goes; the message follows the
// error's own.
class RollbackOnExit {
public:
    RollbackOnExit(DBConnection& destination, std::optional<bool>& rolledBack)
        : destination(destination), rolledBack(rolledBack) {}
    ~RollbackOnExit() {
        if (!destination.inTransaction()) return;
        destination.rollBack();
        rolledBack = true;
    }
    RollbackOnExit(const RollbackOnExit&) = delete;
    RollbackOnExit& operator=(const RollbackOnExit&) = delete;

private:
    DBConnection& destination;
    std::optional<bool>& rolledBack;
};

void commit(DBConnection& destination, std::optional<bool>& rolledBack) {
    try {
        destination.commit();
    } catch (...) {
        // Its answer lost with the connection: it may have committed.
        if (!destination.inTransaction()) rolledBack.reset();
        throw;
    }
}

ExitCode run(const Options& options, RunReport& record) {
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
        sourcePassword.readLine(std::cin);
        stopIfRequested();
        std::cout << "\nEnter the password for destination database: " << std::flush;
        destinationPassword.readLine(std::cin);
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
    destinationPassword.wipe();

    // A product of neither known kind ends the run like a wrong pair of kinds;
    // the destination is not connected when the source is already unknown.
    if (!source.connect()) throw std::invalid_argument(kindsMessage);
    interruption::stopIfRequested();
    if (!destination.connect()) throw std::invalid_argument(kindsMessage);
    checkCompatibility(source, destination);
    if (options.check) {
        record.check = db::checkPlan(source, destination);
        return record.check->ready() ? Completed : NotReady;
    }
    if (!takeMigrationLock(destination))
        throw std::invalid_argument(
            "Error: Another migration is running on the destination database");
    interruption::stopIfRequested();
    const RollbackOnExit rollback(destination, record.rolledBack);
    if (options.singleTransaction) destination.beginTransaction();
    if (!db::runMigrationPlan(source, destination, {.verify = options.verify}, record.tables))
        return VerificationFailed;
    if (destination.inTransaction()) commit(destination, record.rolledBack);
    return Completed;
}

// The record of a run about to start: every table of the plan, nothing done.
RunReport startRecord(const Options& options) {
    RunReport record;
    record.mode = options.check               ? "check"
                  : options.singleTransaction ? "single-transaction"
                                              : "default";
    record.started = std::time(nullptr);
    record.tables = db::planFigures();
    if (record.mode == "single-transaction") record.rolledBack = false;
    return record;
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
        std::cout << (options.help ? usageText : versionLine()) << std::flush;
        return Completed;
    }

    platform::catchStopSignals();
    RunReport record = startRecord(options);
    std::optional<fs::path> reportPath;

    int result = Completed;
    const auto ended = [&](const char* how, const char* error) {
        record.result = how;
        record.error = error;
    };
    try {
        try {
            if (!options.reportPath.empty()) {
                prepareReport(options.reportPath, {fs::current_path() / configFileName,
                                                   fs::current_path() / logFileName});
                reportPath = options.reportPath;
            }
            result = run(options, record);
            record.result = result == Completed            ? "completed"
                            : result == VerificationFailed ? "verification failed"
                                                           : "not ready";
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
        if (record.rolledBack.value_or(false)) {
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

    if (reportPath) {
        record.finished = std::time(nullptr);
        record.exitCode = result;
        try {
            writeReport(*reportPath, reportJson(record));
        } catch (const std::runtime_error& e) {
            std::cerr << e.what() << std::endl;
            // A script that waits for the report must not read success.
            if (result == Completed) result = RuntimeError;
        }
    }
    return result;
}
