// SPDX-License-Identifier: MIT
// The streaming connection against the stand-in service over TLS: the
// authorities of "veri.cer", the lines as they arrive, and one live stream.
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/debugcapture.h"
#include "support/sandboxservice.h"
#include "support/testdata.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QFile>
#include <QJsonDocument>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

class StreamingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase() { removeAppFiles(); }

    void taggedPostsAppearInOrderAsTheyArrive();
    void backlogArrivesWholeAndInOrderInBoundedReads();
    void ownPostComesBackThroughTheStream();
    void streamTrustsOnlyTheAuthoritiesOfVeriCer_data();
    void streamTrustsOnlyTheAuthoritiesOfVeriCer();
    void reopeningLeavesOneLiveStream();
    void otherRepliesStayOutOfTheStream();
    void storedPairDecidesWhatIsSent_data();
    void storedPairDecidesWhatIsSent();

private:
    SandboxService service;
    QByteArray storedPair;
};

void StreamingTest::initTestCase()
{
    QString failure;
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
    storedPair = readAppFile("verification.ini");
}

void StreamingTest::init()
{
    service.control("POST", QStringLiteral("/stream/close"));
    QTRY_COMPARE(service.openStreams(), 0);
    writeAppFile("verification.ini", storedPair);
    service.writeVeriCer();
}

void StreamingTest::taggedPostsAppearInOrderAsTheyArrive()
{
    Widget window;
    QTRY_COMPARE(service.openStreams(), 1);

    // Messages split anywhere, several in one read, keep-alives between them.
    const QByteArray first = messageLine(QStringLiteral("first #skirmish"));
    const QByteArray second = messageLine(QStringLiteral("second, untagged"));
    const QByteArray third = messageLine(QString::fromUtf8("三番目 #skirmish"));
    const QByteArray fourth = messageLine(QStringLiteral("fourth #skirmish"));
    const QByteArray all = first + "\r\n" + second + third + "\r\n\r\n" + fourth;
    const qsizetype cutInThird = first.size() + 2 + second.size() + 5;
    QCOMPARE(service.injectPieces({all.left(10), all.mid(10, cutInThird - 10), all.mid(cutInThird, 1),
                                   all.mid(cutInThird + 1, all.size() - 1 - (cutInThird + 1)), all.right(1)}),
             1);

    QTRY_COMPARE(listTexts(window),
                 (QStringList{QStringLiteral("first #skirmish"), QString::fromUtf8("三番目 #skirmish"),
                              QStringLiteral("fourth #skirmish")}));
}

// A backlog far larger than what one pass reads and what the reply may
// buffer: the network holds the rest, and every message still arrives once
// and in order, also the last ones, which no further network data follows.
void StreamingTest::backlogArrivesWholeAndInOrderInBoundedReads()
{
    Widget window;
    QTRY_COMPARE(service.openStreams(), 1);
    DebugCapture debug(false);
    const QString padding = QString(600, QLatin1Char('p'));
    QByteArray backlog;
    QStringList expected;
    for (int i = 0; i < 4000; ++i) {
        const bool tagged = i % 3 != 1;
        const QString text = QStringLiteral("backlog %1 %2%3").arg(i).arg(padding, tagged ? " #skirmish" : "");
        backlog += messageLine(text);
        if (tagged)
            expected.append(text);
    }
    QVERIFY(backlog.size() > 8 * 256 * 1024);
    // Each injection (the control port takes up to 1 MiB) is cut at an
    // arbitrary byte and is larger than what the reply may buffer.
    const qsizetype piece = 500 * 1000;
    for (qsizetype sent = 0; sent < backlog.size(); sent += piece)
        QCOMPARE(service.injectPieces({backlog.mid(sent, piece)}), 1);

    QTRY_COMPARE_WITH_TIMEOUT(listTexts(window).size(), expected.size(), 120000);
    QCOMPARE(listTexts(window), expected);
    QVERIFY(!debug.containsText(QStringLiteral("Dropped over-long stream lines")));
}

