// SPDX-License-Identifier: MIT
// The unsent posts: kept owner-only across restarts, dropped after a week,
// sent again at most once per press, a few at a time; read entry by entry so
// that a damaged entry costs only itself; never "kept for a week" when they
// could not be written; which outcomes count as sent; the notifications that
// show them, in both languages.
#include "app/uilanguage.h"
#include "app/unsentposts.h"
#include "net/requestoutcome.h"

#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

class UnsentPostsTest : public QObject
{
    Q_OBJECT

private slots:
    void keptAcrossARestartOwnerOnly();
    void droppedAfterAWeek();
    void onePressSendsOnce();
    void sentOrRefusedAgain();
    void inMemoryWithoutAFolder();
    void actionKeys_data();
    void actionKeys();
    void duplicateCountsAsSent_data();
    void duplicateCountsAsSent();
    void noticesShowTheTextAndSendAgain();
    void readsWhatQSettingsWrites_data();
    void readsWhatQSettingsWrites();
    void unreadableEntryCostsOnlyItself_data();
    void unreadableEntryCostsOnlyItself();
    void unreadableLeftInPlaceWhenItCannotBePutAside();
    void atMostTheBoundIsRead();
    void onePastTheBoundDropsTheOldest();
    void clockSetBackKeepsEveryPost();
    void sendAgainQueuesEveryPostOnce();
    void resendThatNeverStartedGoesAgain();
    void notOnDiskIsSaidSo_data();
    void notOnDiskIsSaidSo();
    void savedPostsAreKeptForAWeek();
    void pluralsInBothLanguages_data();
    void pluralsInBothLanguages();
    void offeredAgainOncePerOutage();

private:
    const QDateTime now = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
};

void UnsentPostsTest::keptAcrossARestartOwnerOnly()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("unsent.ini"));
    {
        UnsentPosts posts(path);
        QCOMPARE(posts.keep(QStringLiteral("first #skirmish"), now), 1);
        QCOMPARE(posts.keep(QStringLiteral("second\nline #skirmish"), now.addSecs(5)), 2);
        // The same text is kept once.
        QCOMPARE(posts.keep(QStringLiteral("first #skirmish"), now.addSecs(9)), 1);
        // Written at once: a crash right now loses nothing.
        QVERIFY(QFileInfo::exists(path));
        // Owner-only: nothing for the group or others.
        QCOMPARE(int(QFileInfo(path).permissions() & 0x00ff), 0);
        QVERIFY(QFileInfo(path).permissions() & QFileDevice::WriteOwner);
    }
    UnsentPosts again(path);
    const QList<UnsentPost> kept = again.kept(now.addDays(1));
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.at(0).text, QStringLiteral("first #skirmish"));
    QCOMPARE(kept.at(0).keptAt, now);
    QCOMPARE(kept.at(1).text, QStringLiteral("second\nline #skirmish"));
    QCOMPARE(again.keep(QStringLiteral("third"), now), 3);
}

void UnsentPostsTest::droppedAfterAWeek()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("unsent.ini"));
    {
        UnsentPosts posts(path);
        posts.keep(QStringLiteral("old"), now);
        posts.keep(QStringLiteral("newer"), now.addDays(2));
    }
    UnsentPosts posts(path);
    QCOMPARE(posts.kept(now.addSecs(UnsentPosts::keptForSecs)).size(), 2);
    const QList<UnsentPost> left = posts.kept(now.addSecs(UnsentPosts::keptForSecs + 1));
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().text, QStringLiteral("newer"));
    // Gone from the file as well.
    QCOMPARE(UnsentPosts(path).kept(now).size(), 1);
}

void UnsentPostsTest::onePressSendsOnce()
{
    UnsentPosts posts{QString()};
    const int id = posts.keep(QStringLiteral("text"), now);
    QCOMPARE(posts.beginResend(id), std::optional<QString>(QStringLiteral("text")));
    // A second press, or a service that reports the press twice, while it is on its way.
    QCOMPARE(posts.beginResend(id), std::nullopt);
    QVERIFY(posts.onItsWay(id));
    QCOMPARE(posts.beginResend(id + 1), std::nullopt);
}

