// SPDX-License-Identifier: MIT
#pragma once

#include "oauth/oauth1signing.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QUrl>

class QTcpSocket;

struct ReceivedRequest
{
    QByteArray method;
    QByteArray path;
    QByteArray query;                      // as it arrived, still encoded
    QHash<QByteArray, QByteArray> headers; // names lowercased
    QByteArray body;
};

struct CannedReply
{
    CannedReply(int status = 200, const QByteArray &body = QByteArray(), const QByteArray &extraHeaders = QByteArray())
        : status(status),
          body(body),
          extraHeaders(extraHeaders)
    {}

    int status; // 0: the server takes the request and never answers
    QByteArray body;
    QByteArray extraHeaders;    // whole header lines, each ending in \r\n
    bool announceLength = true; // false: no Content-Length, the close ends the body
    int trickleMs = 0;          // > 0: the body goes out one byte this often
    // The connection stays open after the body (a stream), until the server
    // drops it; the body has no length then.
    bool keepOpen = false;
};

// A throw-away certificate authority and a server certificate for 127.0.0.1
// that it signed, made with the openssl tool once per test program (in a
// scratch folder removed at once). failure says why when they could not be made.
struct ThrowAwayTls
{
    QByteArray authorityPem;
    QSslCertificate serverCertificate;
    QSslKey serverKey;
    QString failure;
};
const ThrowAwayTls &throwAwayTls();

// An in-process HTTP server on loopback for answers that the stand-in service
// never gives, in plain HTTP or over TLS with the throw-away authority. Reads
// one HTTP/1.1 request per connection, answers it from a table of canned
// replies by path (404 for any other path), then closes the connection.
class FakeHttpServer : public QSslServer
{
public:
    enum class Transport { Plain, Tls };

    explicit FakeHttpServer(Transport transport = Transport::Plain);

    // http or https, 127.0.0.1 and the port, and the path.
    QUrl url(const QString &path = QString()) const;
    // The requests received for one path, in order.
    QList<ReceivedRequest> receivedFor(const QByteArray &path) const;

    // The next request for path gets this reply (once, in the order given);
    // later ones get the reply of the table again.
    void answerNext(const QByteArray &path, const CannedReply &reply);
    // Writes the authority that signed this server's certificate as a PEM
    // file, "veri.cer" in the working directory unless named.
    bool writeAuthority(const QString &path = QStringLiteral("veri.cer")) const;
    // Cuts every connection that is still open (a stream kept open): the
    // client sees its stream end.
    void dropConnections();
    // The connections kept open after their reply.
    int openConnections() const { return int(keptOpen.size()); }

    QHash<QByteArray, CannedReply> replies;
    QList<ReceivedRequest> received;

protected:
    void incomingConnection(qintptr handle) override;

private:
    void readFrom(QTcpSocket *socket);

    Transport transport;
    QHash<QTcpSocket *, QByteArray> buffers;
    QHash<QByteArray, QList<CannedReply>> nextReplies;
    QList<QTcpSocket *> keptOpen;
};

// Receives the URLs of plain http that QDesktopServices would hand to a
// browser, from its construction until it ends.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    QList<QUrl> urls;
public slots:
    void openUrl(const QUrl &url) { urls.append(url); }
};

// The value of one item of a parsed Authorization header (empty when absent).
QString headerValue(const oauth1::ParameterList &items, const QString &name);

// Checks the received request's signature the way the service does: from the
// decoded query, form body and header parameters (section 3.4.1.3.1).
bool signatureMatches(const ReceivedRequest &request, const QUrl &url, const QString &consumerSecret,
                      const QString &tokenSecret);
