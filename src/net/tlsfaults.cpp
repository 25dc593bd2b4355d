#include "net/tlsfaults.h"

#include <QCoreApplication>

namespace {
const char *const recordName = "skirmishTlsFaultNotices";
}

TlsFaultNotices *TlsFaultNotices::of(QObject *network)
{
    auto *record = network->findChild<TlsFaultNotices *>(QLatin1String(recordName), Qt::FindDirectChildrenOnly);
    return record ? record : new TlsFaultNotices(network);
}

TlsFaultNotices::TlsFaultNotices(QObject *parent) : QObject(parent)
{
    setObjectName(QLatin1String(recordName));
}

std::optional<QString> TlsFaultNotices::notice(const QString &host, const QStringList &errorDescriptions)
{
    if (errorDescriptions.isEmpty())
        return std::nullopt;
    const QString text = QCoreApplication::translate("Notification", "The connection to %1 is not trusted: %2")
                             .arg(host, errorDescriptions.join(QStringLiteral("; ")));
    if (told.contains(text))
        return std::nullopt;
    if (told.size() >= remembered)
        told.removeFirst();
    told.append(text);
    return text;
}
