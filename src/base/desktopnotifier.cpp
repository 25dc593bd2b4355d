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
#include <QPair>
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

// Takes the service's signals on the application's thread, with the message
// that tells who sent each, for NotificationActions: one for the connection
// to the bus of each generation, so that what an earlier bus says is told apart.
class BusSignals : public QObject
{
    Q_OBJECT

public:
    // The one for the bus of generation, listening once it is made; called on
    // the sender's thread.
    static void listen(QDBusConnection &bus, int generation);

    explicit BusSignals(int generation) : generation(generation) {}

public slots:
    void onActionInvoked(uint id, const QString &key, const QDBusMessage &message);
    void onActivationToken(uint id, const QString &token, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    const int generation;
};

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
    // Guarded by mutex: bubbles the service said are closed (by the user, the
    // service, or a withdrawal), by the owner that showed them.
    QList<QPair<QString, uint>> closedIds;

    // The rest only on the sender's thread.
    // A bubble that is up: the id the service gave it, the kind it shows, its text.
    struct ShownBubble
    {
        uint id = 0;
        NotificationKind kind = NotificationKind::Other;
        QString text;
    };
    // Per bubble (notificationBubble), on the bus of generationOfIds and for the
    // service's owner ownerOfIds.
    QHash<int, ShownBubble> bubbles;
    // Per bubble: the text of the one the user or the service closed. The
    // same text again is no news and does not bring the bubble back; the end
    // of the kind's cause, or another text, does.
    QHash<int, QString> closedTexts;
    int generationOfIds = -1;
    QString busAddressOfIds;
    QString ownerOfIds;
    // Per kind, how many could not be shown.
    QHash<int, int> unshown;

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

    void closed(const QString &owner, uint id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        closedIds.append({owner, id});
    }

    // Abandons what waits and needs the running program (everything but what
    // stays true after it, unless sendQueued) and closes the bubbles that need
    // the running program; true when the thread ended within waitMs.
    bool finish(int waitMs, bool sendQueued)
    {
        std::unique_lock<std::mutex> lock(mutex);
        stopping = true;
        if (!sendQueued)
            outbox.dropWhatNeedsTheProgram();
        wake.notify_all();
        return wake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return finished; });
    }

    void run()
    {
        for (;;) {
            Outgoing item;
            QList<QPair<QString, uint>> closedNow;
            bool stop = false;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || outbox.size() > 0; });
                stop = stopping && outbox.size() == 0;
                if (!stop)
                    item = *outbox.take();
                closedNow.swap(closedIds);
            }
            forgetClosed(closedNow);
            if (stop)
                break;
            if (item.withdraw)
                withdraw(item);
            else
                send(item);
        }
        closeAtExit();
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        wake.notify_all();
    }

    void forgetClosed(const QList<QPair<QString, uint>> &closedNow)
    {
        for (const auto &[owner, id] : closedNow) {
            if (owner != ownerOfIds)
                continue;
            for (auto it = bubbles.begin(); it != bubbles.end(); ++it) {
                if (it->id == id) {
                    closedTexts.insert(it.key(), it->text);
                    bubbles.erase(it);
                    break;
                }
            }
        }
    }

    // The ids are of the owner that gave them: a new owner of the name (a
    // restarted service) starts its ids afresh, and may give ours to others.
    void idsOf(const Outgoing &item, const QString &owner)
    {
        if (item.busGeneration == generationOfIds && owner == ownerOfIds)
            return;
        bubbles.clear();
        closedTexts.clear();
        generationOfIds = item.busGeneration;
        busAddressOfIds = item.busAddress;
        ownerOfIds = owner;
    }

    void send(const Outgoing &item);
    void withdraw(const Outgoing &item);
    void close(QDBusConnection &bus, uint id);
    void closeAtExit();
};