void UnsentPostsTest::sentOrRefusedAgain()
{
    UnsentPosts posts{QString()};
    const int refused = posts.keep(QStringLiteral("refused"), now);
    const int taken = posts.keep(QStringLiteral("taken"), now);
    QVERIFY(posts.beginResend(refused));
    QVERIFY(posts.beginResend(taken));
    posts.notSent(refused);
    posts.sent(taken);
    QCOMPARE(posts.kept(now).size(), 1);
    QCOMPARE(posts.kept(now).first().id, refused);
    // A press after the post was sent sends nothing.
    QCOMPARE(posts.beginResend(taken), std::nullopt);
    // One refused again can be sent again.
    QCOMPARE(posts.beginResend(refused), std::optional<QString>(QStringLiteral("refused")));
}

void UnsentPostsTest::inMemoryWithoutAFolder()
{
    QTemporaryDir folder;
    UnsentPosts posts{QString()};
    posts.keep(QStringLiteral("kept in memory"), now);
    QCOMPARE(posts.kept(now).size(), 1);
    QVERIFY(QDir(folder.path()).isEmpty());
}

void UnsentPostsTest::actionKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("one") << "resend:3" << QList<int>{3};
    QTest::newRow("several") << "resend:3,4,9" << QList<int>{3, 4, 9};
    QTest::newRow("repeated once") << "resend:3,3" << QList<int>{3};
    QTest::newRow("default action") << "default" << QList<int>();
    QTest::newRow("not a number") << "resend:3,x" << QList<int>();
    QTest::newRow("not positive") << "resend:-1" << QList<int>();
    QTest::newRow("empty") << "resend:" << QList<int>();
}

void UnsentPostsTest::actionKeys()
{
    QFETCH(QString, key);
    QFETCH(QList<int>, ids);
    QCOMPARE(resendActionIds(key), ids);
    if (!ids.isEmpty() && !key.contains(QLatin1String("3,3")))
        QCOMPARE(resendActionKey(ids), key);
}

void UnsentPostsTest::duplicateCountsAsSent_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("duplicate");
    QTest::newRow("duplicate") << 403 << QByteArray("<hash><error>Status is a duplicate.</error></hash>") << true;
    QTest::newRow("other refusal") << 403 << QByteArray("<hash><error>User is over daily limit.</error></hash>")
                                   << false;
    QTest::newRow("bad signature") << 401 << QByteArray("<hash><error>Status is a duplicate.</error></hash>") << false;
    QTest::newRow("server error") << 503 << QByteArray("Status is a duplicate.") << false;
}

void UnsentPostsTest::duplicateCountsAsSent()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, duplicate);
    ReplyFacts facts;
    facts.httpStatus = status;
    facts.body = body;
    QCOMPARE(refusedAsDuplicate(requestOutcome(facts)), duplicate);
}

void UnsentPostsTest::noticesShowTheTextAndSendAgain()
{
    const QString longText = QString(200, QLatin1Char('x')) + QStringLiteral(" #skirmish");
    const UnsentPost post{5, longText, now};
    const DesktopNotification notice = keptPostNotice(
        DesktopNotification{NotificationKind::PostNotSent, QStringLiteral("Post not sent"), QStringLiteral("why"), 0},
        post, {UnsentPost{2, QStringLiteral("older"), now}, post});
    QVERIFY(notice.body.startsWith(QStringLiteral("why\n\u201Cxxx")));
    QVERIFY2(notice.body.size() < 200, qPrintable(notice.body));
    // It names how many are kept, and its button sends them all.
    QVERIFY2(notice.body.endsWith(QStringLiteral("\n2 posts were not sent.\nKept for a week to be sent again.")),
             qPrintable(notice.body));
    QCOMPARE(notice.actions.size(), 1);
    QCOMPARE(notice.actions.first().key, QStringLiteral("resend:2,5"));
    QCOMPARE(notice.actions.first().label, QStringLiteral("Send again"));

    QCOMPARE(keptPostsAtStartNotice({}), std::nullopt);
    const std::optional<DesktopNotification> atStart =
        keptPostsAtStartNotice({UnsentPost{2, QStringLiteral("a\nb"), now}, UnsentPost{4, QStringLiteral("c"), now}});
    QVERIFY(atStart);
    QCOMPARE(atStart->kind, NotificationKind::PostNotSent);
    QCOMPARE(atStart->body,
             QStringLiteral("2 posts were not sent.\nKept for a week to be sent again.\n"
                            "\u201Ca b\u201D\n\u201Cc\u201D"));
    QCOMPARE(atStart->actions.first().key, QStringLiteral("resend:2,4"));

    // What reading the file dropped or put aside is said, also with no post left.
    UnsentFileReading reading;
    reading.droppedOverBound = 9900;
    reading.unreadable = 1;
    reading.setAsidePath = QStringLiteral("/home/u/.config/skirmish/unsent-unreadable.ini");
    const std::optional<DesktopNotification> onlyNotes = keptPostsAtStartNotice({}, reading);
    QVERIFY(onlyNotes);
    QCOMPARE(onlyNotes->body,
             QStringLiteral("1 kept posts could not be read: they are put aside in "
                            "/home/u/.config/skirmish/unsent-unreadable.ini.\n"
                            "9900 older posts were dropped: at most 100 are kept."));
    QVERIFY(onlyNotes->actions.isEmpty());
}

