// SPDX-License-Identifier: MIT
// Posting from the window against the stand-in service: what arrives there,
// signed and accepted, and what the tables show for accepted and refused posts.
#include "net/serviceconfig.h"
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/debugcapture.h"
#include "support/sandboxservice.h"
#include "support/scopedoverride.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTableWidget>
#include <QtTest>

// Types texts into a real Widget window and compares the outcome in three places: the posts the
// service stored, the window's debug lines and the cells of its two tables. One service, started
// and authorized once, serves the whole run, so posts of one case are still there for the next.
// Slots run in declared order, and that matters: refusedPostLeavesTheTablesUnchanged revokes the
// token, so accepted posts are expected only before it. The authority cases after it count
// requests and need no accepted post.
class PostingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { removeAppFiles(); }

    void postArrivesExactlyAsExpected_data();
    void postArrivesExactlyAsExpected();
    void duplicatePostIsReportedAndLeavesTheTables();
    void postWithoutStoredPairSendsNothing();
    void refusedPostLeavesTheTablesUnchanged();
    void apiTrustsTheDeploymentAuthorities_data();
    void apiTrustsTheDeploymentAuthorities();

private:
    // Returns right after the click without waiting for the service, so callers poll with the
    // QTRY_ macros for whatever the answer changes.
    void post(Widget &window, const QString &composerText);
    SandboxService service;
};

void PostingTest::initTestCase()
{
    QString failure;
    // A failure here makes Qt Test skip the cases, so none of them runs against a service that is
    // not up.
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
}

void PostingTest::post(Widget &window, const QString &composerText)
{
    composer(window)->setPlainText(composerText);
    postButton(window)->click();
}

void PostingTest::postArrivesExactlyAsExpected_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    // The stored text is the typed one plus a blank and the tag.
    QTest::newRow("plain") << "abc"
                           << "abc #skirmish";
    // Digits, a colon and a text in parentheses shrink to the text alone.
    QTest::newRow("placeholder unwrapped") << "(1:lunch)"
                                           << "lunch #skirmish";
    QTest::newRow("two placeholders") << "x (12:a b) y (3:c)"
                                      << "x a b y c #skirmish";
    // These stay as typed: no digits before the colon, nothing after it, and parentheses inside
    // the text.
    QTest::newRow("not placeholders") << "(a:b) (1:) (1:a(b))"
                                      << "(a:b) (1:) (1:a(b)) #skirmish";
    // A plus sign sent unencoded in a form body would come back as a blank, and an ampersand would
    // end the field.
    QTest::newRow("plus and equals") << "1 + 1 = 2 & 3"
                                     << "1 + 1 = 2 & 3 #skirmish";
    QTest::newRow("form separators") << "a=b&c=d+e;f"
                                     << "a=b&c=d+e;f #skirmish";
    // The typed %20 has to arrive as three characters, so its percent sign must itself be encoded.
    QTest::newRow("hash and percent") << "#tag 100% %20 done?"
                                      << "#tag 100% %20 done? #skirmish";
    QTest::newRow("reserved characters") << "~-._*'()!$,/:@[]"
                                         << "~-._*'()!$,/:@[] #skirmish";
    // The emoji is two UTF-16 units in a QString but one four-byte sequence in UTF-8, so encoding
    // unit by unit would break it.
    QTest::newRow("Japanese and emoji") << QString::fromUtf8("今日は晴れ 😀")
                                        << QString::fromUtf8("今日は晴れ 😀 #skirmish");
    // Blanks count as text: three typed ones and the one before the tag make four.
    QTest::newRow("blanks only") << "   "
                                 << "    #skirmish";
    QTest::newRow("line break") << "first line\nsecond line"
                                << "first line\nsecond line #skirmish";
    // The tag is added without looking for one already there.
    QTest::newRow("already tagged") << "tagged #skirmish"
                                    << "tagged #skirmish #skirmish";
}

void PostingTest::postArrivesExactlyAsExpected()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    DebugCapture debug;
    Widget window;
    auto *texts = latestTextsTable(window);
    auto *times = latestTimesTable(window);
    // Own posts load after the window opens. Reading row 9 too early would record an empty cell as
    // the previous newest, and the check of row 8 would then fail.
    QTRY_VERIFY(!cellText(texts, 9).isEmpty() || service.posts().isEmpty());
    const QString previousNewest = cellText(texts, 9);
    // Filled so that the last check can tell that an accepted post empties this field, while the
    // composer keeps its text.
    templateField(window, 1)->setText(QStringLiteral("filled"));

    post(window, typed);

    // The service checked the signature and stored the text exactly.
    QTRY_COMPARE(service.posts().first().toObject().value("text").toString(), stored);
    // The debug line shows a line break as a backslash and an n, so the expected text is converted
    // the same way.
    QVERIFY(debug.containsLine(QStringLiteral("Attempting send tweet such as \"%1\"")
                                   .arg(QString(stored).replace('\n', QLatin1String("\\n")))));
    QTRY_COMPARE(cellText(texts, 9), stored);
    // The newest post sits in the last row, so an accepted one moves the previous newest from row
    // 9 to row 8.
    QCOMPARE(cellText(texts, 8), previousNewest);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(cellText(times, 129)).hasMatch());
    // The tables keep their size of 10 and 130 rows when a post is added.
    QCOMPARE(texts->rowCount(), 10);
    QCOMPARE(times->rowCount(), 130);
    QCOMPARE(composer(window)->toPlainText(), typed);
    QCOMPARE(templateField(window, 1)->text(), QString());
}

