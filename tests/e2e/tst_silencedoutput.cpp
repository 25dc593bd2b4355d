// SPDX-License-Identifier: MIT
// QT_LOGGING_RULES="skirmish*.debug=false" silences the client entirely. A
// whole session (authorization, own posts, the stream with a broken message,
// a post accepted and one refused) runs in a child process under that rule;
// this test reads everything that process wrote: nothing.
#include "base/desktopnotifier.h"
#include "net/serviceconfig.h"
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/notificationserver.h"
#include "support/sandboxservice.h"
#include "support/waitfor.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The session tells how far it got only by its exit code: its output is what
// the test checks.
enum Step { Done, ServiceStarted, Authorized, StreamOpened, Posted, BrokenMessageRead, RefusedPostTold, BusStarted };

// Starts another program (the service, the bus) with its standard error going
// nowhere: its output is not the client's.
bool startQuietly(const std::function<bool()> &start)
{
    const int kept = ::dup(STDERR_FILENO);
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(nothing, STDERR_FILENO);
    const bool started = start();
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    ::close(nothing);
    return started;
}

int runSession(int argc, char **argv)
{
    QApplication application(argc, argv);
    removeAppFiles();
    SandboxService service;
    if (!startQuietly([&] { return service.start(); }))
        return ServiceStarted;
    NotificationServer notifications;
    if (!startQuietly([&] { return notifications.startBus(); }) || !notifications.serve())
        return BusStarted;
    setNotificationBusAddress(notifications.address());
    notifierTiming().minimumIntervalMs = 0;
    service.pointClientHere();
    service.writeVeriCer();
    service.seedPost(QStringLiteral("seeded #skirmish"));

    SandboxBrowser browser;
    Widget window;
    window.show();
    if (!authorizeThroughWindow(window, browser))
        return Authorized;
    if (!waitFor([&] { return service.openStreams() == 1; }))
        return StreamOpened;

    composer(window)->setPlainText(QStringLiteral("quiet"));
    postButton(window)->click();
    if (!waitFor([&] { return listTexts(window).contains(QStringLiteral("quiet #skirmish")); }))
        return Posted;

    // A message broken across a line end: the parser's error text, then a good one.
    service.injectPieces(
        {QByteArray("{\"text\":\"broken #skirmish\r\n"), QByteArray("{\"text\":\"after #skirmish\"}\r\n")});
    if (!waitFor([&] { return listTexts(window).contains(QStringLiteral("after #skirmish")); }))
        return BrokenMessageRead;

    // A refused post: its debug line and its notification.
    service.revoke();
    composer(window)->setPlainText(QStringLiteral("refused"));
    postButton(window)->click();
    if (!waitFor([&] {
            for (const ReceivedNotification &notification : notifications.received)
                if (notification.summary == QLatin1String("Post not sent"))
                    return true;
            return false;
        }))
        return RefusedPostTold;
    return Done;
}

} // namespace

class SilencedOutputTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { removeAppFiles(); }
    void silencedSessionWritesNothing_data();
    void silencedSessionWritesNothing();
};

void SilencedOutputTest::silencedSessionWritesNothing_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QByteArrayList>("output");
    // The same session speaks when its category is on: the rule is what
    // silences it.
    QTest::newRow("category on") << "skirmish*.debug=true"
                                 << QByteArrayList{"syntax error at line 1 near: ", "Post refused: 401"};
    QTest::newRow("category off") << "skirmish*.debug=false" << QByteArrayList{};
}

void SilencedOutputTest::silencedSessionWritesNothing()
{
    QFETCH(QString, rules);
    QFETCH(QByteArrayList, output);

    QProcess session;
    session.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    // As in every desktop session; without it Qt itself warns, in any program.
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::Permissions(0x7700)));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    session.setProcessEnvironment(environment);
    session.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--session")});
    QVERIFY(session.waitForStarted());
    QVERIFY(session.waitForFinished(180000));
    const QByteArray written = session.readAll();
    QVERIFY2(session.exitCode() == Done,
             qPrintable(QStringLiteral("the session stopped at step %1").arg(session.exitCode())));
    if (output.isEmpty())
        QVERIFY2(written.isEmpty(), written.constData());
    for (const QByteArray &text : output)
        QVERIFY2(written.contains(text), text.constData());
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--session") == 0)
        return runSession(argc, argv);
    QApplication application(argc, argv);
    SilencedOutputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_silencedoutput.moc"
