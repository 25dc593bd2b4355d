// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

// The window's model object: the shortcut table from "key.txt", the chord
// being typed and the streaming reply. What the stream keeps beyond its
// current reply lives in the stream layer (stream/streamsession.h).
class WidgetDomain : public QObject
{
    Q_OBJECT

public:
    WidgetDomain();
    ~WidgetDomain() override;

    QHash<QString, QString> *shortcutMap();

    // The current stream reply; null before the first stream and once it is gone.
    QNetworkReply *reply();
    // Stores the reply, emits notifyObservers(0).
    void setReply(QNetworkReply *reply);

    QString pressedKeys();
    void setPressedKeys(QString keys);

signals:
    void notifyObservers(int v);

private:
    QHash<QString, QString> *shortcuts;
    QPointer<QNetworkReply> streamReply;
    QString keys;
};