void StreamingTest::ownPostComesBackThroughTheStream()
{
    Widget window;
    QTRY_COMPARE(service.openStreams(), 1);
    composer(window)->setPlainText(QStringLiteral("round trip"));
    postButton(window)->click();
    QTRY_COMPARE(listTexts(window), QStringList{QStringLiteral("round trip #skirmish")});
}

void StreamingTest::streamTrustsOnlyTheAuthoritiesOfVeriCer_data()
{
    QTest::addColumn<QString>("veriCer");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("expectedLine");
    QTest::newRow("the service's authority") << "right" << true << QString();
    QTest::newRow("two certificates, one of them the service's") << "both" << true << QString();
    QTest::newRow("missing") << "missing" << false << "\"There is not verification file \\\"veri.cer\\\".\"";
    QTest::newRow("empty") << "empty" << false << "\"There is not verification file \\\"veri.cer\\\".\"";
    QTest::newRow("another authority") << "wrong" << false << QString();
}

void StreamingTest::streamTrustsOnlyTheAuthoritiesOfVeriCer()
{
    QFETCH(QString, veriCer);
    QFETCH(bool, opens);
    QFETCH(QString, expectedLine);

    QFile::remove(QStringLiteral("veri.cer"));
    QFile file(QStringLiteral("veri.cer"));
    auto contentOf = [](const QString &path) {
        QFile pem(path);
        return pem.open(QIODevice::ReadOnly) ? pem.readAll() : QByteArray();
    };
    if (veriCer == QLatin1String("right"))
        service.writeVeriCer(true);
    else if (veriCer == QLatin1String("wrong"))
        service.writeVeriCer(false);
    else if (veriCer == QLatin1String("both")) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contentOf(service.unrelatedCaPath) + contentOf(service.caPath));
        file.close();
    } else if (veriCer == QLatin1String("empty")) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
    }

    DebugCapture debug;
    Widget window;
    QTRY_VERIFY(debug.containsLine(QStringLiteral("Attempting reading TimeLine.")));
    if (opens) {
        QTRY_COMPARE(service.openStreams(), 1);
        QCOMPARE(service.injectMessage(QJsonObject{{QStringLiteral("text"), QStringLiteral("trusted #skirmish")}}), 1);
        QTRY_COMPARE(listTexts(window), QStringList{QStringLiteral("trusted #skirmish")});
        return;
    }
    if (!expectedLine.isEmpty()) {
        QVERIFY(debug.containsLine(expectedLine));
    } else {
        // A host that does not chain to "veri.cer": the errors are reported, the stream fails.
        QTRY_VERIFY(debug.containsText(QStringLiteral("certificate")));
        // The failed opening is over once its end is reported.
        QTRY_VERIFY(debug.containsText(QStringLiteral("Stream ended:")));
    }
    QCOMPARE(service.openStreams(), 0);
    QCOMPARE(service.injectMessage(QJsonObject{{QStringLiteral("text"), QStringLiteral("unseen #skirmish")}}), 0);
    QVERIFY(listTexts(window).isEmpty());
}

