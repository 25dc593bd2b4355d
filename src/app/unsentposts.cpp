// SPDX-License-Identifier: MIT
#include "app/unsentposts.h"

#include "app/ownershiprule.h"
#include "app/settingslocation.h"
#include "base/childobject.h"
#include "base/logging.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString resendPrefix = QStringLiteral("resend:");
const QString textName = QStringLiteral("text");
const QString keptAtName = QStringLiteral("keptAt");

QString textKey(int id)
{
    return QStringLiteral("%1/%2").arg(id).arg(textName);
}

QString keptAtKey(int id)
{
    return QStringLiteral("%1/%2").arg(id).arg(keptAtName);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView line)
{
    while (!line.isEmpty() && isBlank(line.front()))
        line = line.sliced(1);
    while (!line.isEmpty() && (isBlank(line.back()) || line.back() == '\r'))
        line.chop(1);
    return line;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One value of Qt's INI format as QSettings writes a string: unquoted or
// "quoted" runs with backslash escapes (\n, \", \\, \x1f, octal), "@@" for a
// leading "@". Nothing when the value is not such a string: a quote left open,
// a list (an unquoted comma), a line continued on the next, another type.
std::optional<QString> iniStringValue(QByteArrayView value)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QString result;
    QStringDecoder utf8(QStringDecoder::Utf8);
    bool quoted = false;
    bool anyQuote = false;
    qsizetype chopLimit = 0; // trailing blanks of an unquoted run are not part of the value
    qsizetype i = 0;
    while (i < value.size() && isBlank(value.at(i)))
        ++i;
    while (i < value.size()) {
        const char c = value.at(i);
        if (c == '\\') {
            if (++i >= value.size())
                return std::nullopt; // continued on the next line
            const char e = value.at(i++);
            bool known = false;
            for (const auto &escape : escapes) {
                if (e == escape[0]) {
                    result += QLatin1Char(escape[1]);
                    known = true;
                    break;
                }
            }
            if (!known && e == 'x') {
                char16_t code = 0;
                while (i < value.size() && hexDigit(value.at(i)) >= 0)
                    code = char16_t((code << 4) + hexDigit(value.at(i++)));
                result += QChar(code);
            } else if (!known && e >= '0' && e <= '7') {
                char16_t code = char16_t(e - '0');
                while (i < value.size() && value.at(i) >= '0' && value.at(i) <= '7')
                    code = char16_t((code << 3) + (value.at(i++) - '0'));
                result += QChar(code);
            }
            chopLimit = result.size();
        } else if (c == '"') {
            ++i;
            quoted = !quoted;
            anyQuote = true;
            if (!quoted) {
                while (i < value.size() && isBlank(value.at(i)))
                    ++i;
            }
            chopLimit = result.size();
        } else if (c == ',' && !quoted) {
            return std::nullopt;
        } else {
            qsizetype end = i + 1;
            while (end < value.size() && value.at(end) != '\\' && value.at(end) != '"'
                   && (quoted || value.at(end) != ','))
                ++end;
            result += utf8.decode(value.sliced(i, end - i));
            if (quoted)
                chopLimit = result.size();
            i = end;
        }
    }
    if (quoted || utf8.hasError())
        return std::nullopt;
    if (!anyQuote) {
        qsizetype end = result.size();
        while (end > chopLimit && (result.at(end - 1) == QLatin1Char(' ') || result.at(end - 1) == QLatin1Char('\t')))
            --end;
        result.truncate(end);
    }
    if (result.startsWith(QLatin1String("@@")))
        return result.sliced(1);
    // "@ByteArray(...)", "@Variant(...)" and their kind: not a text.
    if (result.startsWith(QLatin1Char('@')) && result.endsWith(QLatin1Char(')')))
        return std::nullopt;
    return result;
}

// One entry of the file ("[3]" and the lines up to the next entry) as it
// stands: its id (0 when its header is no post's) and its bytes.
struct RawEntry
{
    int id = 0;
    QByteArrayView bytes;

    QByteArray text() const
    {
        QByteArrayView kept = bytes;
        while (kept.endsWith('\n') || kept.endsWith('\r') || kept.endsWith(' ') || kept.endsWith('\t'))
            kept.chop(1);
        return kept.toByteArray() + '\n';
    }
};

