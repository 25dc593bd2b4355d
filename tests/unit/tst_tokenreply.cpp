// SPDX-License-Identifier: MIT
// The token reply as the debug output shows it: no secret in any spelling of its name.
#include "net/tokenreply.h"
#include "oauth/oauth1signing.h"

#include <QtTest>

// Checks that the debug form of a token reply does not carry the token secret. QtTest runs the
// data slot first and then the test slot once per row, which feeds the raw reply to
// withoutTokenSecrets and compares the result with the expected text byte for byte. The same reply
// then goes through oauth1::parseFormEncoded, so that a secret found by the parser is also
// searched for in the output, independently of the expected text written in the row.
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
    // %5F decodes to an underscore. The name is expected back in its encoded spelling: decoding
    // serves to recognise it, while the output keeps the bytes that came in.
    QTest::newRow("percent-encoded underscores") << QByteArray("oauth_token=T1&oauth%5Ftoken%5Fsecret=S3cr3t")
                                                 << QByteArray("oauth_token=T1&oauth%5Ftoken%5Fsecret=<hidden>");
    QTest::newRow("every character percent-encoded, lowercase hex")
        << QByteArray("%6f%61%75%74%68%5f%74%6f%6b%65%6e%5f%73%65%63%72%65%74=S3cr3t")
        << QByteArray("%6f%61%75%74%68%5f%74%6f%6b%65%6e%5f%73%65%63%72%65%74=<hidden>");
    QTest::newRow("encoded twice") << QByteArray("oauth%255Ftoken%255Fsecret=S3cr3t")
                                   << QByteArray("oauth%255Ftoken%255Fsecret=<hidden>");
    // One decoding leaves "%73%65%63%72%65%74": only the second one shows "secret".
    QTest::newRow("letters of secret encoded twice")
        << QByteArray("oauth_token=T1&oauth_token_%2573%2565%2563%2572%2565%2574=S3cr3t")
        << QByteArray("oauth_token=T1&oauth_token_%2573%2565%2563%2572%2565%2574=<hidden>");
    // Needs two decodings and a case-blind comparison together: %2553 becomes %53 and then S, so
    // the name ends up as oauth_token_SECRET.
    QTest::newRow("every character encoded twice, mixed case")
        << QByteArray(
               "%256F%2561%2575%2574%2568%255F%2574%256F%256B%2565%256E%255F%2553%2545%2543%2552%2545%2554=S3cr3t")
        << QByteArray(
               "%256F%2561%2575%2574%2568%255F%2574%256F%256B%2565%256E%255F%2553%2545%2543%2552%2545%2554=<hidden>");
    QTest::newRow("repeated") << QByteArray("oauth_token_secret=S3cr3t&oauth_token=T1&oauth_token_secret=Other2")
                              << QByteArray("oauth_token_secret=<hidden>&oauth_token=T1&oauth_token_secret=<hidden>");
    QTest::newRow("different case") << QByteArray("OAUTH_TOKEN_SECRET=S3cr3t&Oauth_Token_Secret=Other2")
                                    << QByteArray("OAUTH_TOKEN_SECRET=<hidden>&Oauth_Token_Secret=<hidden>");
    QTest::newRow("blanks around the name") << QByteArray("oauth_token=T1& oauth_token_secret =S3cr3t")
                                            << QByteArray("oauth_token=T1& oauth_token_secret =<hidden>");
    QTest::newRow("plus and encoded blanks around the name")
        << QByteArray("+oauth_token_secret%20=S3cr3t") << QByteArray("+oauth_token_secret%20=<hidden>");
    // A name without a value still gets the marker, so here the output is longer than the input.
    QTest::newRow("no equals sign") << QByteArray("oauth_token_secret") << QByteArray("oauth_token_secret=<hidden>");
    // The value runs from the first equals sign to the next ampersand; splitting at the last
    // equals sign would leave "a" readable.
    QTest::newRow("value holding an equals sign")
        << QByteArray("oauth_token_secret=a=b&x=1") << QByteArray("oauth_token_secret=<hidden>&x=1");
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
        // contains() finds an empty text in any line, so an empty value would fail the check
        // without a secret being shown.
        if (!parameter.second.isEmpty()
            && parameter.first.trimmed().compare(QLatin1String("oauth_token_secret"), Qt::CaseInsensitive) == 0)
            QVERIFY(!line.contains(parameter.second.toUtf8()));
    }
}

QTEST_GUILESS_MAIN(TestTokenReply)
#include "tst_tokenreply.moc"