// The unique name of the service's owner now; empty when none or no answer.
QString serviceOwner(QDBusConnection &bus)
{
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << service;
    const QDBusMessage answer = bus.call(ask, QDBus::Block, callTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return QString();
    return answer.arguments().constFirst().toString();
}

// Runs on the sender's thread: here the calls may wait.
void Sender::send(const Outgoing &item)
{
    // What could not be shown (no bus, no notification service) is counted
    // into the next notification of its kind that is, with all it had folded.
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
    // The answer comes from the name's owner: the ids it gives are its own.
    idsOf(item, capabilities.service());
    const QStringList offered =
        capabilities.arguments().isEmpty() ? QStringList() : capabilities.arguments().constFirst().toStringList();
    const bool markup = offered.contains(QLatin1String("body-markup"));
    DesktopNotification notification = item.notification;
    const int bubble = notificationBubble(notification.kind);
    const QString summary = shownNotificationText(notification.summary, false);
    const QString text = summary + QLatin1Char('\n') + notification.body;
    // A bubble the user closed is not brought back by the same words again
    // (nothing new happened); what answers the user, or anything folded in, is new.
    if (!bubbles.contains(bubble) && closedTexts.value(bubble) == text && notification.folded == 0
        && !answersUserAction(notification.kind) && !unshown.contains(int(notification.kind)))
        return;
    notification.folded += unshown.take(int(notification.kind));
    const QString body = bodyWithFolded(notification);

    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(SKIRMISH_APP_ID)},
                      {QStringLiteral("urgency"), QVariant::fromValue(uchar(notificationUrgency(notification.kind)))}};
    const QString category = notificationCategory(notification.kind);
    if (!category.isEmpty())
        hints.insert(QStringLiteral("category"), category);

    const QStringList actions = notifyActionList(notification, offered.contains(QLatin1String("actions")));
    // Actions and closings come back as signals on the connection the bubble
    // was shown through; only those of the service's owner are taken.
    NotificationActions *relay = NotificationActions::instance();
    BusSignals::listen(bus, item.busGeneration);

    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    notify << QStringLiteral("skirmish")             // app_name
           << bubbles.value(bubble).id               // replaces_id
           << QStringLiteral(SKIRMISH_APP_ID)        // app_icon
           << summary                                // summary
           << (markup ? body.toHtmlEscaped() : body) // body
           << actions << hints << int(-1);           // actions, hints, expire_timeout
    const QDBusMessage answer = bus.call(notify, QDBus::Block, callTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
        const uint id = answer.arguments().constFirst().toUInt();
        bubbles.insert(bubble, {id, notification.kind, text});
        closedTexts.remove(bubble);
        QStringList keys;
        for (int i = 0; i + 1 < actions.size(); i += 2)
            keys << actions.at(i);
        const int generation = item.busGeneration;
        const QString owner = ownerOfIds;
        QMetaObject::invokeMethod(
            relay, [relay, generation, owner, id, keys] { relay->offered(generation, owner, id, keys); },
            Qt::QueuedConnection);
    }
}

void Sender::close(QDBusConnection &bus, uint id)
{
    QDBusMessage close = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    close << id;
    bus.call(close, QDBus::Block, callTimeoutMs);
}

// The kind's cause ended: its bubble goes, if it still tells of it.
void Sender::withdraw(const Outgoing &item)
{
    const NotificationKind kind = item.notification.kind;
    const int bubble = notificationBubble(kind);
    closedTexts.remove(bubble);
    const auto shown = bubbles.constFind(bubble);
    if (shown == bubbles.cend() || shown->kind != kind || item.busGeneration != generationOfIds)
        return;
    const uint id = shown->id;
    bubbles.remove(bubble);
    QDBusConnection bus = openBus(item);
    // Only the owner that gave the id closes it: another's id may be anyone's bubble.
    if (bus.isConnected() && serviceOwner(bus) == ownerOfIds)
        close(bus, id);
}