// The post an entry holds, when every line of it reads: "text" and
// "keptAt" once each, nothing else. An empty text makes an empty post.
std::optional<UnsentPost> entryPost(const RawEntry &entry)
{
    std::optional<QString> text;
    std::optional<QString> keptAt;
    const qsizetype headerEnd = entry.bytes.indexOf('\n');
    for (qsizetype start = headerEnd < 0 ? entry.bytes.size() : headerEnd + 1; start < entry.bytes.size();) {
        qsizetype end = entry.bytes.indexOf('\n', start);
        if (end < 0)
            end = entry.bytes.size();
        const QByteArrayView bare = trimmed(entry.bytes.sliced(start, end - start));
        start = end + 1;
        if (bare.isEmpty() || bare.startsWith(';') || bare.startsWith('#'))
            continue;
        const qsizetype equals = bare.indexOf('=');
        if (equals < 0)
            return std::nullopt;
        const QByteArrayView key = trimmed(bare.first(equals));
        std::optional<QString> *slot = key == QByteArrayView("text") ? &text
            : key == QByteArrayView("keptAt")                        ? &keptAt
                                                                     : nullptr;
        if (!slot || slot->has_value())
            return std::nullopt;
        *slot = iniStringValue(bare.sliced(equals + 1));
        if (!slot->has_value())
            return std::nullopt;
    }
    const QDateTime at = keptAt ? QDateTime::fromString(*keptAt, Qt::ISODate) : QDateTime();
    if (!text || !at.isValid())
        return std::nullopt;
    return UnsentPost{entry.id, *text, at.toUTC(), true};
}

} // namespace

// The file is read line by line here rather than by QSettings: its INI
// parser lets a quote left open run on over the following lines, so one
// damaged line swallowed the entry after it, and what could not be read was
// then lost when the file was written again. QSettings writes every value on
// one line (line breaks and quotes escaped), so a line is a unit here: a line
// that does not read costs its own entry only, which is kept aside as it
// stands. Only the newest entries are read further than their header, so a
// file of many thousands costs no more than a full one.
UnsentFileContent readUnsentFile(const QByteArray &content, int most)
{
    QList<RawEntry> entries;
    QList<qsizetype> starts; // where each entry begins in the file
    bool strayUsed = false;  // lines before the first entry that are no comment
    QSet<int> ids;
    const QByteArrayView all(content);
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        const QByteArrayView bare = trimmed(all.sliced(start, end - start));
        if (bare.startsWith('[')) {
            RawEntry entry;
            bool number = false;
            if (bare.endsWith(']'))
                entry.id = bare.sliced(1, bare.size() - 2).toInt(&number);
            // A second entry of an id is not read over the first.
            if (!number || entry.id <= 0 || ids.contains(entry.id))
                entry.id = 0;
            ids.insert(entry.id);
            entries.append(entry);
            starts.append(start);
        } else if (entries.isEmpty() && !(bare.isEmpty() || bare.startsWith(';') || bare.startsWith('#'))) {
            strayUsed = true;
        }
        start = end + 1;
    }
    starts.append(all.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries[i].bytes = all.sliced(starts.at(i), starts.at(i + 1) - starts.at(i));
    const RawEntry stray{0, all.first(starts.first())};

    UnsentFileContent read;
    if (strayUsed)
        read.unreadable.append(stray.text());
    // The newest first, until enough are read; the older ones are dropped.
    QList<const RawEntry *> newestFirst;
    for (const RawEntry &entry : std::as_const(entries)) {
        if (entry.id == 0)
            read.unreadable.append(entry.text());
        else
            newestFirst.append(&entry);
    }
    std::sort(newestFirst.begin(), newestFirst.end(),
              [](const RawEntry *a, const RawEntry *b) { return a->id > b->id; });
    for (const RawEntry *entry : std::as_const(newestFirst)) {
        if (read.posts.size() >= most) {
            ++read.dropped;
            continue;
        }
        const std::optional<UnsentPost> post = entryPost(*entry);
        if (!post)
            read.unreadable.append(entry->text());
        else if (!post->text.isEmpty()) // every post ends in its hashtag
            read.posts.prepend(*post);
    }
    return read;
}