namespace {

// An INI file written by Qt's own writer, as every earlier client wrote "unsent.ini".
void writeWithQSettings(const QString &path, const QStringList &texts, const QDateTime &keptAt)
{
    QSettings file(path, QSettings::IniFormat);
    for (int i = 0; i < texts.size(); ++i) {
        file.setValue(QStringLiteral("%1/text").arg(i + 1), texts.at(i));
        file.setValue(QStringLiteral("%1/keptAt").arg(i + 1), keptAt.toString(Qt::ISODate));
    }
}

QStringList textsOf(const QList<UnsentPost> &posts)
{
    QStringList texts;
    for (const UnsentPost &post : posts)
        texts << post.text;
    return texts;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

void UnsentPostsTest::readsWhatQSettingsWrites_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "plain #skirmish";
    QTest::newRow("quotes and backslashes") << "say \"hi\" \\ \\n back\\ #skirmish";
    QTest::newRow("comma, semicolon, equals") << "a, b; c = d #skirmish";
    QTest::newRow("blanks at both ends") << "  padded  ";
    QTest::newRow("line breaks and tabs") << "one\ntwo\r\nthree\tfour #skirmish";
    QTest::newRow("control before digits") << QStringLiteral("\x01") + "23 \x1f" + "ab #skirmish";
    QTest::newRow("Japanese and emoji") << QStringLiteral("送れなかった \U0001F600 #skirmish");
    QTest::newRow("leading at") << "@friend (hello) #skirmish";
    QTest::newRow("looks like a byte array") << "@ByteArray(x)";
    QTest::newRow("a lone quote") << "\"";
    QTest::newRow("brackets") << "[1]\nkeptAt=x";
}

void UnsentPostsTest::readsWhatQSettingsWrites()
{
    QFETCH(QString, text);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("unsent.ini"));
    writeWithQSettings(path, {QStringLiteral("before"), text, QStringLiteral("after")}, now);
    const UnsentFileContent read = readUnsentFile(readFile(path));
    QCOMPARE(textsOf(read.posts), (QStringList{QStringLiteral("before"), text, QStringLiteral("after")}));
    QCOMPARE(read.posts.at(1).keptAt, now);
    QVERIFY(read.unreadable.isEmpty());
}

void UnsentPostsTest::unreadableEntryCostsOnlyItself_data()
{
    QTest::addColumn<QByteArray>("broken");
    const QByteArray keptAt = "keptAt=2024-05-06T07:08:09Z\n";
    QTest::newRow("quote left open") << "[2]\n" + keptAt + "text=\"unterminated #skirmish\n";
    QTest::newRow("quote left open first") << "[2]\ntext=\"unterminated #skirmish\n" + keptAt;
    QTest::newRow("a list") << "[2]\n" + keptAt + "text=a, b\n";
    QTest::newRow("continued line") << "[2]\n" + keptAt + "text=a\\\n";
    QTest::newRow("no time") << QByteArray("[2]\ntext=t\n");
    QTest::newRow("a time that is none") << QByteArray("[2]\nkeptAt=yesterday\ntext=t\n");
    QTest::newRow("no equals sign") << "[2]\n" + keptAt + "text=t\ngarbage\n";
    QTest::newRow("a key of no post") << "[2]\n" + keptAt + "text=t\ncolour=red\n";
    QTest::newRow("header not closed") << "[2\n" + keptAt + "text=t\n";
    QTest::newRow("a second entry 1") << "[1]\n" + keptAt + "text=twice\n";
    QTest::newRow("not a number") << "[General]\n" + keptAt + "text=t\n";
    QTest::newRow("another type") << "[2]\n" + keptAt + "text=@ByteArray(t)\n";
}

