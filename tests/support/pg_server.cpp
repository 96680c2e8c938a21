/*
 * Builds a throwaway PostgreSQL cluster by running initdb and pg_ctl as child processes, then
 * makes databases on it through libpq. The constructor returns at the first step that fails,
 * leaving the reason in failure_ and running_ false. Data, socket and logs live in folder_, which
 * the destructor removes, so a log named in failure_ can be read only while the object lives.
 */
#include "support/pg_server.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qtc::test {
namespace {

namespace fs = std::filesystem;

// The server's programs: $QTC_PG_BIN, else the newest Debian installation.
std::string serverPrograms() {
    if (const char* bin = std::getenv("QTC_PG_BIN")) return bin;
    std::string best;
    std::error_code ec;
    // With ec passed, a missing folder gives an empty loop instead of an exception; the empty
    // result then becomes the constructor's failure text.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string bin = (entry.path() / "bin").string();
        if (fs::exists(bin + "/initdb") && bin > best) best = bin;
    }
    return best;
}

// The user the clusters' superuser is called; tests connect as it through the socket.
constexpr const char* kSuperuser = "timeclock";

}  // namespace

PgServer::PgServer() {
    const std::string bin = serverPrograms();
    if (bin.empty()) {
        failure_ = "no PostgreSQL server programs (initdb, pg_ctl) are installed";
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "qtc-pg-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        failure_ = "cannot make a temporary folder";
        return;
    }
    // mkdtemp has put the real name in place of the X's. folder_ is set only now because the
    // destructor takes an empty folder_ to mean there is nothing to stop or remove.
    folder_ = pattern;
    if (::geteuid() == 0) {
        // The server refuses to run as root: the cluster belongs to the postgres account.
        const passwd* pw = ::getpwnam("postgres");
        if (pw == nullptr || ::chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            failure_ = "running as root, and the postgres account is missing";
            return;
        }
        account_ = "postgres";
    }
    ::chmod(folder_.c_str(), 0700);
    const std::string data = folder_ + "/data";
    if (!runServerProgram(bin + "/initdb", {"-D", data, "-U", kSuperuser, "-A", "trust", "-E",
                                            "UTF8", "--locale=C", "--no-sync"})) {
        failure_ = "initdb failed (see " + folder_ + "/programs.log)";
        return;
    }
    {
        // PostgreSQL uses the last value given for a setting, so lines appended here win over
        // those initdb wrote. The block closes the stream, so they are written out before start()
        // runs the server.
        std::ofstream conf(data + "/postgresql.conf", std::ios::app);
        // With no TCP address the port only names the socket file, so servers in different folders
        // can share 5432.
        conf << "listen_addresses = ''\n"
             << "unix_socket_directories = '" << folder_ << "'\n"
             << "port = 5432\n";
        // Tests need no durability; QTC_PG_DURABLE=1 keeps the server's defaults (for
        // benchmarks that should pay for each commit's flush as a business server does).
        if (std::getenv("QTC_PG_DURABLE") == nullptr) {
            conf << "fsync = off\n"
                 << "full_page_writes = off\n";
        }
    }
    start();
}

PgServer::~PgServer() {
    if (folder_.empty()) return;
    if (running_) {
        // -w waits for the server to end before its folder is removed; immediate skips the
        // shutdown checkpoint, which a cluster about to be deleted does not need.
        runServerProgram(serverPrograms() + "/pg_ctl",
                         {"-D", folder_ + "/data", "-m", "immediate", "-w", "stop"});
    }
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

std::string PgServer::connection(const std::string& name) const {
    return "host=" + folder_ + " port=5432 user=" + kSuperuser + " dbname=" + name;
}

std::string PgServer::newDatabase() {
    const std::string name = "clock" + std::to_string(++databases_);
    PGconn* conn = PQconnectdb(connection().c_str());
    // After a failed connection PQexec gives null, which PQresultStatus reports as an error and
    // PQclear accepts, so one check covers both.
    PGresult* r = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    const bool made = PQresultStatus(r) == PGRES_COMMAND_OK;
    // The message belongs to conn, so it is copied before PQfinish frees it.
    if (!made) failure_ = PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    return made ? connection(name) : std::string{};
}

bool PgServer::stop() {
    running_ = !runServerProgram(serverPrograms() + "/pg_ctl",
                                 {"-D", folder_ + "/data", "-m", "fast", "-w", "stop"});
    return !running_;
}

bool PgServer::start() {
    running_ = runServerProgram(
        serverPrograms() + "/pg_ctl",
        {"-D", folder_ + "/data", "-l", folder_ + "/server.log", "-w", "-t", "60", "start"});
    if (!running_) failure_ = "the server did not start (see " + folder_ + "/server.log)";
    return running_;
}

bool PgServer::runServerProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (!account_.empty()) argv = {"/usr/sbin/runuser", "-u", account_, "--"};
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string log = folder_ + "/programs.log";
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed execv shows as exit 127 and a crash as a signal; both give false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qtc::test
