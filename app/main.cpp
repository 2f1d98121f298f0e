// One start of the program is one migration run: find the configuration,
// open the log, take the two passwords, connect, check, migrate.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "app/Logger.h"
#include "app/MigrationConfig.h"
#include "app/Options.h"
#include "app/Platform.h"
#include "db/MigrationPlan.h"
#include "db/PlanCheck.h"
#include "odbc/CompatibilityChecks.h"
#include "odbc/DBConnection.h"
#include "odbc/Password.h"

namespace {

const char* const configFileName = "dv_migrate.ini";
const char* const logFileName = "dv_db_migrate.log";

// Exit codes tell the starting script which handler ended the run.
enum ExitCode {
    Completed = 0,
    InvalidArgument = 1,
    NotReady = 1,
    RuntimeError = 2,
    OtherError = 3,
    VerificationFailed = 4
};

ExitCode run(const Options& options) {
    const auto configPath = std::filesystem::current_path() / configFileName;
    if (!std::filesystem::exists(configPath))
        throw std::invalid_argument("Error: Configuration file does not exist");

    // A check leaves the last run's log as it was.
    if (!options.check && !logger.openLog((std::filesystem::current_path() / logFileName).string()))
        std::cout << "Warning: Can't open log file" << std::endl;

    platform::disableConsoleEcho();
    // Unbuffered, so that no stdio buffer keeps a copy of the typed passwords.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    Password sourcePassword;
    Password destinationPassword;
    std::cout << "Enter the password for source database: " << std::flush;
    sourcePassword.readLine(std::cin);
    std::cout << "\nEnter the password for destination database: " << std::flush;
    destinationPassword.readLine(std::cin);
    std::cout << std::endl;

    const MigrationConfig config(configPath.string());
    DBConnection source(config.source.connectionName, config.source.login, sourcePassword,
                        config.source.schema);
    sourcePassword.wipe();
    DBConnection destination(config.destination.connectionName, config.destination.login,
                             destinationPassword, config.destination.schema);
    destinationPassword.wipe();

    // A product of neither known kind ends the run like a wrong pair of kinds;
    // the destination is not connected when the source is already unknown.
    if (!source.connect() || !destination.connect()) throw std::invalid_argument(kindsMessage);
    checkCompatibility(source, destination);
    if (options.check) return db::checkPlan(source, destination).ready() ? Completed : NotReady;
    return db::runMigrationPlan(source, destination, options).proven() ? Completed
                                                                       : VerificationFailed;
}

}  // namespace

int main(int argc, char** argv) {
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

    ExitCode result = Completed;
    try {
        result = run(options);
    } catch (const std::invalid_argument& e) {
        std::cout << e.what() << std::endl;
        logger.write(e.what());
        result = InvalidArgument;
    } catch (const std::runtime_error& e) {
        std::cerr << e.what() << std::endl;
        logger.write(e.what());
        result = RuntimeError;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        logger.write(e.what());
        result = OtherError;
    }
    logger.closeLog();
    return result;
}
