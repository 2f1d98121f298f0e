// A throwaway PostgreSQL cluster in a temporary folder, on its own loopback
// port, stopped and removed when the object goes (and by the kernel, through
// a death signal, should the test process die first).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Process.h"

typedef struct pg_conn PGconn;

namespace testbed {

using Rows = std::vector<std::vector<std::string>>;

// A libpq session; SQL that fails throws with the server's message.
class PgSession {
public:
    explicit PgSession(const std::string& conninfo);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    void exec(const std::string& sql);
    // NULL is given as the text "NULL".
    Rows query(const std::string& sql);

private:
    PGconn* conn;
};

class PgCluster {
public:
    PgCluster();
    // A hot standby of `primary`, made from a base backup of it now: it has
    // the primary's databases and roles, and takes no writes.
    struct StandbyOf {
        const PgCluster& primary;
    };
    explicit PgCluster(StandbyOf);
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    int port() const { return portNumber; }
    const std::string& socketDir() const { return socketFolder; }
    // The login the program uses, with its password; it owns the test databases.
    static constexpr const char* login = "dv_tester";
    const std::string& password() const { return rolePassword; }
    // The server's first process, whose children are its sessions and workers.
    pid_t serverPid() const { return server ? server->pid() : -1; }

    // As the superuser, or as the login when `asLogin`.
    std::unique_ptr<PgSession> session(const std::string& database, bool asLogin = false) const;

    void stop();

private:
    void makeFolders();
    // One of the server's programs, as the server's account; its output goes to the log.
    void runTool(const std::string& tool, const std::vector<std::string>& arguments);
    void start();

    std::string folder, socketFolder, dataFolder, logFile;
    int portNumber = 0;
    std::string rolePassword;
    std::unique_ptr<ChildProcess> server;
};

}  // namespace testbed
