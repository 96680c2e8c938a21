#include "app/instance_link.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>

namespace qtc {
namespace {

// The request and its answer on the socket: one line each.
constexpr char kFrontRequest[] = "front\n";
constexpr char kDoneAnswer[] = "done\n";
// A client that has not asked within this time is dropped, and no more than this many are
// served at once, so idle connections cannot tie the program up.
constexpr int kClientIdleMs = 3000;
constexpr int kMostClients = 8;

// A folder only this user can enter: owned by the user, no rights for group or others, not a
// link. Made (mode 0700) when missing.
bool privateFolder(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// The user id of the program at the other end of a connected local socket; -1 when unknown.
long peerUser(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return -1;
    return static_cast<long>(peer.uid);
}

}  // namespace

QString instanceSocketName(const QString& folder) {
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) canonical = QFileInfo(folder).absoluteFilePath();
    const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(20));
    const QString file = QStringLiteral("/quillex-timeclock-") + tag + QStringLiteral(".socket");
    // The runtime folder is the user's own (mode 0700). Without one, a folder of the user's own
    // in the temporary folder, so no other account can take the socket's name first; when
    // another account already made that folder, one in the user's home.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && privateFolder(QFile::encodeName(runtime)))
        return runtime + file;
    const QString temporary =
        QDir::tempPath() + QStringLiteral("/quillex-timeclock-%1").arg(getuid());
    if (privateFolder(QFile::encodeName(temporary))) return temporary + file;
    const QString home = QDir::homePath() + QStringLiteral("/.quillex-timeclock-sockets");
    if (privateFolder(QFile::encodeName(home))) return home + file;
    return {};
}

InstanceListener::InstanceListener(const QString& folder, std::function<void()> bringToFront)
    : server_(std::make_unique<QLocalServer>()), bringToFront_(std::move(bringToFront)) {
    const QString name = instanceSocketName(folder);
    if (name.isEmpty()) return;
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        // Someone answering there is another program on this folder started without the
        // launcher: it keeps its socket. Nobody answering: a leftover, replaced.
        if (server_->serverError() != QAbstractSocket::AddressInUseError) return;
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500)) return;
        QLocalServer::removeServer(name);
        if (!server_->listen(name)) return;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client,
                             &QLocalSocket::deleteLater);
            // Only this user's programs are answered, a few at a time, each for a few seconds.
            if (peerUser(client->socketDescriptor()) != static_cast<long>(::getuid()) ||
                server_->findChildren<QLocalSocket*>().size() > kMostClients) {
                client->abort();
                client->deleteLater();
                continue;
            }
            QTimer::singleShot(kClientIdleMs, client, [client] { client->abort(); });
            QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (!client->canReadLine()) {
                    if (client->bytesAvailable() > 64) client->abort();
                    return;
                }
                const QByteArray line = client->readLine(64);
                if (line == kFrontRequest) {
                    if (bringToFront_) bringToFront_();
                    client->write(kDoneAnswer);
                    client->flush();
                }
                client->disconnectFromServer();
            });
        }
    });
}

InstanceListener::~InstanceListener() = default;

bool InstanceListener::listening() const { return server_->isListening(); }

bool askRunningProgramToFront(const QString& folder, int timeoutMs) {
    const QString name = instanceSocketName(folder);
    if (name.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // Only a program of this user is asked: another account's socket under the name is not.
    if (peerUser(socket.socketDescriptor()) != static_cast<long>(::getuid())) return false;
    socket.write(kFrontRequest);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    return socket.readLine(64) == kDoneAnswer;
}

}  // namespace qtc
