#pragma once
// A PostgreSQL server of a test's own: a fresh cluster in a temporary folder, reached only
// through a unix socket in that folder (no TCP port), stopped and removed at the end. The
// server runs as the invoking user, or as the `postgres` account when the tests run as root
// (the server refuses to run as root).

#include <string>
#include <vector>

namespace qtc::test {

class PgServer {
  public:
    // Makes the cluster and starts the server; failure() tells what went wrong when not running.
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    bool running() const { return running_; }
    const std::string& failure() const { return failure_; }

    // A connection string for database `name` on this server.
    std::string connection(const std::string& name = "postgres") const;
    // Creates a new empty database and gives its connection string.
    std::string newDatabase();

    // Stops the server at once (connections are cut) or starts it again; true when done.
    bool stop();
    bool start();

  private:
    // Runs a server program (as the server's account) and waits for it; true on exit 0.
    bool runServerProgram(const std::string& program, const std::vector<std::string>& args);

    std::string folder_;   // holds data/ and the socket
    std::string account_;  // "" when the server runs as the invoking user
    bool running_ = false;
    std::string failure_;
    int databases_ = 0;
};

}  // namespace qtc::test
