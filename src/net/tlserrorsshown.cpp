/*
 * Keeps the fault texts met so far in a set owned, through its parent, by the network access
 * manager; texts are compared exactly, so another wording counts as new.
 */
#include "net/tlserrorsshown.h"

#include "base/childobject.h"

#include <QNetworkAccessManager>

TlsErrorsShown *TlsErrorsShown::of(QNetworkAccessManager *network)
{
    return findOrMakeChild<TlsErrorsShown>(network, "tlsErrorsShown", [network] { return new TlsErrorsShown(network); });
}

TlsErrorsShown::TlsErrorsShown(QNetworkAccessManager *network) : QObject(network) {}

bool TlsErrorsShown::firstTime(const QString &fault)
{
    if (shown.contains(fault))
        return false;
    shown.insert(fault);
    return true;
}
