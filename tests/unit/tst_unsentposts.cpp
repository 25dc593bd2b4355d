// SPDX-License-Identifier: MIT
// The unsent posts: kept owner-only across restarts, dropped after a week,
// sent again at most once per press; which outcomes count as sent; the
// notifications that show them.
#include "app/unsentposts.h"
#include "net/requestoutcome.h"

#include <QFileInfo>
#include <QTemporaryDir>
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
    const DesktopNotification notice = keptPostNotice(
        DesktopNotification{NotificationKind::PostNotSent, QStringLiteral("Post not sent"), QStringLiteral("why"), 0},
        UnsentPost{5, longText, now});
    QVERIFY(notice.body.startsWith(QStringLiteral("why\n\u201Cxxx")));
    QVERIFY2(notice.body.size() < 200, qPrintable(notice.body));
    QCOMPARE(notice.actions.size(), 1);
    QCOMPARE(notice.actions.first().key, QStringLiteral("resend:5"));
    QCOMPARE(notice.actions.first().label, QStringLiteral("Send again"));

    QCOMPARE(keptPostsAtStartNotice({}), std::nullopt);
    const std::optional<DesktopNotification> atStart =
        keptPostsAtStartNotice({UnsentPost{2, QStringLiteral("a\nb"), now}, UnsentPost{4, QStringLiteral("c"), now}});
    QVERIFY(atStart);
    QCOMPARE(atStart->kind, NotificationKind::PostNotSent);
    QCOMPARE(atStart->body,
             QStringLiteral("2 posts were not sent; they are kept for a week until sent again:\n"
                            "\u201Ca b\u201D\n\u201Cc\u201D"));
    QCOMPARE(atStart->actions.first().key, QStringLiteral("resend:2,4"));
}

QTEST_GUILESS_MAIN(UnsentPostsTest)
#include "tst_unsentposts.moc"
