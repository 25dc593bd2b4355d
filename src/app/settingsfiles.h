#pragma once

#include <QString>

// Makes sure the settings file at path exists and is readable and writable by
// its owner only, before anything secret is written to it. QSettings rewrites
// the file through a temporary copy that keeps the existing file's mode, so the
// mode holds after every later rewrite. Returns path.
QString ownerOnlySettingsPath(const QString &path);

// A port typed into the proxy panel: the text read as a decimal integer (0 if
// it is no number), cut to 16 bits.
quint16 proxyPortFromText(const QString &text);

#include <QNetworkProxy>

// The proxy that requests use for what the proxy panel holds: an HTTP proxy
// with its host, port, user and password when a host name is set, none otherwise.
QNetworkProxy effectiveProxy(const QNetworkProxy &panel);
