// SPDX-License-Identifier: MIT
#include "support/fakehttpserver.h"

#include "support/oauthheader.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

FakeHttpServer::FakeHttpServer()
{
    connect(this, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    listen(QHostAddress::LocalHost);
}

QUrl FakeHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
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
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const int length = request.headers.value("content-length", "0").toInt();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffers.remove(socket);
    received.append(request);

    const CannedReply reply = replies.value(request.path, CannedReply{404, "not found"});
    if (reply.status == 0)
        return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Canned\r\n" + reply.extraHeaders;
    response += "Content-Type: text/plain\r\n";
    if (reply.announceLength)
        response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (reply.trickleMs <= 0) {
        socket->write(response + reply.body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(response);
    auto *trickle = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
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

QString headerValue(const oauth1::ParameterList &items, const QString &name)
{
    for (const auto &item : items)
        if (item.first == name)
            return item.second;
    return QString();
}

bool signatureMatches(const ReceivedRequest &request, const QUrl &url, const QString &consumerSecret,
                      const QString &tokenSecret)
{
    oauth1::ParameterList items;
    if (!parseAuthorizationHeader(request.headers.value("authorization"), &items))
        return false;
    oauth1::ParameterList signedParameters = oauth1::parseFormEncoded(request.query);
    if (request.headers.value("content-type") == "application/x-www-form-urlencoded")
        signedParameters += oauth1::parseFormEncoded(request.body);
    QString signature;
    for (const auto &item : items) {
        if (item.first == QLatin1String("oauth_signature"))
            signature = item.second;
        else
            signedParameters.append(item);
    }
    return !signature.isEmpty()
        && oauth1::hmacSha1Signature(request.method, url, signedParameters, consumerSecret, tokenSecret)
        == signature.toLatin1();
}
