#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QNetworkAccessManager;

// The TLS faults already shown to the user, for the client whose requests go
// through one network access manager. Each distinct fault is shown once: a
// stream that keeps meeting it while reconnecting must not flood the desktop.
// Lives as a child of its network access manager and is made on first use
// (the pattern of base/childobject.h).
class TlsErrorsShown : public QObject
{
    Q_OBJECT

public:
    static TlsErrorsShown *of(QNetworkAccessManager *network);

    // True the first time this fault (its text as shown) is met; the caller
    // then shows it. False for a fault shown before.
    bool firstTime(const QString &fault);

private:
    explicit TlsErrorsShown(QNetworkAccessManager *network);
    QSet<QString> shown;
};
