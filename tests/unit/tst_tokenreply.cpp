// The token reply as the debug output shows it: no secret in any spelling of its name.
#include "auth/tokenreply.h"
#include "oauth/oauth1signing.h"

#include <QtTest>

class TestTokenReply : public QObject
{
    Q_OBJECT

private slots:
    void secretsAreHidden_data();
    void secretsAreHidden();
};

void TestTokenReply::secretsAreHidden_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("plain") << QByteArray("oauth_token=T1&oauth_token_secret=S3cr3t&oauth_callback_confirmed=true")
                           << QByteArray("oauth_token=T1&oauth_token_secret=<hidden>&oauth_callback_confirmed=true");
    QTest::newRow("percent-encoded underscores") << QByteArray("oauth_token=T1&oauth%5Ftoken%5Fsecret=S3cr3t")
                                                 << QByteArray("oauth_token=T1&oauth%5Ftoken%5Fsecret=<hidden>");
    QTest::newRow("every character percent-encoded, lowercase hex")
        << QByteArray("%6f%61%75%74%68%5f%74%6f%6b%65%6e%5f%73%65%63%72%65%74=S3cr3t")
        << QByteArray("%6f%61%75%74%68%5f%74%6f%6b%65%6e%5f%73%65%63%72%65%74=<hidden>");
    QTest::newRow("encoded twice") << QByteArray("oauth%255Ftoken%255Fsecret=S3cr3t")
                                   << QByteArray("oauth%255Ftoken%255Fsecret=<hidden>");
    QTest::newRow("repeated") << QByteArray("oauth_token_secret=S3cr3t&oauth_token=T1&oauth_token_secret=Other2")
                              << QByteArray("oauth_token_secret=<hidden>&oauth_token=T1&oauth_token_secret=<hidden>");
    QTest::newRow("different case") << QByteArray("OAUTH_TOKEN_SECRET=S3cr3t&Oauth_Token_Secret=Other2")
                                    << QByteArray("OAUTH_TOKEN_SECRET=<hidden>&Oauth_Token_Secret=<hidden>");
    QTest::newRow("blanks around the name") << QByteArray("oauth_token=T1& oauth_token_secret =S3cr3t")
                                            << QByteArray("oauth_token=T1& oauth_token_secret =<hidden>");
    QTest::newRow("plus and encoded blanks around the name") << QByteArray("+oauth_token_secret%20=S3cr3t")
                                                             << QByteArray("+oauth_token_secret%20=<hidden>");
    QTest::newRow("no equals sign") << QByteArray("oauth_token_secret") << QByteArray("oauth_token_secret=<hidden>");
    QTest::newRow("value holding an equals sign") << QByteArray("oauth_token_secret=a=b&x=1")
                                                  << QByteArray("oauth_token_secret=<hidden>&x=1");
    QTest::newRow("no secret: unchanged") << QByteArray("oauth_token=T1&oauth_callback_confirmed=true")
                                          << QByteArray("oauth_token=T1&oauth_callback_confirmed=true");
    QTest::newRow("a value that merely says secret stays")
        << QByteArray("oauth_token=T1&note=secret") << QByteArray("oauth_token=T1&note=secret");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestTokenReply::secretsAreHidden()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, shown);
    QCOMPARE(withoutTokenSecrets(reply), shown);

    // Whatever the manager would take as the secret is gone from the line.
    const QByteArray line = withoutTokenSecrets(reply);
    for (const oauth1::Parameter &parameter : oauth1::parseFormEncoded(reply)) {
        if (!parameter.second.isEmpty()
            && parameter.first.trimmed().compare(QLatin1String("oauth_token_secret"), Qt::CaseInsensitive) == 0)
            QVERIFY(!line.contains(parameter.second.toUtf8()));
    }
}

QTEST_GUILESS_MAIN(TestTokenReply)
#include "tst_tokenreply.moc"
