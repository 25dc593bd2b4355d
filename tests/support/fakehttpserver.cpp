// SPDX-License-Identifier: MIT
#include "support/fakehttpserver.h"

#include "support/oauthheader.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// A config of our own, so the system's openssl.cnf cannot add or change extensions.
const QByteArray opensslConfig = "[req]\n"
                                 "distinguished_name = dn\n"
                                 "prompt = no\n"
                                 "[dn]\n"
                                 "CN = placeholder\n"
                                 "[authority]\n"
                                 "basicConstraints = critical, CA:TRUE\n"
                                 "keyUsage = critical, keyCertSign, cRLSign\n"
                                 "subjectKeyIdentifier = hash\n"
                                 "[server]\n"
                                 "basicConstraints = critical, CA:FALSE\n"
                                 "keyUsage = critical, digitalSignature\n"
                                 "extendedKeyUsage = serverAuth\n"
                                 "subjectAltName = IP:127.0.0.1\n"
                                 "subjectKeyIdentifier = hash\n"
                                 "authorityKeyIdentifier = keyid\n";

// Returns an empty string on success and the reason otherwise. The wait also fails when the
// program could not be started, so errorString() covers a missing openssl as well as a timeout.
QString runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000))
        return QStringLiteral("openssl %1 did not finish: %2").arg(arguments.value(0), openssl.errorString());
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.value(0), QString::fromLocal8Bit(openssl.readAllStandardError()).trimmed());
    return QString();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes a self-signed authority, then a server key with its signing request, then has the
// authority sign that request. Everything needed is read into memory before returning, because the
// scratch folder is deleted with its contents when this function ends. An empty failure means all
// three parts are usable.
ThrowAwayTls makeThrowAwayTls()
{
    ThrowAwayTls made;
    QTemporaryDir scratch;
    QFile config(scratch.filePath(QStringLiteral("openssl.cnf")));
    // The flush matters: openssl reads this file from another process while it is still open here,
    // and would miss bytes held in the buffer.
    if (!scratch.isValid() || !config.open(QIODevice::WriteOnly) || config.write(opensslConfig) != opensslConfig.size()
        || !config.flush()) {
        made.failure = QStringLiteral("no scratch folder for the TLS material");
        return made;
    }
    const QStringList ecKey = {QStringLiteral("-newkey"),    QStringLiteral("ec"),
                               QStringLiteral("-pkeyopt"),   QStringLiteral("ec_paramgen_curve:prime256v1"),
                               QStringLiteral("-nodes"),     QStringLiteral("-config"),
                               QStringLiteral("openssl.cnf")};
    // The authority's name is the same in every run, so a fixed serial would give different
    // certificates the same issuer and serial pair.
    const auto serial = [] { return QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)); };
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
            + QStringList{QStringLiteral("-extensions"), QStringLiteral("authority"), QStringLiteral("-subj"),
                          QStringLiteral("/O=skirmish tests/CN=throw-away authority"), QStringLiteral("-set_serial"),
                          serial(), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-keyout"),
                          QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem")},
        QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ecKey
            + QStringList{QStringLiteral("-subj"), QStringLiteral("/O=skirmish tests/CN=127.0.0.1"),
                          QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                          QStringLiteral("server.csr")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                    QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-set_serial"), serial(), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), QStringLiteral("openssl.cnf"), QStringLiteral("-extensions"),
                    QStringLiteral("server"), QStringLiteral("-out"), QStringLiteral("server.pem")},
    };
    // The order is fixed, since the last step reads the ca.pem, ca.key and server.csr that the
    // first two write. The first failure ends the loop and is handed back.
    for (const QStringList &step : steps) {
        made.failure = runOpenssl(scratch.path(), step);
        if (!made.failure.isEmpty())
            return made;
    }
    made.authorityPem = contentOf(scratch.filePath(QStringLiteral("ca.pem")));
    made.serverCertificate = QSslCertificate(contentOf(scratch.filePath(QStringLiteral("server.pem"))));
    made.serverKey = QSslKey(contentOf(scratch.filePath(QStringLiteral("server.key"))), QSsl::Ec);
    // An exit code of zero does not prove that the files could be read and parsed, so the results
    // are checked too.
    if (made.authorityPem.isEmpty() || made.serverCertificate.isNull() || made.serverKey.isNull())
        made.failure = QStringLiteral("openssl left no usable authority, certificate or key");
    return made;
}

} // namespace

// Built on first use and kept for the whole process, so every TLS server here presents a
// certificate from the same authority that writeAuthority() saves. A failed attempt is kept as
// well and not repeated.
const ThrowAwayTls &throwAwayTls()
{
    static const ThrowAwayTls made = makeThrowAwayTls();
    return made;
}

FakeHttpServer::FakeHttpServer(Transport transport) : transport(transport)
{
    if (transport == Transport::Tls) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(throwAwayTls().serverCertificate);
        configuration.setPrivateKey(throwAwayTls().serverKey);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        setSslConfiguration(configuration);
    }
    // A TLS connection is pending only once its handshake is done.
    connect(this, &QTcpServer::pendingConnectionAvailable, this, [this]() {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Both containers hold the bare socket pointer. Without this, dropConnections()
                // could touch a deleted socket, and a new socket at the same address could inherit
                // old bytes.
                keptOpen.removeAll(socket);
                buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
    // No port is given, so the system picks a free one and url() reads it back through
    // serverPort().
    listen(QHostAddress::LocalHost);
}

void FakeHttpServer::incomingConnection(qintptr handle)
{
    // Plain HTTP takes the connection as QTcpServer does; TLS shakes hands first.
    if (transport == Transport::Tls)
        QSslServer::incomingConnection(handle);
    else
        QTcpServer::incomingConnection(handle);
}

// Uses the numeric address because the server certificate names only that, not a host name. The
// path needs its leading slash, as it follows the port directly.
QUrl FakeHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(transport == Transport::Tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(serverPort())
                    .arg(path));
}