// One entry the client cannot read keeps the others: they stay kept, the
// entry is put aside beside the file as it stood (owner-only), said once,
// and never written away.
void UnsentPostsTest::unreadableEntryCostsOnlyItself()
{
    QFETCH(QByteArray, broken);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("unsent.ini"));
    const QByteArray good = "[1]\nkeptAt=2024-05-06T07:08:09Z\ntext=first #skirmish\n\n";
    const QByteArray after = "\n[3]\nkeptAt=2024-05-06T07:08:09Z\ntext=after #skirmish\n";
    writeFile(path, good + broken + after);

    const QString aside = folder.filePath(QLatin1String(UnsentPosts::setAsideName));
    {
        UnsentPosts posts(path);
        QCOMPARE(textsOf(posts.kept(now)), (QStringList{"first #skirmish", "after #skirmish"}));
        QCOMPARE(posts.reading().unreadable, 1);
        QCOMPARE(posts.reading().setAsidePath, aside);
        QVERIFY(!posts.reading().setAsideFailed);
        // Put aside as it stood, owner-only.
        QSettings asideFile(aside, QSettings::IniFormat);
        QCOMPARE(asideFile.value(QStringLiteral("1/text")).toString().toUtf8(), broken);
        QCOMPARE(int(QFileInfo(aside).permissions() & 0x00ff), 0);
    }
    // The file now holds the readable posts, for this reader and Qt's.
    QCOMPARE(readUnsentFile(readFile(path)).unreadable.size(), 0);
    QSettings rewritten(path, QSettings::IniFormat);
    QCOMPARE(rewritten.childGroups(), (QStringList{"1", "3"}));
    QCOMPARE(rewritten.value(QStringLiteral("3/text")).toString(), QStringLiteral("after #skirmish"));
    // Said once: the next start finds nothing to put aside.
    UnsentPosts again(path);
    QCOMPARE(again.reading().unreadable, 0);
    QCOMPARE(again.kept(now).size(), 2);

    // A second damaged file adds to what was put aside, never replaces it.
    writeFile(path, good + broken);
    UnsentPosts third(path);
    QSettings asideFile(aside, QSettings::IniFormat);
    QCOMPARE(asideFile.childGroups(), (QStringList{"1", "2"}));
}

// Nothing is lost when the entry cannot be put aside: the file stays as it
// is, and what is kept from now on is said to last for this run only.
void UnsentPostsTest::unreadableLeftInPlaceWhenItCannotBePutAside()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("unsent.ini"));
    const QByteArray content = "[1]\nkeptAt=2024-05-06T07:08:09Z\ntext=\"open\n[2]\nkeptAt=2024-05-06T07:08:09Z\n"
                               "text=readable\n";
    writeFile(path, content);
    QVERIFY(QDir(folder.path()).mkdir(QLatin1String(UnsentPosts::setAsideName)));
    UnsentPosts posts(path);
    QVERIFY(posts.reading().setAsideFailed);
    QCOMPARE(textsOf(posts.kept(now)), QStringList{"readable"});
    const int id = posts.keep(QStringLiteral("new"), now);
    QVERIFY(!posts.post(id)->onDisk);
    QCOMPARE(readFile(path), content);
    QVERIFY(keptPostsAtStartNotice(posts.kept(now), posts.reading())->body.contains(QLatin1String("nor put aside")));
}

// At most mostKept are read: the oldest go, and that is said.
void UnsentPostsTest::atMostTheBoundIsRead()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("unsent.ini"));
    QByteArray content;
    const int inFile = 10000;
    for (int id = 1; id <= inFile; ++id)
        content += QStringLiteral("[%1]\nkeptAt=2024-05-06T07:08:09Z\ntext=post %1 #skirmish\n\n").arg(id).toUtf8();
    writeFile(path, content);
    {
        UnsentPosts posts(path);
        const QList<UnsentPost> kept = posts.kept(now);
        QCOMPARE(kept.size(), UnsentPosts::mostKept);
        QCOMPARE(kept.first().id, inFile - UnsentPosts::mostKept + 1);
        QCOMPARE(kept.last().text, QStringLiteral("post %1 #skirmish").arg(inFile));
        QCOMPARE(posts.reading().droppedOverBound, inFile - UnsentPosts::mostKept);
    }
    // The file holds what is kept, so the next start drops nothing.
    UnsentPosts again(path);
    QCOMPARE(again.reading().droppedOverBound, 0);
    QCOMPARE(again.kept(now).size(), UnsentPosts::mostKept);
}

