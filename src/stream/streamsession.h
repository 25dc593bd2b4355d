// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"
#include "stream/streamauthorities.h"
#include "stream/streamend.h"
#include "stream/streamsupervisor.h"
#include "stream/streamtiming.h"
#include "timeline/streamframer.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class NetworkReachability;

// Why the timeline could not start: no authorities for the stream to trust.
struct NotStartedFacts
{
    StreamAuthorities::State state = StreamAuthorities::State::NoCertificate;
    QString certificatePath;   // the file found, as an absolute path (too large)
    QStringList refusals;      // the copies passed over and why (none found)
    QString lookedForPath;     // where "veri.cer" was looked for first (none found)
    QString streamButtonLabel; // the stream button as the window shows it
};

// The debug lines to write, in order, and the notifications to show.
struct StreamNotices
{
    QStringList debugLines;
    QList<DesktopNotification> notices;
};

// Everything the window's stream keeps beyond the current reply (which the
// window's model object holds): the line buffer of the current stream, the
// supervisor with its back-off and outage, the sleep watch, the notices told
// once, and whether the own posts wait for the stream to start. One per
// window, a child of it (base/childobject.h), made on first use with the
// timings of timingForNewStreamSessions().
class StreamSession : public QObject
{
    Q_OBJECT

public:
    using ReachabilitySource = NetworkReachability *(*)();

    static StreamSession *of(QObject *window);
    // reachability is where the network's reachability comes from once the
    // stream is lost; nothing: the session never listens (a test reports to
    // supervisor() itself).
    explicit StreamSession(const StreamTiming &timing, QObject *owner = nullptr,
                           ReachabilitySource reachability = nullptr);

    const StreamTiming &timing() const { return supervisorOf.timing(); }
    StreamSupervisor &supervisor() { return supervisorOf; }
    ResumeWatch &resumeWatch() { return watch; }
    // Bytes of the current stream that do not yet form a complete line.
    StreamFramer &framer() { return lines; }

    // A new stream request was sent: an empty line buffer, a fresh attempt.
    void begin();

    // The stream cannot start: the debug lines, and "Timeline not started"
    // the first time in this window (with the body for its cause: a file too
    // large, copies passed over, or none found).
    StreamNotices notStarted(const NotStartedFacts &facts);
    // Of the copies of "veri.cer" passed over at an opening, those this
    // window has not told of yet; from now on they count as told, however
    // often the stream opens. They go to the debug output only (the notice
    // of a timeline not started names them all): no kind's lifetime ends them.
    QStringList refusalsToTell(const QStringList &refusals);

    // What the desktop hears when the current stream ends, once the end's
    // report is made (the refusal of a stored pair is told by the stored-token
    // refusal before these): an outage is told once, at its first end ("Stream
    // lost"); a stream that stays closed says so at once, once, in place of a
    // bubble that promised a reconnect ("Stream stopped"), and after a refusal
    // only when a "Stream lost" of the outage is up. The first loss of an
    // outage starts listening to the network's reachability.
    QList<DesktopNotification> endNotices(const StreamEndReport &report);

    // The stream opened: true when "Timeline not started" had been told, so
    // its bubble is to be withdrawn; a later failure to start is told again.
    bool timelineStarted() { return told.end(NotificationKind::TimelineNotStarted); }

    // The stream held after an outage of outageMs: "Stream back"; a later
    // stream that stays closed is told again.
    DesktopNotification backNotice(qint64 outageMs);

    // Whether the network's reachability is listened to: only once the stream
    // was lost, so a client whose stream stays healthy never loads it.
    bool watchesReachability() const { return watching; }

    // The own-posts request was answered: failed, or not. When it failed, the
    // stream's start (the service takes the request again) asks for them anew.
    void ownPostsAnswered(bool failed) { ownPostsMissing = failed; }
    // The stream started: true when the own posts are to be asked for again,
    // once until the next answer says they failed.
    bool ownPostsDueAtStart();

private:
    void watchReachability();

    StreamSupervisor supervisorOf;
    ResumeWatch watch;
    StreamFramer lines;
    NoticeLedger told;
    QSet<QString> toldRefusals;
    ReachabilitySource reachabilitySource;
    bool watching = false;
    bool ownPostsMissing = false;
};
