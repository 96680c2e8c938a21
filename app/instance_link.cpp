#include "app/instance_link.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace qtc {
namespace {

// The request and its answer on the socket: one line each.
constexpr char kFrontRequest[] = "front\n";
constexpr char kDoneAnswer[] = "done\n";

}  // namespace

QString instanceSocketName(const QString& folder) {
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) canonical = QFileInfo(folder).absoluteFilePath();
    const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(20));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder is the user's own (mode 0700); the shared temporary folder is not, so
    // there the user's id keeps two accounts on one data folder apart.
    if (runtime.startsWith(QLatin1Char('/')) && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/quillex-timeclock-") + tag + QStringLiteral(".socket");
    return QDir::tempPath() + QStringLiteral("/quillex-timeclock-%1-").arg(getuid()) + tag +
           QStringLiteral(".socket");
}

InstanceListener::InstanceListener(const QString& folder, std::function<void()> bringToFront)
    : server_(std::make_unique<QLocalServer>()), bringToFront_(std::move(bringToFront)) {
    const QString name = instanceSocketName(folder);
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
    QLocalSocket socket;
    socket.connectToServer(instanceSocketName(folder));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kFrontRequest);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    return socket.readLine(64) == kDoneAnswer;
}

}  // namespace qtc
