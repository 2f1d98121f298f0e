#include "PgCluster.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef DV_PG_BINDIR
// The build may define another folder. Both initdb and postgres come from it, so the data folder
// and the server that opens it are of the same version.
#define DV_PG_BINDIR "/usr/lib/postgresql/15/bin"
#endif

namespace fs = std::filesystem;

namespace testbed {

PgSession::PgSession(const std::string& conninfo) : conn(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it. The
        // destructor does not run when a constructor throws, hence the PQfinish here.
        const std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot connect to the test cluster: " + message);
    }
    // Without this, libpq prints server notices to the test's standard error.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
}

PgSession::~PgSession() {
    PQfinish(conn);
}

void PgSession::exec(const std::string& sql) {
    query(sql);
}

// PQexec accepts several statements separated by semicolons but returns only the last result, so
// the rows are those of the last statement. A command without rows gives an empty list.
Rows PgSession::query(const std::string& sql) {
    PGresult* result = PQexec(conn, sql.c_str());
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // Copied first, because PQclear frees the text along with the result.
        const std::string message = PQresultErrorMessage(result);
        PQclear(result);
        throw std::runtime_error("SQL failed: " + message + "in: " + sql.substr(0, 300));
    }
    Rows rows;
    for (int r = 0; r < PQntuples(result); ++r) {
        rows.emplace_back();
        for (int c = 0; c < PQnfields(result); ++c)
            rows.back().push_back(PQgetisnull(result, r, c) ? "NULL" : PQgetvalue(result, r, c));
    }
    PQclear(result);
    return rows;
}

namespace {

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. Closing
// the socket gives up the port, so the result is a hint and not a reservation.
int freeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free loopback port");
    close(s);
    return ntohs(address.sin_port);
}

std::string randomText(std::size_t n) {
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device device;
    std::string text;
    // The - 1 leaves out the terminating null. Only letters and digits come out, so the text can
    // stand inside a quoted SQL string without escaping.
    for (std::size_t i = 0; i < n; ++i) text += alphabet[device() % (sizeof alphabet - 1)];
    return text;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

void PgCluster::makeFolders() {
    char pattern[] = "/tmp/dv-pg-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    socketFolder = folder;
    dataFolder = folder + "/data";
    logFile = folder + "/server.log";
    const auto account = serverAccount();
    if (account && chown(folder.c_str(), account->first, account->second) != 0)
        throw std::runtime_error("cannot hand " + folder + " to the server account");
}

void PgCluster::runTool(const std::string& tool, const std::vector<std::string>& arguments) {
    ProcessOptions options;
    options.argv = {std::string(DV_PG_BINDIR) + "/" + tool};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.runAs = serverAccount();
    options.outputFile = logFile;
    ChildProcess child(options);
    if (child.wait() != 0) throw std::runtime_error(tool + " failed:\n" + fileText(logFile));
}

PgCluster::PgCluster() : rolePassword("Pw-" + randomText(12)) {
    makeFolders();
    runTool("initdb", {"-D", dataFolder, "-U", "postgres", "-E", "UTF8", "--no-locale",
                       "--auth-local=trust", "--auth-host=scram-sha-256", "--no-sync"});
    start();
    session("postgres")
        ->exec("CREATE ROLE " + std::string(login) + " LOGIN CREATEDB PASSWORD '" + rolePassword +
               "'");
}

PgCluster::PgCluster(StandbyOf of) : rolePassword(of.primary.rolePassword) {
    makeFolders();
    // -R leaves standby.signal and the primary's address for the standby.
    runTool("pg_basebackup", {"-D", dataFolder, "-h", of.primary.socketFolder, "-p",
                              std::to_string(of.primary.portNumber), "-U", "postgres", "-R",
                              "--checkpoint=fast", "--no-sync"});
    start();
}

void PgCluster::start() {
    // A port found free may be taken before the server binds it: try again.
    for (int attempt = 0; attempt < 5 && !server; ++attempt) {
        portNumber = freeLoopbackPort();
        ProcessOptions start;
        start.argv = {std::string(DV_PG_BINDIR) + "/postgres",
                      "-D",
                      dataFolder,
                      "-p",
                      std::to_string(portNumber),
                      "-k",
                      socketFolder,
                      "-c",
                      "listen_addresses=127.0.0.1",
                      "-c",
                      "synchronous_commit=off",
                      "-c",
                      "max_connections=40"};
        // Tests need no durability; a benchmark of commits does.
        if (!std::getenv("DV_DURABLE_CLUSTER"))
            start.argv.insert(start.argv.end(), {"-c", "fsync=off", "-c", "full_page_writes=off"});
        start.runAs = serverAccount();
        start.outputFile = logFile;
        start.deathSignal = SIGQUIT;
        auto candidate = std::make_unique<ChildProcess>(start);
        const std::string conninfo = "host=" + socketFolder +
                                     " port=" + std::to_string(portNumber) +
                                     " dbname=postgres user=postgres";
        for (int i = 0; i < 300 && candidate->running(); ++i) {
            if (PQping(conninfo.c_str()) == PQPING_OK) {
                server = std::move(candidate);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!server) {
        const std::string log = fileText(logFile);
        fs::remove_all(folder);
        throw std::runtime_error("the test cluster did not start:\n" + log);
    }
}

PgCluster::~PgCluster() {
    stop();
}

// Can be called more than once: the reset pointer and the cleared folder name make later calls,
// including the destructor's, do nothing.
void PgCluster::stop() {
    if (server) {
        server->signal(SIGINT);  // fast shutdown
        // The server must be gone before its folder is removed, or it could still be writing
        // there.
        server->wait();
        server.reset();
    }
    if (!folder.empty()) {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        folder.clear();
    }
}

// The database name goes into the connection string unquoted, so it must be a plain name without
// spaces or quotes.
std::unique_ptr<PgSession> PgCluster::session(const std::string& database, bool asLogin) const {
    return std::make_unique<PgSession>(
        "host=" + socketFolder + " port=" + std::to_string(portNumber) + " dbname=" + database +
        " user=" + (asLogin ? login : "postgres"));
}

}  // namespace testbed
