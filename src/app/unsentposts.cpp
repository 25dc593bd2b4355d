// SPDX-License-Identifier: MIT
#include "app/unsentposts.h"

#include "app/settingslocation.h"
#include "base/childobject.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

const QString resendPrefix = QStringLiteral("resend:");

QString textKey(int id)
{
    return QStringLiteral("%1/text").arg(id);
}

QString keptAtKey(int id)
{
    return QStringLiteral("%1/keptAt").arg(id);
}

} // namespace

UnsentPosts::UnsentPosts(const QString &path, QObject *parent) : QObject(parent), file(path) {}

UnsentPosts *UnsentPosts::of(QObject *window)
{
    return findOrMakeChild<UnsentPosts>(window, "unsentPosts", [window] {
        return new UnsentPosts(settingsFilePath(QStringLiteral("unsent.ini")), window);
    });
}

QList<UnsentPost> UnsentPosts::all() const
{
    QList<UnsentPost> posts;
    for (const QString &group : file.childGroups()) {
        bool number = false;
        const int id = group.toInt(&number);
        if (!number || id <= 0)
            continue;
        posts.append({id, file.value(textKey(id)).toString(),
                      QDateTime::fromString(file.value(keptAtKey(id)).toString(), Qt::ISODate)});
    }
    std::sort(posts.begin(), posts.end(), [](const UnsentPost &a, const UnsentPost &b) { return a.id < b.id; });
    return posts;
}

void UnsentPosts::remove(int id)
{
    file.remove(QString::number(id));
    sending.remove(id);
}

int UnsentPosts::keep(const QString &text, const QDateTime &now)
{
    const QList<UnsentPost> posts = kept(now);
    for (const UnsentPost &post : posts)
        if (post.text == text)
            return post.id;
    for (int i = 0; i + mostKept <= posts.size(); ++i)
        remove(posts.at(i).id);
    const int id = posts.isEmpty() ? 1 : posts.constLast().id + 1;
    file.setValue(textKey(id), text);
    file.setValue(keptAtKey(id), now.toUTC().toString(Qt::ISODate));
    file.writeToDisk();
    return id;
}

QList<UnsentPost> UnsentPosts::kept(const QDateTime &now)
{
    QList<UnsentPost> current;
    bool dropped = false;
    for (const UnsentPost &post : all()) {
        // A clock set back makes no post younger than it was kept.
        if (post.text.isEmpty() || !post.keptAt.isValid() || post.keptAt.secsTo(now) > keptForSecs) {
            remove(post.id);
            dropped = true;
            continue;
        }
        current.append(post);
    }
    if (dropped)
        file.writeToDisk();
    return current;
}

std::optional<UnsentPost> UnsentPosts::post(int id) const
{
    for (const UnsentPost &post : all())
        if (post.id == id)
            return post;
    return std::nullopt;
}

std::optional<QString> UnsentPosts::beginResend(int id)
{
    if (sending.contains(id))
        return std::nullopt;
    const std::optional<UnsentPost> found = post(id);
    if (!found)
        return std::nullopt;
    sending.insert(id);
    return found->text;
}

void UnsentPosts::sent(int id)
{
    remove(id);
    file.writeToDisk();
}

void UnsentPosts::notSent(int id)
{
    sending.remove(id);
}

QString resendActionKey(const QList<int> &ids)
{
    QStringList numbers;
    for (int id : ids)
        numbers << QString::number(id);
    return resendPrefix + numbers.join(QLatin1Char(','));
}

QList<int> resendActionIds(const QString &key)
{
    QList<int> ids;
    if (!key.startsWith(resendPrefix))
        return ids;
    for (const QString &number : key.mid(resendPrefix.size()).split(QLatin1Char(','))) {
        bool ok = false;
        const int id = number.toInt(&ok);
        if (!ok || id <= 0)
            return {};
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

QString shortenedPostText(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QChar(0x201C) + shownNotificationText(line, false, 80) + QChar(0x201D);
}

namespace {

NotificationAction sendAgain(const QList<int> &ids)
{
    return {resendActionKey(ids), QCoreApplication::translate("Notification", "Send again")};
}

} // namespace

DesktopNotification keptPostNotice(DesktopNotification notSent, const UnsentPost &post)
{
    notSent.body += QLatin1Char('\n') + shortenedPostText(post.text) + QLatin1Char('\n')
        + QCoreApplication::translate("Notification", "The post is kept for a week to be sent again.");
    notSent.actions = {sendAgain({post.id})};
    return notSent;
}

std::optional<DesktopNotification> keptPostsAtStartNotice(const QList<UnsentPost> &posts)
{
    if (posts.isEmpty())
        return std::nullopt;
    QStringList lines{QCoreApplication::translate(
        "Notification", "%n posts were not sent; they are kept for a week until sent again:", nullptr,
        int(posts.size()))};
    QList<int> ids;
    for (const UnsentPost &post : posts) {
        lines << shortenedPostText(post.text);
        ids << post.id;
    }
    DesktopNotification notice{NotificationKind::PostNotSent,
                               QCoreApplication::translate("Notification", "Post not sent"),
                               lines.join(QLatin1Char('\n')), 0};
    notice.actions = {sendAgain(ids)};
    return notice;
}
