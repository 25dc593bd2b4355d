// SPDX-License-Identifier: MIT
#pragma once

#include "app/settingsfiles.h"
#include "base/notificationpolicy.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// A post that did not reach the service, or that the service refused: its
// final text (as it was sent, hashtag and all) and when it was first kept.
struct UnsentPost
{
    int id = 0;
    QString text;
    QDateTime keptAt;
};

// The unsent posts, kept until they are sent again or a week old, in memory
// and in the settings file "unsent.ini" (owner-only, under the rules of every
// settings file; in memory only when the settings folder is not used). Every
// change is written at once, so a post survives a crash of the client.
class UnsentPosts : public QObject
{
public:
    static constexpr qint64 keptForSecs = 7 * 24 * 3600;
    // More are never kept: the oldest make room.
    static constexpr int mostKept = 100;

    // Over the file at path; an empty path keeps the posts in memory only.
    explicit UnsentPosts(const QString &path, QObject *parent = nullptr);
    // The window's, over "unsent.ini" in the settings folder, made on first use.
    static UnsentPosts *of(QObject *window);

    // Keeps text; a text kept already keeps its place. Returns its id.
    int keep(const QString &text, const QDateTime &now);
    // The posts kept, oldest first; those older than a week are dropped.
    QList<UnsentPost> kept(const QDateTime &now);
    std::optional<UnsentPost> post(int id) const;

    // The text to send again, and the post is then on its way; nothing when
    // the post is unknown (sent, dropped) or already on its way, so one press
    // of a button never sends a text twice.
    std::optional<QString> beginResend(int id);
    // The post on its way reached the service (or it has the post already).
    void sent(int id);
    // The post on its way did not reach the service: it waits again.
    void notSent(int id);
    bool onItsWay(int id) const { return sending.contains(id); }

    QString diskPath() const { return file.diskPath(); }

private:
    QList<UnsentPost> all() const;
    void remove(int id);

    SettingsFile file;
    QSet<int> sending;
};

// The key of the "Send again" action for these posts ("resend:3,4"), and the
// posts a key names (nothing for any other key).
QString resendActionKey(const QList<int> &ids);
QList<int> resendActionIds(const QString &key);

// A post's text as a notification shows it: on one line, shortened.
QString shortenedPostText(const QString &text);

// The "Post not sent" notification for a kept post: what the service or the
// network said, the text shortened, and "Send again".
DesktopNotification keptPostNotice(DesktopNotification notSent, const UnsentPost &post);

// At a start, the posts kept from earlier runs, announced once: how many,
// their texts, where they are kept, and "Send again" for all of them.
std::optional<DesktopNotification> keptPostsAtStartNotice(const QList<UnsentPost> &posts);
