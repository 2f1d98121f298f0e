// One start of the program is one migration run: find the configuration,
// open the log, take the two passwords, connect, check, migrate.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "app/Logger.h"
#include "app/MigrationConfig.h"
#include "app/Platform.h"
#include "db/MigrationPlan.h"
#include "odbc/CompatibilityChecks.h"
#include "odbc/DBConnection.h"
#include "odbc/Password.h"

namespace {

const char* const configFileName = "dv_migrate.ini";
const char* const logFileName = "dv_db_migrate.log";

// Exit codes tell the starting script which handler ended the run.
enum ExitCode { Completed = 0, InvalidArgument = 1, RuntimeError = 2, OtherError = 3 };

void run() {
    const auto configPath = std::filesystem::current_path() / configFileName;
    if (!std::filesystem::exists(configPath))
        throw std::invalid_argument("Error: Configuration file does not exist");

    if (!logger.openLog((std::filesystem::current_path() / logFileName).string()))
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
    // Drivers settle their text encoding as they connect.
    platform::useUtf8WithDrivers();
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
    db::runMigrationPlan(source, destination);
}

}  // namespace

int main() {
    ExitCode result = Completed;
    try {
        run();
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
