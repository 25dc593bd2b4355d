// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP proxy on loopback that asks for Basic credentials and then
// tunnels CONNECT requests to their target.
class TunnelProxy : public QObject
{
    Q_OBJECT

public:
    TunnelProxy(const QByteArray &user, const QByteArray &password, QObject *parent = nullptr);
    bool listen();
    quint16 port() const;

    int tunnelsOpened = 0;
    int challengesSent = 0;

private:
    void accept();
    void readRequest(QTcpSocket *client);

    // Declared before the server: the server's sockets report their end to it.
    QHash<QTcpSocket *, QByteArray> pending;
    QByteArray expectedCredentials;
    QTcpServer server;
};
