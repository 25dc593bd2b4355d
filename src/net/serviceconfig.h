// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Where the service lives and which client identity signs. The defaults come
// from the deployment settings; tests point a client at a local service by
// replacing them before the window is created.
struct ServiceConfig
{
    QUrl apiBase;
    QUrl streamBase;
    QString consumerKey;
    QString consumerSecret;
    // The transfer timeout of every service request but the stream (which
    // watches for stalls itself): nothing sent or received for this long
    // fails the request.
    int requestTimeoutMs = 30000;
};

ServiceConfig &serviceConfig();

// The base URL with the path appended (the base keeps its scheme and port).
QUrl apiUrl(const QString &path);
QUrl streamUrl(const QString &path);

// The deployment consumer pair (or what a test put in its place).
QString defaultConsumerKey();
QString defaultConsumerSecretKey();

// Adds the deployment's extra certificate authorities (embedded at build
// time), if any, to those that requests trust by default. The streaming
// connection sets its own authorities.
void trustDeploymentAuthorities();
// The same for the authorities of a PEM text.
void trustAuthorities(const QByteArray &pem);
