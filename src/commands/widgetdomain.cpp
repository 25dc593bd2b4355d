// SPDX-License-Identifier: MIT
#include "commands/widgetdomain.h"

WidgetDomain::WidgetDomain() : QObject(nullptr), shortcuts(new QHash<QString, QString>) {}

WidgetDomain::~WidgetDomain()
{
    // The table has no QObject parent to free it; pointers handed out by shortcutMap() dangle from
    // here on.
    delete shortcuts;
}

QHash<QString, QString> *WidgetDomain::shortcutMap()
{
    return shortcuts;
}

QNetworkReply *WidgetDomain::reply()
{
    return streamReply.data();
}

void WidgetDomain::setReply(QNetworkReply *reply)
{
    // Stored before the signal, so a directly connected slot that calls reply() gets the new one.
    streamReply = reply;
    emit notifyObservers(0);
}

QString WidgetDomain::pressedKeys()
{
    return keys;
}

void WidgetDomain::setPressedKeys(QString pressed)
{
    keys = pressed;
}
