// SPDX-License-Identifier: MIT
#include "support/testdata.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <unistd.h>

// Reads the process's resident memory from procfs and builds JSON texts, one by joining bytes and
// one through QJsonDocument.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages: 1000 pages of 4096 bytes give 4096000.
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

QByteArray postJson(const QByteArray &createdAt, const QByteArray &text)
{
    // Nothing is escaped here, so both arguments must already be valid inside a JSON string.
    return R"({"created_at":")" + createdAt + R"(","text":")" + text + R"("})";
}

QByteArray messageLine(const QString &text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact) + "\r\n";
}