UnsentPosts::UnsentPosts(const QString &path, QObject *parent) : QObject(parent), path(path)
{
    pendingWrite.setSingleShot(true);
    pendingWrite.setInterval(writeDelayMs);
    connect(&pendingWrite, &QTimer::timeout, this, &UnsentPosts::write);
    readFile();
    told.tell(NotificationKind::PostNotSent);
}

UnsentPosts::~UnsentPosts()
{
    if (pendingWrite.isActive())
        write();
}

UnsentPosts *UnsentPosts::of(QObject *window)
{
    return findOrMakeChild<UnsentPosts>(window, "unsentPosts", [window] {
        return new UnsentPosts(settingsFilePath(QStringLiteral("unsent.ini")), window);
    });
}

void UnsentPosts::readFile()
{
    QByteArray content;
    bool othersMayRead = false;
    if (!path.isEmpty()) {
        const OwnershipVerdict verdict = judgeUsersFile(path, ::geteuid());
        const int fd = verdict.refusal.isEmpty() && verdict.exists
            ? openReached(verdict.reached, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
            : -1;
        struct stat opened;
        QFile disk;
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
            && disk.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            content = disk.readAll();
            othersMayRead = (opened.st_mode & (S_IRWXG | S_IRWXO)) != 0;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    // The values are the posts read here: the first write replaces the file.
    file = std::make_unique<SettingsFile>(path, SettingsFile::Start::Empty);
    if (content.isEmpty())
        return;

    const UnsentFileContent read = readUnsentFile(content, mostKept);
    posts = read.posts;
    fileReading.droppedOverBound = read.dropped;
    if (read.dropped > 0)
        qCDebug(lcSkirmish) << "Oldest kept posts dropped, at most" << mostKept << "are kept:" << read.dropped;
    if (!read.unreadable.isEmpty())
        setAside(read.unreadable);
    // A file from an older run may still be readable by others. The file is
    // written once the window is up, not while it opens.
    if (fileReading.droppedOverBound > 0 || !fileReading.setAsidePath.isEmpty() || othersMayRead)
        writeSoon();
}

void UnsentPosts::setAside(const QList<QByteArray> &entries)
{
    fileReading.unreadable = int(entries.size());
    const QString asidePath = QFileInfo(path).absoluteDir().filePath(QLatin1String(setAsideName));
    SettingsFile aside(asidePath);
    int group = 1;
    while (aside.contains(QStringLiteral("%1/%2").arg(group).arg(textName)))
        ++group;
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    for (const QByteArray &entry : entries) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(entry);
        // Bytes that are no UTF-8 are kept as they are.
        aside.setValue(QStringLiteral("%1/%2").arg(group).arg(textName),
                       utf8.hasError() ? QVariant(entry) : QVariant(text));
        aside.setValue(QStringLiteral("%1/setAsideAt").arg(group), now);
        ++group;
    }
    if (aside.writeToDisk()) {
        fileReading.setAsidePath = asidePath;
        qCDebug(lcSkirmish) << "Unreadable entries of the kept posts put aside:" << fileReading.unreadable << asidePath;
        return;
    }
    // What could not be put aside stays where it is: the file is not written
    // again in this run, and posts kept from now on last for this run only.
    fileReading.setAsideFailed = true;
    writesAllowed = false;
    qCDebug(lcSkirmish) << "Unreadable entries of the kept posts could not be put aside, the file is left as it is:"
                        << path;
}

void UnsentPosts::writeSoon()
{
    if (!pendingWrite.isActive())
        pendingWrite.start();
}

void UnsentPosts::write()
{
    pendingWrite.stop();
    if (!writesAllowed)
        return;
    file->clear();
    for (const UnsentPost &post : std::as_const(posts)) {
        file->setValue(textKey(post.id), post.text);
        file->setValue(keptAtKey(post.id), post.keptAt.toUTC().toString(Qt::ISODate));
    }
    // A write that fails leaves the file as it was: the posts in it stay
    // there, and the posts kept since are not on disk.
    if (file->writeToDisk()) {
        for (UnsentPost &post : posts)
            post.onDisk = true;
    }
}

void UnsentPosts::remove(int id)
{
    posts.removeIf([id](const UnsentPost &post) { return post.id == id; });
    queued.removeAll(id);
    sending.remove(id);
}

int UnsentPosts::keep(const QString &text, const QDateTime &now)
{
    kept(now);
    for (const UnsentPost &post : std::as_const(posts))
        if (post.text == text)
            return post.id;
    // The oldest by the order they were kept in, whatever the clock said.
    while (posts.size() >= mostKept)
        remove(posts.constFirst().id);
    const int id = posts.isEmpty() ? 1 : posts.constLast().id + 1;
    const QDateTime keptAt = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
    posts.append({id, text, keptAt, false});
    write();
    emit keptCountChanged(count());
    return id;
}

QList<UnsentPost> UnsentPosts::kept(const QDateTime &now)
{
    // A clock set back makes no post older than a week: a post kept "later"
    // than now is as young as it gets.
    const qsizetype before = posts.size();
    posts.removeIf([&now](const UnsentPost &post) { return post.keptAt.secsTo(now) > keptForSecs; });
    if (posts.size() != before) {
        write();
        emit keptCountChanged(count());
    }
    return posts;
}

std::optional<UnsentPost> UnsentPosts::post(int id) const
{
    for (const UnsentPost &post : posts)
        if (post.id == id)
            return post;
    return std::nullopt;
}

QList<UnsentPost> UnsentPosts::notOnDisk() const
{
    QList<UnsentPost> lost;
    for (const UnsentPost &post : posts)
        if (!post.onDisk)
            lost.append(post);
    return lost;
}

std::optional<QString> UnsentPosts::beginResend(int id)
{
    if (sending.contains(id))
        return std::nullopt;
    const std::optional<UnsentPost> found = post(id);
    if (!found)
        return std::nullopt;
    queued.removeAll(id);
    sending.insert(id);
    return found->text;
}

int UnsentPosts::queueAll()
{
    int added = 0;
    for (const UnsentPost &post : std::as_const(posts)) {
        if (sending.contains(post.id) || queued.contains(post.id))
            continue;
        queued.append(post.id);
        ++added;
    }
    return added;
}

std::optional<UnsentPost> UnsentPosts::takeNext()
{
    while (canSendMore()) {
        const int id = queued.takeFirst();
        if (const std::optional<UnsentPost> next = post(id)) {
            sending.insert(id);
            return next;
        }
    }
    return std::nullopt;
}

void UnsentPosts::sent(int id)
{
    remove(id);
    // A post sent but still in the file after a crash meets the duplicate
    // refusal when it is sent again, which counts as sent: the writes of a
    // hundred posts sent one after another go as a few.
    writeSoon();
    emit keptCountChanged(count());
}

void UnsentPosts::notSent(int id)
{
    sending.remove(id);
}

void UnsentPosts::resendFailed(int id, const DesktopNotification &why)
{
    notSent(id);
    failedResend = std::make_pair(id, why);
}

std::optional<DesktopNotification> UnsentPosts::resendsDone()
{
    if (!idle() || !failedResend)
        return std::nullopt;
    const auto [id, why] = *failedResend;
    failedResend.reset();
    const std::optional<UnsentPost> failed = post(id);
    if (!failed)
        return std::nullopt;
    return keptPostNotice(why, *failed, posts);
}

std::optional<DesktopNotification> UnsentPosts::serviceAnswers(bool afterOutage)
{
    if (posts.isEmpty() || !idle())
        return std::nullopt;
    if (!told.tell(NotificationKind::PostNotSent) && !afterOutage)
        return std::nullopt;
    return keptPostsOfferNotice(posts);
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

// Of the posts listed in a bubble, the first few: the bubble is short.
constexpr int listedPosts = 5;

NotificationAction sendAgain(const QList<UnsentPost> &posts)
{
    QList<int> ids;
    for (const UnsentPost &post : posts)
        ids << post.id;
    return {resendActionKey(ids), QCoreApplication::translate("Notification", "Send again")};
}

DesktopNotification postNotSent(const QString &body, const QList<UnsentPost> &posts)
{
    DesktopNotification notice{NotificationKind::PostNotSent, notificationSummary(NotificationKind::PostNotSent), body,
                               0};
    if (!posts.isEmpty())
        notice.actions = {sendAgain(posts)};
    return notice;
}

QStringList listedTexts(const QList<UnsentPost> &posts)
{
    QStringList lines;
    for (qsizetype i = 0; i < posts.size() && i < listedPosts; ++i)
        lines << shortenedPostText(posts.at(i).text);
    if (posts.size() > listedPosts)
        lines << QCoreApplication::translate("Notification", "(and %n more)", nullptr, int(posts.size()) - listedPosts);
    return lines;
}

} // namespace

QString keptPostsCountText(const QList<UnsentPost> &posts)
{
    const int all = int(posts.size());
    int notSaved = 0;
    for (const UnsentPost &post : posts)
        notSaved += post.onDisk ? 0 : 1;
    const QString count = QCoreApplication::translate("Notification", "%n posts were not sent.", nullptr, all);
    QString kept;
    if (notSaved == 0)
        kept = QCoreApplication::translate("Notification", "Kept for a week to be sent again.");
    else if (notSaved == all)
        kept = QCoreApplication::translate("Notification",
                                           "Kept only until the window closes: they could not be saved.", nullptr, all);
    else
        kept = QCoreApplication::translate(
            "Notification", "Kept to be sent again; %n could not be saved and are kept only until the window closes.",
            nullptr, notSaved);
    return count + QLatin1Char('\n') + kept;
}

DesktopNotification keptPostNotice(DesktopNotification notSent, const UnsentPost &post, const QList<UnsentPost> &kept)
{
    notSent.body += QLatin1Char('\n') + shortenedPostText(post.text) + QLatin1Char('\n') + keptPostsCountText(kept);
    notSent.actions = {sendAgain(kept)};
    return notSent;
}

std::optional<DesktopNotification> keptPostsAtStartNotice(const QList<UnsentPost> &posts,
                                                          const UnsentFileReading &reading)
{
    QStringList lines;
    if (reading.unreadable > 0 && !reading.setAsidePath.isEmpty())
        lines << QCoreApplication::translate("Notification",
                                             "%n kept posts could not be read: they are put aside in %1.", nullptr,
                                             reading.unreadable)
                     .arg(reading.setAsidePath);
    if (reading.setAsideFailed)
        lines << QCoreApplication::translate("Notification",
                                             "%n kept posts could not be read, nor put aside: the file is left as it "
                                             "is, and posts not sent now are kept only until the window closes.",
                                             nullptr, reading.unreadable);
    if (reading.droppedOverBound > 0)
        lines << QCoreApplication::translate("Notification", "%n older posts were dropped: at most %1 are kept.",
                                             nullptr, reading.droppedOverBound)
                     .arg(UnsentPosts::mostKept);
    if (!posts.isEmpty())
        lines << keptPostsCountText(posts) << listedTexts(posts);
    if (lines.isEmpty())
        return std::nullopt;
    return postNotSent(lines.join(QLatin1Char('\n')), posts);
}

std::optional<DesktopNotification> keptPostsOfferNotice(const QList<UnsentPost> &posts)
{
    if (posts.isEmpty())
        return std::nullopt;
    QStringList lines{QCoreApplication::translate("Notification", "The service answers again.")};
    lines << keptPostsCountText(posts) << listedTexts(posts);
    return postNotSent(lines.join(QLatin1Char('\n')), posts);
}

std::optional<DesktopNotification> keptPostsLostNotice(const QList<UnsentPost> &lost)
{
    if (lost.isEmpty())
        return std::nullopt;
    QStringList lines{QCoreApplication::translate(
        "Notification", "%n posts were not sent and are lost: they could not be saved.", nullptr, int(lost.size()))};
    lines << listedTexts(lost);
    DesktopNotification notice{NotificationKind::PostsLost, notificationSummary(NotificationKind::PostsLost),
                               lines.join(QLatin1Char('\n')), 0};
    // The window is gone: nothing to bring to the front, nothing to send again.
    notice.defaultActionRaises = false;
    return notice;
}
