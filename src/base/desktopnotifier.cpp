// SPDX-License-Identifier: MIT
#include "base/desktopnotifier.h"

#include "deployment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// The sender waits this long for each answer of the service; a hung service
// costs it no more, and the window never.
constexpr int callTimeoutMs = 1500;

QMutex busMutex;
QString busAddress;    // guarded by busMutex; empty: the session bus
int busGeneration = 0; // guarded by busMutex; counts address changes

using Outgoing = OutgoingNotification;

QDBusConnection openBus(const Outgoing &item)
{
    if (item.busAddress.isEmpty())
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(item.busAddress,
                                         QStringLiteral("skirmish-notifications-%1").arg(item.busGeneration));
}

// One sender thread, so notifications keep their order. It is never joined:
// at exit it is given a moment to finish what it is sending, then left behind
// if a hung bus or service holds it. It owns its state with whoever started it.
struct Sender
{
    std::mutex mutex;
    std::condition_variable wake;
    NotificationOutbox outbox; // guarded by mutex
    bool stopping = false;     // guarded by mutex
    bool finished = false;     // guarded by mutex
    // Only the sender's thread: the id the service gave each bubble, on the
    // bus of busGenerationOfIds.
    QHash<int, uint> bubbleIds;
    // Only the sender's thread: per kind, how many could not be shown.
    QHash<int, int> unshown;
    int busGenerationOfIds = -1;
    int listeningGeneration = -1; // the bus whose action signals are listened to

    static std::shared_ptr<Sender> start()
    {
        auto sender = std::make_shared<Sender>();
        std::thread([sender] { sender->run(); }).detach();
        return sender;
    }

    void push(const Outgoing &item)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return;
            outbox.push(item);
        }
        wake.notify_one();
    }

    // Abandons what waits (unless sendQueued); true when the thread ended within waitMs.
    bool finish(int waitMs, bool sendQueued)
    {
        std::unique_lock<std::mutex> lock(mutex);
        stopping = true;
        if (!sendQueued)
            outbox.clear();
        wake.notify_all();
        return wake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return finished; });
    }

    void run()
    {
        for (;;) {
            Outgoing item;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || outbox.size() > 0; });
                if (stopping && outbox.size() == 0)
                    break;
                item = *outbox.take();
            }
            send(item);
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        wake.notify_all();
    }

    void send(const Outgoing &item);
};

// Runs on the sender's thread: here the calls may wait.
void Sender::send(const Outgoing &item)
{
    // What could not be shown (no bus, no notification service) is counted
    // into the next notification of its kind that is.
    const auto unshownNow = [this, &item] { unshown[int(item.notification.kind)] += 1 + item.notification.folded; };
    QDBusConnection bus = openBus(item);
    if (!bus.isConnected()) {
        unshownNow();
        return;
    }

    // A service that renders markup would read a service's message as markup:
    // such a service gets the text escaped.
    const QDBusMessage capabilities =
        bus.call(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities")),
                 QDBus::Block, callTimeoutMs);
    if (capabilities.type() != QDBusMessage::ReplyMessage) {
        unshownNow();
        return;
    }
    const QStringList offered =
        capabilities.arguments().isEmpty() ? QStringList() : capabilities.arguments().constFirst().toStringList();
    const bool markup = offered.contains(QLatin1String("body-markup"));
    DesktopNotification notification = item.notification;
    notification.folded += unshown.take(int(notification.kind));
    const QString body = bodyWithFolded(notification);

    if (item.busGeneration != busGenerationOfIds) {
        bubbleIds.clear();
        busGenerationOfIds = item.busGeneration;
    }
    const int bubble = notificationBubble(notification.kind);
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(SKIRMISH_APP_ID)},
                      {QStringLiteral("urgency"), QVariant::fromValue(uchar(notificationUrgency(notification.kind)))}};
    const QString category = notificationCategory(notification.kind);
    if (!category.isEmpty())
        hints.insert(QStringLiteral("category"), category);

    const QStringList actions = notifyActionList(notification, offered.contains(QLatin1String("actions")));
    // Actions come back as signals on the connection the bubble was shown
    // through; only those of the service's owner are taken.
    NotificationActions *relay = NotificationActions::instance();
    if (!actions.isEmpty() && listeningGeneration != item.busGeneration) {
        bus.connect(service, path, interface, QStringLiteral("ActivationToken"), relay,
                    SLOT(onActivationToken(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), relay,
                    SLOT(onActionInvoked(uint, QString)));
        listeningGeneration = item.busGeneration;
    }

    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    notify << QStringLiteral("skirmish")                         // app_name
           << bubbleIds.value(bubble, 0)                         // replaces_id
           << QStringLiteral(SKIRMISH_APP_ID)                    // app_icon
           << shownNotificationText(notification.summary, false) // summary
           << (markup ? body.toHtmlEscaped() : body)             // body
           << actions << hints << int(-1);                       // actions, hints, expire_timeout
    const QDBusMessage answer = bus.call(notify, QDBus::Block, callTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
        const uint id = answer.arguments().constFirst().toUInt();
        bubbleIds.insert(bubble, id);
        QStringList keys;
        for (int i = 0; i + 1 < actions.size(); i += 2)
            keys << actions.at(i);
        const int generation = item.busGeneration;
        QMetaObject::invokeMethod(
            relay, [relay, generation, id, keys] { relay->offered(generation, id, keys); }, Qt::QueuedConnection);
    }
}

qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

std::shared_ptr<Sender> &currentSender()
{
    static std::shared_ptr<Sender> sender;
    return sender;
}

void dispatch(const DesktopNotification &notification)
{
    Outgoing item{notification, QString(), 0};
    {
        QMutexLocker lock(&busMutex);
        item.busAddress = busAddress;
        item.busGeneration = busGeneration;
    }
    std::shared_ptr<Sender> &sender = currentSender();
    if (!sender)
        sender = Sender::start();
    sender->push(item);
}

// The window's side: the throttle, and the timer that sends what waited for
// its kind's interval. It belongs to the application object; when that ends,
// so do the notifications.
class Gate : public QObject
{
public:
    static Gate *instance()
    {
        static QPointer<Gate> gate;
        QCoreApplication *application = QCoreApplication::instance();
        if (!gate && application) {
            gate = new Gate(application);
            qAddPostRoutine([] { finishDesktopNotifications(500); });
        }
        return gate;
    }

    void offer(const DesktopNotification &notification)
    {
        if (auto now = throttle.offer(notification, monotonicMs(), interval()))
            dispatch(*now);
        rearm();
    }

    // Forgets when each kind last went out and drops what waits.
    void forget()
    {
        throttle = NotificationThrottle();
        timer.stop();
    }

private:
    explicit Gate(QObject *parent) : QObject(parent)
    {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this] {
            for (const DesktopNotification &due : throttle.takeDue(monotonicMs(), interval()))
                dispatch(due);
            rearm();
        });
    }

    static qint64 interval() { return notifierTiming().minimumIntervalMs; }

    void rearm()
    {
        const std::optional<qint64> due = throttle.nextDue(interval());
        if (!due)
            timer.stop();
        else
            timer.start(std::chrono::milliseconds(qMax<qint64>(0, *due - monotonicMs())));
    }

    NotificationThrottle throttle;
    QTimer timer;
};

} // namespace

void notifyDesktop(const DesktopNotification &notification)
{
    // Made here, on the application's thread, where the actions come back.
    NotificationActions::instance();
    if (Gate *gate = Gate::instance())
        gate->offer(notification);
}

void notifyDesktop(NotificationKind kind, const QString &summary, const QString &body)
{
    notifyDesktop(DesktopNotification{kind, summary, body, 0});
}

bool finishDesktopNotifications(int waitMs, bool sendQueued)
{
    const std::shared_ptr<Sender> sender = std::exchange(currentSender(), nullptr);
    return !sender || sender->finish(waitMs, sendQueued);
}

void setNotificationBusAddress(const QString &address)
{
    QMutexLocker lock(&busMutex);
    busAddress = address;
    ++busGeneration;
}

void resetNotificationThrottle()
{
    if (Gate *gate = Gate::instance())
        gate->forget();
}

NotifierTiming &notifierTiming()
{
    static NotifierTiming timing;
    return timing;
}

NotificationActions *NotificationActions::instance()
{
    // Never deleted: the sender's thread may outlive the application object.
    static NotificationActions *const actions = new NotificationActions;
    return actions;
}

void NotificationActions::offered(int busGeneration, uint id, const QStringList &keys)
{
    if (busGeneration != generation) {
        generation = busGeneration;
        offeredKeys.clear();
        tokens.clear();
    }
    offeredKeys.insert(id, keys);
    tokens.remove(id);
}

void NotificationActions::onActivationToken(uint id, const QString &token)
{
    if (offeredKeys.contains(id))
        tokens.insert(id, token);
}

void NotificationActions::onActionInvoked(uint id, const QString &key)
{
    if (!offeredKeys.value(id).contains(key))
        return;
    emit invoked(key, tokens.take(id));
}
