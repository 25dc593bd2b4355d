// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"
#include "stream/streamsupervisor.h"
#include "timeline/streamframer.h"

#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

// The window's model object: the shortcut table from "key.txt", the chord being
// typed, the streaming reply with the partial line it has delivered so far, and
// what outlives one stream reply (back-off, pending reconnect, outage), and the
// notices told once.
class WidgetDomain : public QObject
{
    Q_OBJECT

public:
    WidgetDomain();
    ~WidgetDomain() override;

    QHash<QString, QString> *shortcutMap();

    // The current stream reply; null before the first stream and once it is gone.
    QNetworkReply *reply();
    // Stores the reply, starts a fresh framing buffer and a fresh attempt for
    // it, emits notifyObservers(0).
    void setReply(QNetworkReply *reply);

    QString pressedKeys();
    void setPressedKeys(QString keys);

    // Bytes of the current stream that do not yet form a complete line.
    StreamFramer &streamFramer();
    StreamSupervisor &streamSupervisor();
    // The notices the window has told once already.
    NoticeLedger &toldOnce() { return told; }

signals:
    void notifyObservers(int v);

private:
    QHash<QString, QString> *shortcuts;
    QPointer<QNetworkReply> streamReply;
    QString keys;
    StreamFramer framer;
    StreamSupervisor supervisor;
    NoticeLedger told;
};
