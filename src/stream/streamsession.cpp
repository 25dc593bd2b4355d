// SPDX-License-Identifier: MIT
#include "stream/streamsession.h"

#include "base/childobject.h"
#include "base/logging.h"
#include "stream/networkreachability.h"

#include <QCoreApplication>

// Keeps what one window has to remember across stream attempts, so that each problem is told once
// and not at every retry. of() finds or makes the window's session with the shared timing returned
// here. begin() opens an attempt; if the certificates are missing, notStarted() words the reason
// instead. When a stream ends, endNotices() picks what to show from the report and the
// supervisor's lost state, and backNotice() closes the outage.
StreamTiming &timingForNewStreamSessions()
{
    static StreamTiming timing;
    return timing;
}

StreamSession *StreamSession::of(QObject *window)
{
    return findOrMakeChild<StreamSession>(window, "streamSession", [window] {
        // The address of instance() is passed, not its result, so making a session does not load
        // the network backend.
        return new StreamSession(timingForNewStreamSessions(), window, &NetworkReachability::instance);
    });
}

// An empty reachability source is allowed; watchReachability() then does nothing.
StreamSession::StreamSession(const StreamTiming &timing, QObject *owner, ReachabilitySource reachability)
    : QObject(owner),
      supervisorOf(timing),
      watch(timing),
      reachabilitySource(reachability)
{}

void StreamSession::begin()
{
    // Drops what is left of the previous stream's lines, so a partial line cannot be joined to the
    // first bytes of the new one.
    lines.reset();
    supervisorOf.beginAttempt();
}

StreamNotices StreamSession::notStarted(const NotStartedFacts &facts)
{
    // This local hides the member of the same name, which is why the member is reached through
    // this-> further down.
    StreamNotices told;
    QString body;
    switch (facts.state) {
    case StreamAuthorities::State::Ready:
        // Nothing stands in the way of the stream, so the result is empty and the once-only notice
        // is not used up.
        return told;
    case StreamAuthorities::State::TooLarge:
        told.debugLines << QStringLiteral("Verification file \"%1\" over 1 MiB: not read").arg(facts.certificatePath);
        body = QCoreApplication::translate("Notification",
                                           "The certificate file %1 is over 1 MiB and is not read. It holds the PEM "
                                           "certificates of the authorities that the stream's host is checked "
                                           "against; see the manual page.")
                   .arg(facts.certificatePath);
        break;
    case StreamAuthorities::State::NoCertificate:
        told.debugLines << debugLine(QStringLiteral("There is not verification file \"veri.cer\"."));
        // Files that were found but turned down are listed with their reasons; the path first
        // looked for is named only when there were none.
        body = !facts.refusals.isEmpty()
            ? QCoreApplication::translate("Notification",
                                          "No certificate file \"veri.cer\" could be used: %1. Only a file that "
                                          "nobody else can write, in a folder that nobody else can write, is read; "
                                          "see the manual page.")
                  .arg(facts.refusals.join(QStringLiteral("; ")))
            : QCoreApplication::translate("Notification",
                                          "No certificate file \"veri.cer\" was found, first looked for as %1. It "
                                          "holds the PEM certificates of the authorities that the stream's host is "
                                          "checked against; see the manual page.")
                  .arg(facts.lookedForPath);
        break;
    }
    // Without authorities the timeline never opens: the window tells it once.
    if (this->told.tell(NotificationKind::TimelineNotStarted))
        told.notices << DesktopNotification{
            NotificationKind::TimelineNotStarted, notificationSummary(NotificationKind::TimelineNotStarted),
            body + QLatin1Char(' ')
                + QCoreApplication::translate("Notification",
                                              "Once it is in place, press %1 in the window to start the timeline.")
                      .arg(facts.streamButtonLabel),
            0};
    // The debug line is present at every failed start, the notice only when tell() allowed it.
    return told;
}

QStringList StreamSession::refusalsToTell(const QStringList &refusals)
{
    // Told refusals are remembered for the life of the session: after a and b, a call with b and c
    // returns only c. A duplicate within one list is dropped as well.
    QStringList untold;
    for (const QString &refusal : refusals) {
        if (!toldRefusals.contains(refusal)) {
            toldRefusals.insert(refusal);
            untold.append(refusal);
        }
    }
    return untold;
}

QList<DesktopNotification> StreamSession::endNotices(const StreamEndReport &report)
{
    // No bubble keeps promising a reconnect that will not come.
    if (report.storedTokenRefused) {
        // The stopped notice is needed only where an outage has already been announced. Otherwise
        // nothing is shown from here, as the token refusal is told elsewhere.
        if (supervisorOf.isLost() && report.stoppedNotice)
            return {*report.stoppedNotice};
        return {};
    }
    if (!report.lostNotice)
        return {};
    const bool stays = report.lostNotice->kind == NotificationKind::StreamStopped;
    // True for the end that opens an outage: its notice is shown whatever its kind, and
    // reachability is watched from then on.
    if (supervisorOf.markLost()) {
        watchReachability();
        // Notes the stopped notice as told, since it is returned below; the other branch clears
        // the mark, so that a stop later in this outage is still shown.
        if (stays)
            told.tell(NotificationKind::StreamStopped);
        else
            told.end(NotificationKind::StreamStopped);
        return {*report.lostNotice};
    }
    // Within a running outage further losses that reconnect stay silent, but a stream that now
    // waits for the button is told, once.
    if (stays && told.tell(NotificationKind::StreamStopped))
        return {*report.lostNotice};
    return {};
}

DesktopNotification StreamSession::backNotice(qint64 outageMs)
{
    // Once the stream is back, the next stop is news again.
    told.end(NotificationKind::StreamStopped);
    return streamBackNotice(outageMs);
}

bool StreamSession::ownPostsDueAtStart()
{
    // Reading the flag also clears it, so one set flag yields true for a single start.
    const bool due = ownPostsMissing;
    ownPostsMissing = false;
    return due;
}

void StreamSession::watchReachability()
{
    // A second connection would deliver every change to the supervisor twice, so later outages
    // reuse the first.
    if (watching || !reachabilitySource)
        return;
    watching = true;
    // Loading the network information backend costs memory, a thread and a
    // wait for the system bus: only a client whose stream was lost pays it.
    connect(reachabilitySource(), &NetworkReachability::changed, &supervisorOf, &StreamSupervisor::networkReachable);
}