void FakeHttpServer::answerNext(const QByteArray &path, const CannedReply &reply)
{
    // Queued replies for a path are used up in order, one per request, before its standing entry
    // in replies applies.
    nextReplies[path].append(reply);
}

bool FakeHttpServer::writeAuthority(const QString &path) const
{
    // Asking for the authority creates the TLS material if nothing has yet; if that failed, the
    // PEM is empty and the result is false.
    const QByteArray &pem = throwAwayTls().authorityPem;
    QFile file(path);
    return !pem.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(pem) == pem.size()
        && file.flush();
}

void FakeHttpServer::dropConnections()
{
    // Works on a copy because disconnectFromHost() can emit disconnected at once, and that handler
    // removes the socket from keptOpen.
    const QList<QTcpSocket *> open = keptOpen;
    keptOpen.clear();
    for (QTcpSocket *socket : open)
        socket->disconnectFromHost();
}

QList<ReceivedRequest> FakeHttpServer::receivedFor(const QByteArray &path) const
{
    QList<ReceivedRequest> matching;
    for (const ReceivedRequest &request : received) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

// Runs on every arrival and returns early until the header and the announced body are complete, so
// a request may come in any number of pieces. Only then is it recorded and answered.
void FakeHttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    ReceivedRequest request;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2)
        return;
    request.method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    const int question = target.indexOf('?');
    // Replies are looked up without the query: "/a?b=1" gives path "/a" and query "b=1".
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    for (int i = 1; i < lines.size(); ++i) {
        // Only the first colon separates, so a value may contain more. Names are stored in lower
        // case, and lookups must use that form.
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const int length = request.headers.value("content-length", "0").toInt();
    // The 4 is the blank-line separator: with headerEnd at 100 and a length of 20, nothing happens
    // until 124 bytes are there.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // This ends the life of the entry that buffer refers to, so the body has to be copied out
    // before it.
    buffers.remove(socket);
    received.append(request);

    QList<CannedReply> &queued = nextReplies[request.path];
    const CannedReply reply =
        !queued.isEmpty() ? queued.takeFirst() : replies.value(request.path, CannedReply{404, "not found"});
    // Status 0 records the request but sends nothing and leaves the connection open, so the client
    // is left waiting.
    if (reply.status == 0)
        return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Canned\r\n" + reply.extraHeaders;
    response += "Content-Type: text/plain\r\n";
    // Without a length the client can tell the end of the body only by the connection closing,
    // which a kept-open reply puts off.
    if (reply.announceLength && !reply.keepOpen)
        response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (reply.keepOpen) {
        socket->write(response + reply.body);
        keptOpen.append(socket);
        return;
    }
    if (reply.trickleMs <= 0) {
        socket->write(response + reply.body);
        // Closing waits until the bytes already written have been sent, so the reply is not cut
        // short.
        socket->disconnectFromHost();
        return;
    }
    socket->write(response);
    // As a child of the socket the timer is deleted with it, so a client that hangs up also ends
    // the trickle.
    auto *trickle = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    // Sends one byte per tick and closes in the same tick as the last: "abc" at 100 ms ends after
    // about 300 ms. An empty body closes on the first tick. The body is copied because reply is
    // gone by then.
    connect(trickle, &QTimer::timeout, socket, [socket, trickle, sent, body = reply.body] {
        if (*sent < body.size())
            socket->write(body.mid((*sent)++, 1));
        if (*sent == body.size()) {
            trickle->stop();
            socket->disconnectFromHost();
        }
    });
    trickle->start(reply.trickleMs);
}

// The first item of that name wins, and a missing name gives the same empty string as an empty
// value.
QString headerValue(const oauth1::ParameterList &items, const QString &name)
{
    for (const auto &item : items)
        if (item.first == name)
            return item.second;
    return QString();
}

// Recomputes the signature from the query, a form body and the header's own items, then compares
// it with the one sent. The given url and secrets must be those the client signed with.
bool signatureMatches(const ReceivedRequest &request, const QUrl &url, const QString &consumerSecret,
                      const QString &tokenSecret)
{
    oauth1::ParameterList items;
    if (!parseAuthorizationHeader(request.headers.value("authorization"), &items))
        return false;
    oauth1::ParameterList signedParameters = oauth1::parseFormEncoded(request.query);
    // The comparison is exact, so a content type with a charset added does not count as a form and
    // its body stays out of the signature.
    if (request.headers.value("content-type") == "application/x-www-form-urlencoded")
        signedParameters += oauth1::parseFormEncoded(request.body);
    QString signature;
    for (const auto &item : items) {
        // The signature cannot cover itself, so it is set aside while the other header items join
        // the signed parameters.
        if (item.first == QLatin1String("oauth_signature"))
            signature = item.second;
        else
            signedParameters.append(item);
    }
    return !signature.isEmpty()
        && oauth1::hmacSha1Signature(request.method, url, signedParameters, consumerSecret, tokenSecret)
        == signature.toLatin1();
}
