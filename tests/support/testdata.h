// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A user id that no test runs as, for files and folders of "another user"
// (the user nobody on Debian). Giving a file to it needs root.
constexpr uid_t otherUserId = 65534;

// The resident memory of this process in bytes; -1 when it cannot be read.
qint64 residentBytes();

// One post of the service's own-posts reply, as the JSON object it sends.
QByteArray postJson(const QByteArray &createdAt, const QByteArray &text);

// One message line of the stream: a post with this text as compact JSON,
// ending in \r\n as the service ends its lines.
QByteArray messageLine(const QString &text);