// The one past the bound drops the oldest kept, by the order they were kept
// in, also while the clock goes back.
void UnsentPostsTest::onePastTheBoundDropsTheOldest()
{
    UnsentPosts posts{QString()};
    for (int i = 0; i <= UnsentPosts::mostKept; ++i)
        posts.keep(QStringLiteral("post %1").arg(i), now.addSecs(-60 * i));
    const QList<UnsentPost> kept = posts.kept(now);
    QCOMPARE(kept.size(), UnsentPosts::mostKept);
    QCOMPARE(kept.first().text, QStringLiteral("post 1"));
    QCOMPARE(kept.last().text, QStringLiteral("post %1").arg(UnsentPosts::mostKept));
}

// A clock set back makes no kept post "older than a week".
void UnsentPostsTest::clockSetBackKeepsEveryPost()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("unsent.ini"));
    {
        UnsentPosts posts(path);
        posts.keep(QStringLiteral("kept a month ahead"), now.addDays(30));
        // The clock is set back by a month.
        posts.keep(QStringLiteral("kept today"), now);
        QCOMPARE(posts.kept(now.addDays(-30)).size(), 2);
    }
    UnsentPosts again(path);
    QCOMPARE(again.kept(now.addYears(-1)).size(), 2);
    QCOMPARE(again.kept(now).size(), 2);
}

// "Send again" sends every kept post once, oldest first, a few at a time.
void UnsentPostsTest::sendAgainQueuesEveryPostOnce()
{
    UnsentPosts posts{QString()};
    for (int i = 1; i <= 8; ++i)
        posts.keep(QStringLiteral("post %1").arg(i), now);
    QVERIFY(posts.beginResend(8));
    QCOMPARE(posts.queueAll(), 7);
    QList<int> taken;
    while (const std::optional<UnsentPost> next = posts.takeNext())
        taken << next->id;
    QCOMPARE(taken.size() + 1, UnsentPosts::mostOnTheirWay);
    QCOMPARE(taken, (QList<int>{1, 2}));
    // A second press while they go sends nothing twice.
    QCOMPARE(posts.queueAll(), 0);
    posts.sent(1);
    posts.notSent(8);
    QCOMPARE(posts.takeNext()->id, 3);
    QCOMPARE(posts.takeNext()->id, 4);
    QCOMPARE(posts.takeNext(), std::nullopt);
    // The one that did not go waits for the next press, behind the others.
    QCOMPARE(posts.queueAll(), 1);
    posts.stopQueue();
    QVERIFY(!posts.canSendMore());
    QCOMPARE(posts.queueAll(), 4);
}

// A resend that could not even start can be sent again.
void UnsentPostsTest::resendThatNeverStartedGoesAgain()
{
    UnsentPosts posts{QString()};
    const int id = posts.keep(QStringLiteral("text"), now);
    QCOMPARE(posts.queueAll(), 1);
    QCOMPARE(posts.takeNext()->id, id);
    posts.notSent(id);
    posts.stopQueue();
    QVERIFY(posts.idle());
    QCOMPARE(posts.queueAll(), 1);
    QCOMPARE(posts.takeNext()->text, QStringLiteral("text"));
}

void UnsentPostsTest::notOnDiskIsSaidSo_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("no settings folder") << "none";
    QTest::newRow("folder refused") << "refused";
    QTest::newRow("write fails") << "fails";
}

// A post that could not be written is never "kept for a week": it lasts for
// this run, and is told lost at the end.
void UnsentPostsTest::notOnDiskIsSaidSo()
{
    QFETCH(QString, how);
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("unsent.ini"));
    if (how == QLatin1String("none"))
        path.clear();
    if (how == QLatin1String("refused"))
        QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7777)));
    if (how == QLatin1String("fails"))
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("unsent.ini")));
    UnsentPosts posts(path);
    const int id = posts.keep(QStringLiteral("not saved"), now);
    QVERIFY(!posts.post(id)->onDisk);
    const DesktopNotification notice = keptPostNotice(
        DesktopNotification{NotificationKind::PostNotSent, QStringLiteral("Post not sent"), QStringLiteral("why"), 0},
        *posts.post(id), posts.kept(now));
    QVERIFY2(!notice.body.contains(QLatin1String("week")), qPrintable(notice.body));
    QVERIFY2(notice.body.endsWith(
                 QLatin1String("1 posts were not sent.\nKept only until the window closes: they could not be saved.")),
             qPrintable(notice.body));
    QCOMPARE(posts.notOnDisk().size(), 1);
    const std::optional<DesktopNotification> lost = keptPostsLostNotice(posts.notOnDisk());
    QVERIFY(lost);
    // A bubble of its own, which stays after the program ends.
    QCOMPARE(lost->kind, NotificationKind::PostsLost);
    QCOMPARE(lost->summary, QStringLiteral("Posts lost"));
    QVERIFY(lost->actions.isEmpty());
    QVERIFY(!lost->defaultActionRaises);
    QVERIFY2(lost->body.contains(QStringLiteral("\u201Cnot saved\u201D")), qPrintable(lost->body));
}