void PostingTest::duplicatePostIsReportedAndLeavesTheTables()
{
    Widget window;
    auto *texts = latestTextsTable(window);
    post(window, QStringLiteral("only once"));
    QTRY_COMPARE(cellText(texts, 9), QStringLiteral("only once #skirmish"));
    // Row 8 is the telling one: had the duplicate been added, row 9 would still read the same, but
    // row 8 would now hold the first post.
    const QString rowAbove = cellText(texts, 8);

    DebugCapture debug;
    post(window, QStringLiteral("only once"));
    QTRY_VERIFY(debug.containsLine(QStringLiteral("Post refused: 403 \"Status is a duplicate.\"")));
    QCOMPARE(cellText(texts, 9), QStringLiteral("only once #skirmish"));
    QCOMPARE(cellText(texts, 8), rowAbove);
    QCOMPARE(composer(window)->toPlainText(), QStringLiteral("only once"));
}

void PostingTest::postWithoutStoredPairSendsNothing()
{
    const QByteArray pair = readAppFile("verification.ini");
    writeAppFile("verification.ini", QByteArray());
    {
        DebugCapture debug;
        Widget window;
        // The log is not cleared here, so both counts are compared with their values from before.
        const int postsBefore = service.posts().size();
        const int updatesBefore = int(service.requests(QStringLiteral("/1/statuses/update.xml")).size());
        post(window, QString());
        post(window, QStringLiteral("not sent"));
        // Checked without waiting, so the click itself must produce the line. The empty text gets
        // it too, since the missing pair is noticed before the missing characters.
        QCOMPARE(debug.count(QStringLiteral("No access tokens. Aborting.")), 2);
        QVERIFY(!debug.containsLine(QStringLiteral("There are no characters.")));
        // A window with the pair posts after it: once that post has arrived,
        // a request the first window sent would have arrived before it.
        writeAppFile("verification.ini", pair);
        Widget signing;
        post(signing, QStringLiteral("sent after it"));
        QTRY_COMPARE(service.posts().size(), postsBefore + 1);
        QCOMPARE(service.posts().first().toObject().value("text").toString(),
                 QStringLiteral("sent after it #skirmish"));
        QCOMPARE(service.requests(QStringLiteral("/1/statuses/update.xml")).size(), updatesBefore + 1);
    }

    DebugCapture debug;
    Widget window;
    post(window, QString());
    QCOMPARE(debug.count(QStringLiteral("There are no characters.")), 1);
}

void PostingTest::refusedPostLeavesTheTablesUnchanged()
{
    Widget window;
    auto *texts = latestTextsTable(window);
    auto *times = latestTimesTable(window);
    // Needs at least one post at the service, otherwise the wait runs out.
    QTRY_VERIFY(!cellText(texts, 9).isEmpty());
    QStringList before;
    for (int row = 0; row < 10; ++row)
        before << cellText(texts, row) << cellText(times, 120 + row);

    // Revoked only after the own posts have loaded, so that the refusal meets the post and the
    // tables have contents to keep.
    service.revoke();
    DebugCapture debug;
    post(window, QStringLiteral("refused"));
    QTRY_VERIFY(debug.containsLine(QStringLiteral("Post refused: 401 \"Could not authenticate with OAuth.\"")));
    QStringList after;
    for (int row = 0; row < 10; ++row)
        after << cellText(texts, row) << cellText(times, 120 + row);
    QCOMPARE(after, before);
    QCOMPARE(composer(window)->toPlainText(), QStringLiteral("refused"));
}

void PostingTest::apiTrustsTheDeploymentAuthorities_data()
{
    QTest::addColumn<QString>("authority");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the service's authority") << "right" << true;
    QTest::newRow("none") << "none" << false;
    QTest::newRow("another authority") << "wrong" << false;
}

void PostingTest::apiTrustsTheDeploymentAuthorities()
{
    QFETCH(QString, authority);
    QFETCH(bool, trusted);

    // Only the system's authorities and the deployment's embedded ones.
    QSslConfiguration systemOnly = QSslConfiguration::defaultConfiguration();
    // Takes systemOnly before its authorities are narrowed. Later it would receive the narrowed
    // configuration instead of the default the process had.
    ScopedSetting<QSslConfiguration> authorities(QSslConfiguration::setDefaultConfiguration, systemOnly);
    systemOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
    authorities.set(systemOnly);
    // The "none" row opens the unrelated file as well, but passes on an empty array instead of its
    // contents.
    QFile pem(authority == QLatin1String("right") ? service.caPath : service.unrelatedCaPath);
    QVERIFY(pem.open(QIODevice::ReadOnly));
    trustAuthorities(authority == QLatin1String("none") ? QByteArray() : pem.readAll());

    // Cleared before the window exists, because the window asks for its own posts without a click.
    service.control("POST", QStringLiteral("/log/clear"));
    DebugCapture debug;
    Widget window;
    if (trusted) {
        QTRY_COMPARE(service.requests("/1/statuses/user_timeline.json").size(), 1);
        return;
    }
    // The own-posts request fails at the handshake.
    QTRY_VERIFY(debug.containsText(QStringLiteral("certificate")));
    // Zero means something only after the certificate line has appeared: by then the attempt was
    // made and had failed.
    QCOMPARE(service.requests("/1/statuses/user_timeline.json").size(), 0);
}

QTEST_MAIN(PostingTest)
#include "tst_posting.moc"
