// SPDX-License-Identifier: MIT
// The authorities of "veri.cer" against the stand-in service: a file of
// another user's or too large to read opens no stream and is told, and reopening the stream again and again neither
// re-reads the file nor keeps memory.
#include "base/desktopnotifier.h"
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/debugcapture.h"
#include "support/notificationserver.h"
#include "support/sandboxservice.h"
#include "support/scopedoverride.h"
#include "support/testdata.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

namespace {

QString tooLargeLine()
{
    return QStringLiteral("Verification file \"%1\" over 1 MiB: not read")
        .arg(QDir::current().absoluteFilePath(QStringLiteral("veri.cer")));
}

} // namespace

class StreamAuthoritiesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase() { removeAppFiles(); }

    // First: the client notifies "Timeline not started" once per process.
    void foreignVeriCerIsIgnoredAndTold();
    void veriCerSizeLimit_data();
    void veriCerSizeLimit();
    void thousandReopeningsKeepMemoryFlat();

private:
    bool streamRequestsAccepted(int count) const
    {
        return service.acceptedRequests(QStringLiteral("/2/user.json")).size() >= count;
    }

    SandboxService service;
    QByteArray storedPair;
};

void StreamAuthoritiesTest::initTestCase()
{
    QString failure;
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
    storedPair = readAppFile("verification.ini");
}

void StreamAuthoritiesTest::init()
{
    service.control("POST", QStringLiteral("/stream/close"));
    QTRY_COMPARE(service.openStreams(), 0);
    service.control("POST", QStringLiteral("/log/clear"));
    writeAppFile("verification.ini", storedPair);
    service.writeVeriCer();
}

void StreamAuthoritiesTest::foreignVeriCerIsIgnoredAndTold()
{
    if (::geteuid() != 0)
        QSKIP("giving a file to the user nobody needs root");
    NotificationServer server;
    QVERIFY2(server.startBus(), qPrintable(server.failure));
    QVERIFY2(server.serve(), qPrintable(server.failure));
    ScopedSetting<QString> bus(setNotificationBusAddress, QString());
    bus.set(server.address());
    // The right authority, but another user's file: it could as well hold theirs.
    QCOMPARE(::chown("veri.cer", otherUserId, otherUserId), 0);
    const QString refusal = QStringLiteral("Verification file \"%1\" refused: a file of another user")
                                .arg(QDir::current().absoluteFilePath(QStringLiteral("veri.cer")));
    const QString notRead = QStringLiteral("\"There is not verification file \\\"veri.cer\\\".\"");

    DebugCapture debug;
    Widget window;
    QTRY_COMPARE(debug.count(notRead), 1);
    QCOMPARE(debug.count(refusal), 1);
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 30000);
    QCOMPARE(server.received.first().summary, QStringLiteral("Timeline not started"));
    QVERIFY2(server.received.first().body.contains(refusal.mid(QStringLiteral("Verification file ").size())),
             qPrintable(server.received.first().body));
    // Told once: opening again reads nothing and says the refusal no more.
    streamButton(window)->click();
    QCOMPARE(debug.count(notRead), 2);
    QCOMPARE(debug.count(refusal), 1);
    QCOMPARE(service.openStreams(), 0);
    QVERIFY(service.acceptedRequests(QStringLiteral("/2/user.json")).isEmpty());
    QCOMPARE(::chown("veri.cer", 0, 0), 0);
    QVERIFY(server.closeCalls.isEmpty());

    // The file made right, the stream opens: the bubble is no longer true and goes.
    const uint bubble = server.lastIdOf(QStringLiteral("Timeline not started"));
    streamButton(window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(streamRequestsAccepted(1), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(server.closeCalls, QList<uint>{bubble}, 30000);
}

void StreamAuthoritiesTest::veriCerSizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("sparse");
    QTest::addColumn<bool>("opens");
    QTest::newRow("exactly 1 MiB of the right authority") << qint64(1 << 20) << false << true;
    QTest::newRow("one byte more") << qint64((1 << 20) + 1) << false << false;
    QTest::newRow("100 MB: the right authority, then nothing") << qint64(100000000) << true << false;
}

void StreamAuthoritiesTest::veriCerSizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, sparse);
    QFETCH(bool, opens);
    QFile authority(service.caPath);
    QVERIFY(authority.open(QIODevice::ReadOnly));
    const QByteArray pem = authority.readAll();
    QByteArray content = pem;
    if (!sparse) {
        // The right authority repeated, filled up with line breaks.
        while (content.size() + pem.size() <= size)
            content += pem;
        content += QByteArray(size - content.size(), '\n');
    }
    QFile::remove(QStringLiteral("veri.cer"));
    QFile veriCer(QStringLiteral("veri.cer"));
    QVERIFY(veriCer.open(QIODevice::WriteOnly));
    QCOMPARE(veriCer.write(content), qint64(content.size()));
    QVERIFY(veriCer.resize(size));
    veriCer.close();
    QCOMPARE(QFileInfo(QStringLiteral("veri.cer")).size(), size);

    DebugCapture debug;
    Widget window;
    QTRY_VERIFY(debug.containsLine(QStringLiteral("Attempting reading TimeLine.")));
    if (opens) {
        QTRY_COMPARE(service.openStreams(), 1);
        QVERIFY(!debug.containsLine(tooLargeLine()));
        return;
    }
    // The line comes before anything would be sent.
    QCOMPARE(debug.count(tooLargeLine()), 1);
    QVERIFY(!debug.containsText(QStringLiteral("There is not verification file")));
    streamButton(window)->click();
    QCOMPARE(debug.count(tooLargeLine()), 2);
    QCOMPARE(service.openStreams(), 0);
    QVERIFY(service.acceptedRequests(QStringLiteral("/2/user.json")).isEmpty());
    for (const QJsonValue &entry : service.log())
        QVERIFY(entry.toObject().value(QLatin1String("path")).toString() != QLatin1String("/2/user.json"));
}

void StreamAuthoritiesTest::thousandReopeningsKeepMemoryFlat()
{
    Widget window;
    QVERIFY(QTest::qWaitFor([&] { return streamRequestsAccepted(1); }, 20000));
    auto *reopen = streamButton(window);
    // Each reopening waits until the service has taken the new stream.
    auto reopenTimes = [&](int times) {
        for (int i = 0; i < times; ++i) {
            service.control("POST", QStringLiteral("/log/clear"));
            reopen->click();
            if (!QTest::qWaitFor([&] { return streamRequestsAccepted(1); }, 20000))
                return false;
        }
        return true;
    };
    // Caches of the network stack fill up during the first openings.
    QVERIFY(reopenTimes(100));
    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    QVERIFY(reopenTimes(1000));
    const qint64 growth = residentBytes() - before;
    qInfo("resident memory after 1000 reopenings: %+lld KiB", growth / 1024);
    QVERIFY2(growth < 1024 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(growth / 1024)));
}

QTEST_MAIN(StreamAuthoritiesTest)
#include "tst_streamauthorities.moc"