void StreamingTest::reopeningLeavesOneLiveStream()
{
    // The cut-off reply still reaches the own-posts handler: it must not be read once closed.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
    Widget window;
    QTRY_COMPARE(service.openStreams(), 1);
    // The old stream stops in the middle of a line. Reopening clears the
    // list, and that unfinished line never joins the new stream's first one.
    QCOMPARE(
        service.injectPieces({messageLine(QStringLiteral("before #skirmish")) + R"({"text":"left over #skirmish"})"}),
        1);
    QTRY_COMPARE(listTexts(window), QStringList{QStringLiteral("before #skirmish")});
    auto *reopen = streamButton(window);
    const qsizetype streamsBefore = service.acceptedRequests("/2/user.json").size();
    reopen->click();
    reopen->click();
    // The first reopening may be cut off before it is even sent.
    QTRY_VERIFY(service.acceptedRequests("/2/user.json").size() > streamsBefore);
    QTRY_COMPARE(service.openStreams(), 1);

    // Only the live stream delivers, and each message is listed once.
    QCOMPARE(service.injectMessage(QJsonObject{{QStringLiteral("text"), QStringLiteral("once #skirmish")}}), 1);
    QTRY_COMPARE(listTexts(window), QStringList{QStringLiteral("once #skirmish")});
    // A marker behind it on the same stream: once listed, a second copy would be too.
    QCOMPARE(service.injectMessage(QJsonObject{{QStringLiteral("text"), QStringLiteral("marker #skirmish")}}), 1);
    QTRY_VERIFY(listTexts(window).contains(QStringLiteral("marker #skirmish")));
    QCOMPARE(listTexts(window).count(QStringLiteral("once #skirmish")), 1);
    QCOMPARE(listTexts(window).size(), 2);
}

void StreamingTest::otherRepliesStayOutOfTheStream()
{
    SandboxBrowser browser;
    DebugCapture debug;
    Widget window;
    QTRY_COMPARE(service.openStreams(), 1);

    // The stream takes the routing of reply bodies while the request-token
    // reply is still on its way; that body is no stream data.
    authorizeButton(window)->click();
    streamButton(window)->click();
    QTRY_VERIFY(!browser.openedUrls.isEmpty());
    QTRY_COMPARE(service.openStreams(), 1);
    // The token reply's body, not the authorization page's address (which
    // names the temporary token on purpose).
    QVERIFY(!debug.containsText(QStringLiteral("oauth_callback_confirmed")));
    QVERIFY(!debug.containsText(QStringLiteral("oauth_token_secret")));

    const QByteArray message = messageLine(QStringLiteral("after the token reply #skirmish"));
    QCOMPARE(service.injectPieces({message.left(7), message.mid(7)}), 1);
    QTRY_COMPARE(listTexts(window), QStringList{QStringLiteral("after the token reply #skirmish")});
}

void StreamingTest::storedPairDecidesWhatIsSent_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("sentToken"); // null when nothing may be sent
    QTest::newRow("nothing stored") << QByteArray() << QString();
    // One value of the pair is enough to count as stored (the two lengths
    // added): every request goes out, with the token as stored, and the
    // service judges it.
    QTest::newRow("token with an empty secret")
        << QByteArray("[General]\noauth_token=lone-token\noauth_token_secret=\n") << QStringLiteral("lone-token");
    QTest::newRow("secret without a token")
        << QByteArray("[General]\noauth_token_secret=lone-secret\n") << QStringLiteral("");
}

void StreamingTest::storedPairDecidesWhatIsSent()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, sentToken);

    writeAppFile("verification.ini", stored);
    service.control("POST", QStringLiteral("/log/clear"));
    DebugCapture debug;
    Widget window;
    streamButton(window)->click();
    composer(window)->setPlainText(QStringLiteral("with what is stored"));
    postButton(window)->click();

    if (sentToken.isNull()) {
        QCOMPARE(debug.count(QStringLiteral("Not Verified Yet.")), 2);
        QCOMPARE(debug.count(QStringLiteral("No access tokens. Aborting.")), 1);
        QVERIFY(!debug.containsLine(QStringLiteral("Attempting reading TimeLine.")));
        // A window with the pair asks for the own posts at its start: once
        // that request has arrived, one of the first window would have too.
        writeAppFile("verification.ini", storedPair);
        Widget signing;
        QTRY_VERIFY(!service.requests(QStringLiteral("/1/statuses/user_timeline.json")).isEmpty());
        // Only what the signing window sends: its own posts, then perhaps
        // already the stream that their reply opens; never a post.
        QStringList paths;
        for (const QJsonValue &entry : service.log())
            paths << entry.toObject().value(QLatin1String("path")).toString();
        paths.removeOne(QStringLiteral("/2/user.json"));
        QCOMPARE(paths, QStringList{QStringLiteral("/1/statuses/user_timeline.json")});
        return;
    }
    for (const char *path : {"/1/statuses/user_timeline.json", "/2/user.json", "/1/statuses/update.xml"})
        QTRY_VERIFY2(!service.requests(QLatin1String(path)).isEmpty(), path);
    for (const QJsonValue &entry : service.log()) {
        const QJsonObject request = entry.toObject();
        QCOMPARE(request.value("authorization").toObject().value("oauth_token").toString(), sentToken);
        QVERIFY(!request.value("accepted").toBool());
    }
}

QTEST_MAIN(StreamingTest)
#include "tst_streaming.moc"
