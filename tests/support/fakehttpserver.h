// SPDX-License-Identifier: MIT
#pragma once

#include "oauth/oauth1signing.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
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
};

// An in-process HTTP server on loopback for answers that the stand-in service
// never gives. Reads one HTTP/1.1 request per connection, answers it from a
// table of canned replies by path (404 for any other path), then closes the
// connection.
class FakeHttpServer : public QTcpServer
{
public:
    FakeHttpServer();

    QUrl url(const QString &path = QString()) const;
    // The requests received for one path, in order.
    QList<ReceivedRequest> receivedFor(const QByteArray &path) const;

    QHash<QByteArray, CannedReply> replies;
    QList<ReceivedRequest> received;

private:
    void readFrom(QTcpSocket *socket);

    QHash<QTcpSocket *, QByteArray> buffers;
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
