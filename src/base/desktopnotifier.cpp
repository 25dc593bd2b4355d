#include "base/desktopnotifier.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThreadPool>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// A notification is a glance, not a report: a service's message of any size
// is cut to this many characters.
constexpr int maximumBodyLength = 400;
// The worker may wait this long for the service's capabilities.
constexpr int capabilitiesTimeoutMs = 2000;

QMutex busMutex;
QString busAddress;        // guarded by busMutex; empty: the session bus
int busGeneration = 0;     // guarded by busMutex; counts address changes

// One worker thread, so notifications keep their order; it belongs to the
// application object and ends with it.
QThreadPool *senderPool()
{
    static QPointer<QThreadPool> pool;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    if (!pool) {
        pool = new QThreadPool(application);
        pool->setMaxThreadCount(1);
    }
    return pool;
}

// The bus that a notification goes to, chosen when it is asked for.
struct BusChoice
{
    QString address; // empty: the session bus
    int generation = 0;
};

BusChoice currentBus()
{
    QMutexLocker lock(&busMutex);
    return {busAddress, busGeneration};
}

QDBusConnection openBus(const BusChoice &choice)
{
    if (choice.address.isEmpty())
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(choice.address,
                                         QStringLiteral("skirmish-notifications-%1").arg(choice.generation));
}

QString cut(const QString &text)
{
    if (text.size() <= maximumBodyLength)
        return text;
    return text.left(maximumBodyLength - 1) + QChar(0x2026);
}

// Runs on the worker thread: here the calls may wait.
void send(const BusChoice &choice, const QString &summary, const QString &body)
{
    QDBusConnection bus = openBus(choice);
    if (!bus.isConnected())
        return;

    // A service that renders markup would read a service's message as markup:
    // such a service gets the text escaped.
    const QDBusMessage capabilities = bus.call(
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities")),
        QDBus::Block, capabilitiesTimeoutMs);
    if (capabilities.type() != QDBusMessage::ReplyMessage)
        return;
    const bool markup = !capabilities.arguments().isEmpty()
        && capabilities.arguments().constFirst().toStringList().contains(QLatin1String("body-markup"));
    const QString shownBody = markup ? cut(body).toHtmlEscaped() : cut(body);

    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    notify << QStringLiteral("skirmish")                 // app_name
           << uint(0)                                    // replaces_id
           << QStringLiteral("skirmish")                 // app_icon
           << cut(summary) << shownBody << QStringList() // summary, body, actions
           << QVariantMap() << int(-1);                  // hints, expire_timeout
    bus.send(notify);
}

} // namespace

void notifyDesktop(const QString &summary, const QString &body)
{
    if (QThreadPool *pool = senderPool())
        pool->start([bus = currentBus(), summary, body]() { send(bus, summary, body); });
}

void setNotificationBusAddress(const QString &address)
{
    QMutexLocker lock(&busMutex);
    busAddress = address;
    ++busGeneration;
}
