// SPDX-License-Identifier: MIT
// The stream's network request: its URL, its only authorities, its header
// and its stall timer.
#include "stream/streamrequest.h"

#include <QSslCertificate>
#include <QtTest>

class StreamRequestTest : public QObject
{
    Q_OBJECT

private slots:
    void streamRequestIsCutOffWhenItStalls();
};

// The request is only built, not sent, so the cut-off is checked through its transfer timeout: Qt
// aborts a transfer in which no bytes move for that long.
void StreamRequestTest::streamRequestIsCutOffWhenItStalls()
{
    QSslConfiguration authorities;
    const QList<QSslCertificate> none;
    authorities.setCaCertificates(none);
    const QUrl url(QStringLiteral("https://stream.example/2/user.json"));
    const QNetworkRequest request = streamNetworkRequest(url, authorities, "OAuth a=\"1\"", 1234);
    QCOMPARE(request.url(), url);
    QCOMPARE(request.transferTimeout(), 1234);
    QCOMPARE(request.rawHeader("Authorization"), QByteArray("OAuth a=\"1\""));
    // The empty list put in has to come out empty, so no other authorities were added on the way.
    QCOMPARE(request.sslConfiguration().caCertificates(), none);
}

QTEST_MAIN(StreamRequestTest)
#include "tst_streamrequest.moc"