// At exit: the bubbles that ask for the running program go with it. The
// closings are not waited for one by one: once the bus has answered a later
// question of its own, it has passed them on to the service.
void Sender::closeAtExit()
{
    QList<uint> ids;
    for (const ShownBubble &shown : std::as_const(bubbles))
        if (notificationKindRow(shown.kind).needsRunningProgram)
            ids.append(shown.id);
    if (ids.isEmpty())
        return;
    QDBusConnection bus = openBus({DesktopNotification(), busAddressOfIds, generationOfIds});
    if (!bus.isConnected() || serviceOwner(bus) != ownerOfIds)
        return;
    for (const uint id : std::as_const(ids)) {
        QDBusMessage close =
            QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
        close << id;
        bus.send(close);
    }
    serviceOwner(bus);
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

void dispatch(const DesktopNotification &notification, bool withdraw = false)
{
    Outgoing item{notification, QString(), 0, withdraw};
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

    void withdraw(NotificationKind kind)
    {
        throttle.withdraw(kind);
        rearm();
        DesktopNotification ended;
        ended.kind = kind;
        dispatch(ended, true);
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

void withdrawDesktopNotification(NotificationKind kind)
{
    if (Gate *gate = Gate::instance())
        gate->withdraw(kind);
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

void NotificationActions::offered(int busGeneration, const QString &serviceOwner, uint id, const QStringList &keys)
{
    if (busGeneration != generation || serviceOwner != owner) {
        forgetAll();
        generation = busGeneration;
        owner = serviceOwner;
    }
    offeredKeys.insert(id, keys);
    tokens.remove(id);
}

void NotificationActions::forgetAll()
{
    offeredKeys.clear();
    tokens.clear();
    owner.clear();
}

bool NotificationActions::fromOwner(int busGeneration, const QString &sender) const
{
    return busGeneration == generation && !owner.isEmpty() && sender == owner;
}

void NotificationActions::activationToken(int busGeneration, const QString &sender, uint id, const QString &token)
{
    if (fromOwner(busGeneration, sender) && offeredKeys.contains(id))
        tokens.insert(id, token);
}

void NotificationActions::actionInvoked(int busGeneration, const QString &sender, uint id, const QString &key)
{
    if (!fromOwner(busGeneration, sender) || !offeredKeys.value(id).contains(key))
        return;
    emit invoked(key, tokens.take(id));
}

void NotificationActions::notificationClosed(int busGeneration, const QString &sender, uint id)
{
    if (!fromOwner(busGeneration, sender))
        return;
    offeredKeys.remove(id);
    tokens.remove(id);
    if (const std::shared_ptr<Sender> &sender = currentSender())
        sender->closed(owner, id);
}

void NotificationActions::ownerChanged(int busGeneration, const QString &oldOwner)
{
    // The service is gone or another took its name: no id it gave means anything now.
    if (fromOwner(busGeneration, oldOwner))
        forgetAll();
}

void BusSignals::listen(QDBusConnection &bus, int generation)
{
    // Never deleted: a few, one per bus, as long as the process.
    static QMutex listeningMutex;
    static QHash<int, BusSignals *> listening;
    QMutexLocker lock(&listeningMutex);
    if (listening.contains(generation))
        return;
    auto *busSignals = new BusSignals(generation);
    busSignals->moveToThread(NotificationActions::instance()->thread());
    listening.insert(generation, busSignals);
    bus.connect(service, path, interface, QStringLiteral("ActivationToken"), busSignals,
                SLOT(onActivationToken(uint, QString, QDBusMessage)));
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), busSignals,
                SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), busSignals,
                SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
    bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), {service}, QString(),
                busSignals, SLOT(onNameOwnerChanged(QString, QString, QString)));
}

void BusSignals::onActionInvoked(uint id, const QString &key, const QDBusMessage &message)
{
    NotificationActions::instance()->actionInvoked(generation, message.service(), id, key);
}

void BusSignals::onActivationToken(uint id, const QString &token, const QDBusMessage &message)
{
    NotificationActions::instance()->activationToken(generation, message.service(), id, token);
}

void BusSignals::onNotificationClosed(uint id, uint, const QDBusMessage &message)
{
    NotificationActions::instance()->notificationClosed(generation, message.service(), id);
}

void BusSignals::onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &)
{
    if (name == service)
        NotificationActions::instance()->ownerChanged(generation, oldOwner);
}

#include "desktopnotifier.moc"