void UnsentPostsTest::savedPostsAreKeptForAWeek()
{
    QTemporaryDir folder;
    UnsentPosts posts(folder.filePath(QStringLiteral("unsent.ini")));
    posts.keep(QStringLiteral("saved"), now);
    QVERIFY(posts.notOnDisk().isEmpty());
    QCOMPARE(keptPostsLostNotice(posts.notOnDisk()), std::nullopt);
    QCOMPARE(keptPostsCountText(posts.kept(now)),
             QStringLiteral("1 posts were not sent.\nKept for a week to be sent again."));
    // Saved and not saved side by side: both said.
    QList<UnsentPost> mixed = posts.kept(now);
    mixed.append(UnsentPost{9, QStringLiteral("memory"), now, false});
    QCOMPARE(keptPostsCountText(mixed),
             QStringLiteral("2 posts were not sent.\nKept to be sent again; 1 could not be saved and are kept only "
                            "until the window closes."));
}

void UnsentPostsTest::pluralsInBothLanguages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("two");
    QTest::newRow("English") << "en"
                             << "1 post was not sent.\nKept for a week to be sent again."
                             << "2 posts were not sent.\nKept for a week to be sent again.";
    QTest::newRow("Japanese")
        << "ja" << QStringLiteral("1件のポストが送れませんでした。\nもう一度送れるよう一週間保管されます。")
        << QStringLiteral("2件のポストが送れませんでした。\nもう一度送れるよう一週間保管されます。");
}

void UnsentPostsTest::pluralsInBothLanguages()
{
    QFETCH(QString, language);
    QFETCH(QString, one);
    QFETCH(QString, two);
    QTranslator translator;
    QVERIFY(
        translator.load(translationFile(language == QLatin1String("en") ? UiLanguage::English : UiLanguage::Japanese)));
    QCoreApplication::installTranslator(&translator);
    const UnsentPost post{1, QStringLiteral("a"), now};
    const QString single = keptPostsCountText({post});
    const QString several = keptPostsCountText({post, UnsentPost{2, QStringLiteral("b"), now}});
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(single, one);
    QCOMPARE(several, two);
}

// The service's answer after an outage offers the kept posts again, once,
// and not while they are on their way.
void UnsentPostsTest::offeredAgainOncePerOutage()
{
    UnsentPosts posts{QString()};
    QCOMPARE(posts.serviceAnswers(true), std::nullopt); // none kept
    const int id = posts.keep(QStringLiteral("kept"), now);
    QCOMPARE(posts.serviceAnswers(false), std::nullopt); // no outage seen
    posts.serviceUnreached();
    QVERIFY(posts.beginResend(id));
    QCOMPARE(posts.serviceAnswers(false), std::nullopt); // on its way
    posts.notSent(id);
    const std::optional<DesktopNotification> offer = posts.serviceAnswers(false);
    QVERIFY(offer);
    QVERIFY2(offer->body.startsWith(QLatin1String("The service answers again.\n1 posts were not sent.")),
             qPrintable(offer->body));
    QCOMPARE(offer->actions.first().key, QStringLiteral("resend:1"));
    QCOMPARE(posts.serviceAnswers(false), std::nullopt); // once
    QVERIFY(posts.serviceAnswers(true));                 // the stream back says it whatever came before
    // The next outage's end is news again, once.
    posts.serviceUnreached();
    QVERIFY(posts.serviceAnswers(false));
    QCOMPARE(posts.serviceAnswers(false), std::nullopt);

    // The last post sent says that none is kept any more.
    QSignalSpy counts(&posts, &UnsentPosts::keptCountChanged);
    posts.sent(id);
    QCOMPARE(counts.size(), 1);
    QCOMPARE(counts.first().first().toInt(), 0);
}

QTEST_GUILESS_MAIN(UnsentPostsTest)
#include "tst_unsentposts.moc"
