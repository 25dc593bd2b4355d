// Settings-file helpers: owner-only files, the proxy port rule and the proxy that requests use.
#include "app/settingsfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class SettingsFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void portIsCutTo16Bits_data();
    void portIsCutTo16Bits();
    void proxyTakesEffectOnlyWithAHostName_data();
    void proxyTakesEffectOnlyWithAHostName();
    void settingsFilesAreOwnerOnly_data();
    void settingsFilesAreOwnerOnly();
};

void SettingsFilesTest::portIsCutTo16Bits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("port");
    QTest::newRow("ordinary") << "8080" << 8080;
    QTest::newRow("largest") << "65535" << 65535;
    QTest::newRow("one past the largest wraps") << "65536" << 0;
    QTest::newRow("70000 wraps to 4464") << "70000" << 4464;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("digits then letters") << "80x" << 0;
    QTest::newRow("beyond a 32-bit integer") << "99999999999" << 0;
    QTest::newRow("negative wraps") << "-1" << 65535;
    QTest::newRow("surrounding blanks") << " 3128 " << 3128;
}

void SettingsFilesTest::portIsCutTo16Bits()
{
    QFETCH(QString, typed);
    QFETCH(int, port);
    QCOMPARE(int(proxyPortFromText(typed)), port);
}

void SettingsFilesTest::proxyTakesEffectOnlyWithAHostName_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("type");
    QTest::newRow("no host: direct") << "" << int(QNetworkProxy::NoProxy);
    QTest::newRow("host: HTTP proxy") << "proxy.example" << int(QNetworkProxy::HttpProxy);
    QTest::newRow("Japanese host") << QString::fromUtf8("代理.example") << int(QNetworkProxy::HttpProxy);
}

void SettingsFilesTest::proxyTakesEffectOnlyWithAHostName()
{
    QFETCH(QString, host);
    QFETCH(int, type);
    QNetworkProxy panel;
    panel.setHostName(host);
    panel.setPort(3128);
    panel.setUser(QStringLiteral("user"));
    panel.setPassword(QStringLiteral("pass word"));

    const QNetworkProxy effective = effectiveProxy(panel);
    QCOMPARE(int(effective.type()), type);
    if (type == QNetworkProxy::HttpProxy) {
        QCOMPARE(effective.hostName(), host);
        QCOMPARE(effective.port(), quint16(3128));
        QCOMPARE(effective.user(), QStringLiteral("user"));
        QCOMPARE(effective.password(), QStringLiteral("pass word"));
    }
}

void SettingsFilesTest::settingsFilesAreOwnerOnly_data()
{
    QTest::addColumn<bool>("existsBefore");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("new file") << false << QByteArray();
    QTest::newRow("world-readable file from an older run") << true << QByteArray("[proxy]\npassword=secret\n");
}

void SettingsFilesTest::settingsFilesAreOwnerOnly()
{
    QFETCH(bool, existsBefore);
    QFETCH(QByteArray, content);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("size.ini"));
    if (existsBefore) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther));
    }

    QCOMPARE(ownerOnlySettingsPath(path), path);

    QFile file(path);
    QVERIFY(file.exists());
    QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                   | QFileDevice::WriteOther | QFileDevice::ExeOwner),
             QFileDevice::Permissions());
    QVERIFY(file.permissions().testFlag(QFileDevice::ReadOwner));
    QVERIFY(file.permissions().testFlag(QFileDevice::WriteOwner));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

QTEST_GUILESS_MAIN(SettingsFilesTest)
#include "tst_settingsfiles.moc"
