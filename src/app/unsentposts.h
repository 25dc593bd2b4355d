// SPDX-License-Identifier: MIT
#pragma once

#include "app/settingsfiles.h"
#include "base/notificationpolicy.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

// A post that did not reach the service, or that the service refused: its
// final text (as it was sent, hashtag and all) and when it was first kept.
struct UnsentPost
{
    int id = 0;
    QString text;
    QDateTime keptAt;
    // In the file: false while it could not be written there, so that the
    // post lasts for this run only.
    bool onDisk = true;
};

// What a start found in "unsent.ini" beyond the posts it keeps.
struct UnsentFileReading
{
    int droppedOverBound = 0;    // the oldest, past the most that are kept
    int unreadable = 0;          // entries that did not read as posts
    QString setAsidePath;        // where they were put, beside the file
    bool setAsideFailed = false; // they could not be put aside: the file is left as it is
};

// The unsent posts, kept until they are sent again or a week old, in memory
// and in the settings file "unsent.ini" (owner-only, written as every
// settings file is; in memory only when the settings folder is not used).
// Every change is written at once, so a post survives a crash of the client;
// a post that could not be written is said to last for this run only.
//
// It is also the outbox: "Send again" queues every kept post, and they go out
// one after another, a few on their way at once.
class UnsentPosts : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 keptForSecs = 7 * 24 * 3600;
    // More are never kept: the oldest make room, also when reading the file.
    static constexpr int mostKept = 100;
    // How many kept posts are on their way at once when they are sent again.
    static constexpr int mostOnTheirWay = 3;
    // The file beside "unsent.ini" that keeps the entries that did not read.
    static constexpr char setAsideName[] = "unsent-unreadable.ini";

    // Over the file at path, read now; an empty path keeps the posts in memory only.
    explicit UnsentPosts(const QString &path, QObject *parent = nullptr);
    ~UnsentPosts() override;
    // The window's, over "unsent.ini" in the settings folder, made on first use.
    static UnsentPosts *of(QObject *window);

    // Keeps text; a text kept already keeps its place. Returns its id.
    int keep(const QString &text, const QDateTime &now);
    // The posts kept, oldest first; those older than a week are dropped.
    QList<UnsentPost> kept(const QDateTime &now);
    std::optional<UnsentPost> post(int id) const;
    int count() const { return int(posts.size()); }
    // The kept posts that are not in the file: lost when the client ends.
    QList<UnsentPost> notOnDisk() const;
    const UnsentFileReading &reading() const { return fileReading; }

    // The text to send again, and the post is then on its way; nothing when
    // the post is unknown (sent, dropped) or already on its way, so one press
    // of a button never sends a text twice.
    std::optional<QString> beginResend(int id);
    // "Send again": every kept post that is neither on its way nor waiting
    // to go waits to go, oldest first. Returns how many were added.
    int queueAll();
    // The next waiting post, now on its way, while fewer than mostOnTheirWay
    // are; nothing otherwise.
    std::optional<UnsentPost> takeNext();
    // Whether takeNext has a post to give now.
    bool canSendMore() const { return !queued.isEmpty() && sending.size() < mostOnTheirWay; }
    // The posts waiting to go go back to waiting for a press: the service
    // is not reached, so the rest would not reach it either.
    void stopQueue() { queued.clear(); }
    // No post is on its way nor waiting to go.
    bool idle() const { return queued.isEmpty() && sending.isEmpty(); }
    // The post on its way reached the service (or it has the post already).
    void sent(int id);
    // The post on its way did not reach the service: it waits again.
    void notSent(int id);
    bool onItsWay(int id) const { return sending.contains(id); }

    // A post sent again did not reach the service: one press gives one
    // bubble, for the last that failed, once none is on its way any more.
    void resendFailed(int id, const DesktopNotification &why);
    // That bubble, when no post is on its way nor waiting to go.
    std::optional<DesktopNotification> resendsDone();

    // A request did not reach the service (or it failed with a 5xx): the
    // service's next answer is news for the kept posts.
    void serviceUnreached() { told.end(NotificationKind::PostNotSent); }
    // The service answered (a request succeeded, or the stream is back after
    // an outage): the kept posts are offered again, once per outage, when
    // none is on its way. afterOutage offers them whatever came before. The
    // posts read at start are told by the start's notice.
    std::optional<DesktopNotification> serviceAnswers(bool afterOutage);

    QString diskPath() const { return path; }

signals:
    // The number of kept posts changed; 0: no post is kept any more.
    void keptCountChanged(int count);

private:
    void readFile();
    void setAside(const QList<QByteArray> &entries);
    // Writes the kept posts to the file; their onDisk tells how it went.
    void write();
    // The same a little later, once for all the changes until then (and at
    // the latest when the object goes).
    void writeSoon();
    static constexpr int writeDelayMs = 1000;
    void remove(int id);

    QString path;
    std::unique_ptr<SettingsFile> file;
    bool writesAllowed = true;
    QTimer pendingWrite;
    QList<UnsentPost> posts;
    QList<int> queued;
    QSet<int> sending;
    UnsentFileReading fileReading;
    // The kept posts offered since the service last failed to answer.
    NoticeLedger told;
    std::optional<std::pair<int, DesktopNotification>> failedResend;
};

// What "unsent.ini" holds, read entry by entry: the newest entries that read
// as posts (at most `most`, by id, oldest first); as they stand in the file,
// the entries among them that do not read (and any stray lines before the
// first entry); and how many older entries were dropped unread.
struct UnsentFileContent
{
    QList<UnsentPost> posts;
    QList<QByteArray> unreadable;
    int dropped = 0;
};
UnsentFileContent readUnsentFile(const QByteArray &content, int most = UnsentPosts::mostKept);

// The key of the "Send again" action for these posts ("resend:3,4"), and the
// posts a key names (nothing for any other key).
QString resendActionKey(const QList<int> &ids);
QList<int> resendActionIds(const QString &key);

// A post's text as a notification shows it: on one line, shortened.
QString shortenedPostText(const QString &text);

// How many posts were not sent and how long they are kept, on two lines: "2
// posts were not sent." and "Kept for a week to be sent again.", or until the
// window closes for those that could not be written.
QString keptPostsCountText(const QList<UnsentPost> &posts);

// The "Post not sent" notification for a kept post: what the service or the
// network said, the text shortened, how many posts are kept, and "Send
// again" for all of them.
DesktopNotification keptPostNotice(DesktopNotification notSent, const UnsentPost &post, const QList<UnsentPost> &kept);

// At a start, the posts kept from earlier runs, announced once: how many,
// their texts, what reading the file dropped or put aside, and "Send again"
// for all of them.
std::optional<DesktopNotification> keptPostsAtStartNotice(const QList<UnsentPost> &posts,
                                                          const UnsentFileReading &reading = {});

// The service answers again: the posts still kept, and "Send again".
std::optional<DesktopNotification> keptPostsOfferNotice(const QList<UnsentPost> &posts);

// At the end, the kept posts that could not be written: they are lost.
std::optional<DesktopNotification> keptPostsLostNotice(const QList<UnsentPost> &lost);
