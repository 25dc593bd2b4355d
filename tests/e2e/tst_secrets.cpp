// SPDX-License-Identifier: MIT
// No secret reaches the output. A whole session (proxy with a password,
// consumer pair typed into its panel, authorization, own posts, stream,
// posts accepted and refused, hostile stream input) runs in a child process;
// this test reads everything that process wrote.
#include "net/serviceconfig.h"
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/debugcapture.h"
#include "support/sandboxservice.h"
#include "support/scopedoverride.h"
#include "support/tunnelproxy.h"
#include "support/waitfor.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

namespace {

const QString proxyUser = QStringLiteral("someone");
const QString proxyPassword = QStringLiteral("Pr0xyPasswordValue77");

int fail(const char *step)
{
    fprintf(stdout, "SESSION FAILED at %s\n", step);
    return 1;
}

// The session a user might have, with every secret in play.
int runSession(int argc, char **argv)
{
    QApplication application(argc, argv);
    removeAppFiles();
    SandboxService service;
    if (!service.start())
        return fail("starting the service");
    service.pointClientHere();
    service.writeVeriCer();
    // Only the pair typed into the consumer-key panel can sign.
    ScopedOverride config(serviceConfig());
    const QString consumerSecret = config->consumerSecret;
    config->consumerKey.clear();
    config->consumerSecret.clear();

    TunnelProxy proxy(proxyUser.toUtf8(), proxyPassword.toUtf8());
    if (!proxy.listen())
        return fail("starting the proxy");

    SandboxBrowser browser;
    Widget window;
    window.show();
    proxyHostField(window)->setText(QStringLiteral("127.0.0.1"));
    proxyPortField(window)->setText(QString::number(proxy.port()));
    proxyUserField(window)->setText(proxyUser);
    proxyPasswordField(window)->setText(proxyPassword);
    proxyButton(window)->click();
    consumerKeyField(window)->setText(service.consumerKey);
    consumerSecretField(window)->setText(consumerSecret);
    consumerPairButton(window)->click();

    // The manager decodes the names of the token reply; the debug line must
    // hide the secret however its name is spelled.
    service.setTokenReplySpelling(QStringLiteral("percent-encoded"));
    if (!authorizeThroughWindow(window, browser))
        return fail("authorizing");
    if (!waitFor([&] { return service.openStreams() == 1; }))
        return fail("opening the stream");

    // The stream takes the reply routing while the request-token reply is
    // still on its way: that body, secret included, must go nowhere.
    browser.pin.clear();
    authorizeButton(window)->click();
    streamButton(window)->click();
    if (!waitFor([&] { return !browser.pin.isEmpty(); }))
        return fail("reopening the stream during an authorization");

    service.injectPieces(
        {QByteArray("{\"text\":\"broken #skirmish"), QByteArray("\r\n{\"deep\":") + QByteArray(100, '[') + "\r\n"});
    composer(window)->setPlainText(QStringLiteral("secret check"));
    postButton(window)->click();
    if (!waitFor([&] { return listTexts(window).contains(QStringLiteral("secret check #skirmish")); }))
        return fail("posting through the stream");

    // A reply that repeats the secret under names of other cases.
    service.setTokenReplySpelling(QStringLiteral("repeated-mixed-case"));
    browser.pin.clear();
    authorizeButton(window)->click();
    if (!waitFor([&] { return !browser.pin.isEmpty(); }))
        return fail("authorizing with a repeated secret");

    service.revoke();
    DebugCapture refusal;
    postButton(window)->click();
    if (!waitFor([&] { return refusal.containsText(QStringLiteral("Post refused:")); }))
        return fail("a refused post");
    fprintf(stdout, "SESSION DONE tunnels=%d\n", proxy.tunnelsOpened);
    fflush(stdout);
    return 0;
}

} // namespace

class SecretsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { removeAppFiles(); }
    void wholeSessionWritesNoSecret();
};

void SecretsTest::wholeSessionWritesNoSecret()
{
    QProcess session;
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--session")});
    QVERIFY(session.waitForStarted());
    QVERIFY(session.waitForFinished(180000));
    const QString output = QString::fromUtf8(session.readAll());
    QVERIFY2(session.exitCode() == 0, qPrintable(output.right(3000)));

    // The session did what it set out to do.
    QVERIFY(output.contains(QStringLiteral("Access tokens now stored.")));
    QVERIFY(output.contains(QStringLiteral("Post refused: 401")));
    QVERIFY(output.contains(QStringLiteral("syntax error")));
    const QRegularExpressionMatch tunnels =
        QRegularExpression(QStringLiteral("SESSION DONE tunnels=(\\d+)")).match(output);
    QVERIFY(tunnels.hasMatch());
    QVERIFY(tunnels.captured(1).toInt() > 0);

    QSettings verification(appFilePath("verification.ini"), QSettings::IniFormat);
    QSettings size(appFilePath("size.ini"), QSettings::IniFormat);
    const QString tokenSecret = verification.value("oauth_token_secret").toString();
    const QString consumerSecret = size.value("consumerKey/consumerSecretKey").toString();
    QVERIFY(!tokenSecret.isEmpty());
    QVERIFY(!consumerSecret.isEmpty());
    QCOMPARE(size.value("proxy/password").toString(), proxyPassword);

    const QStringList secrets{tokenSecret, consumerSecret, proxyPassword,
                              QString::fromLatin1((proxyUser + ':' + proxyPassword).toUtf8().toBase64())};
    for (const QString &secret : secrets)
        QVERIFY2(!output.contains(secret), "a secret stands in the session's output");
    // The temporary token's secret only ever appears hidden, in every
    // spelling of its name that the service used.
    const QRegularExpression shownSecret(QStringLiteral("oauth_token_secret=(?!<hidden>)"));
    QVERIFY(!shownSecret.match(output).hasMatch());
    QVERIFY(output.contains(QStringLiteral("oauth%5Ftoken%5Fsecret=<hidden>")));
    QVERIFY(output.contains(
        QStringLiteral("OAUTH_TOKEN_SECRET=<hidden>&oauth_token_secret=<hidden>&Oauth_Token_Secret=<hidden>")));
    int responses = 0;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const qsizetype start = line.indexOf(QStringLiteral("Response from the service: \""));
        if (start < 0)
            continue;
        ++responses;
        const QByteArray body = line.mid(start + 28).chopped(1).toUtf8();
        for (const QByteArray &pair : body.split('&')) {
            QByteArray name = pair.left(pair.indexOf('='));
            for (int round = 0; round < 3; ++round)
                name = QByteArray::fromPercentEncoding(name);
            if (name.trimmed().toLower() == "oauth_token_secret")
                QCOMPARE(pair.mid(pair.indexOf('=') + 1), QByteArray("<hidden>"));
        }
    }
    QVERIFY(responses >= 2);
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--session") == 0)
        return runSession(argc, argv);
    QApplication application(argc, argv);
    SecretsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secrets.moc"
