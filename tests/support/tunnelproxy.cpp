// SPDX-License-Identifier: MIT
#include "support/tunnelproxy.h"

#include <QTcpSocket>

// Takes each client through readRequest until a CONNECT with the expected credentials arrives,
// then relays bytes both ways between that client and its target. Signals drive all of it, so the
// event loop must run in the proxy's thread. listen() has to succeed before port() gives a port to
// connect to.
TunnelProxy::TunnelProxy(const QByteArray &user, const QByteArray &password, QObject *parent)
    : QObject(parent),
      expectedCredentials("Basic " + (user + ':' + password).toBase64())
{
    connect(&server, &QTcpServer::newConnection, this, &TunnelProxy::accept);
}

bool TunnelProxy::listen()
{
    // Port 0 lets the system choose a free port, which port() then reports.
    return server.listen(QHostAddress::LocalHost, 0);
}

quint16 TunnelProxy::port() const
{
    return server.serverPort();
}

void TunnelProxy::accept()
{
    while (QTcpSocket *client = server.nextPendingConnection()) {
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readRequest(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        // The pointer is only a key here. A leftover entry could pass old bytes to a later socket
        // at the same address.
        connect(client, &QObject::destroyed, this, [this, client] { pending.remove(client); });
    }
}

void TunnelProxy::readRequest(QTcpSocket *client)
{
    QByteArray &buffer = pending[client];
    buffer += client->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // The header may arrive in pieces; what came so far stays in pending until the blank line is
    // there.
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // After a 407 the connection stays open, so the repeated request with credentials must start
    // from an empty buffer.
    buffer.clear();
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    QByteArray credentials;
    for (const QByteArray &line : lines)
        if (line.toLower().startsWith("proxy-authorization:"))
            credentials = line.mid(line.indexOf(':') + 1).trimmed();

    if (requestLine.size() < 2 || requestLine.first() != "CONNECT") {
        client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    if (credentials != expectedCredentials) {
        ++challengesSent;
        client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                      "Proxy-Authenticate: Basic realm=\"tunnel\"\r\nContent-Length: 0\r\n\r\n");
        return;
    }

    const QByteArray target = requestLine.at(1);
    const qsizetype colon = target.lastIndexOf(':');
    auto *upstream = new QTcpSocket(client);
    // From here the client's bytes belong to the tunnel; readRequest would otherwise swallow them
    // as a new request.
    disconnect(client, &QTcpSocket::readyRead, this, nullptr);
    // The 200 waits for the target's connection, so the client starts its own protocol only once
    // there is a peer.
    connect(upstream, &QTcpSocket::connected, this, [this, client] {
        ++tunnelsOpened;
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    });
    connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
    connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
    // Either end closing closes the other; disconnectFromHost first sends what is still waiting to
    // be written.
    connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
    upstream->connectToHost(QString::fromLatin1(target.left(colon)), target.mid(colon + 1).toUShort());
}
