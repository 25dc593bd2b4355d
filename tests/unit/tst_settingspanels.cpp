// SPDX-License-Identifier: MIT
// What the settings panels decide: the proxy port rule, the proxy that
// requests use, and the window size restored from "size.ini".
#include "app/settingspanels.h"

#include <QtTest>

// Each test calls one free function with plain values and compares the result, so no panel is
// opened and no settings file is read.
class SettingsPanelsTest : public QObject
{
    Q_OBJECT

private slots:
    void portIsCutTo16Bits_data();
    void portIsCutTo16Bits();
    void proxyTakesEffectOnlyWithAHostName_data();
    void proxyTakesEffectOnlyWithAHostName();
    void restoredWindowSizeIsClamped_data();
    void restoredWindowSizeIsClamped();
};

// Numbers that fit an int keep their low 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. Text
// that is not wholly a number gives 0.
void SettingsPanelsTest::portIsCutTo16Bits_data()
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
    // Gives 0 because the number fails to parse as an int. Cutting it to 16 bits would give 59391
    // instead.
    QTest::newRow("beyond a 32-bit integer") << "99999999999" << 0;
    QTest::newRow("negative wraps") << "-1" << 65535;
    QTest::newRow("surrounding blanks") << " 3128 " << 3128;
}

void SettingsPanelsTest::portIsCutTo16Bits()
{
    QFETCH(QString, typed);
    QFETCH(int, port);
    QCOMPARE(int(proxyPortFromText(typed)), port);
}

void SettingsPanelsTest::proxyTakesEffectOnlyWithAHostName_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("type");
    QTest::newRow("no host: direct") << "" << int(QNetworkProxy::NoProxy);
    QTest::newRow("host: HTTP proxy") << "proxy.example" << int(QNetworkProxy::HttpProxy);
    QTest::newRow("Japanese host") << QString::fromUtf8("代理.example") << int(QNetworkProxy::HttpProxy);
}

void SettingsPanelsTest::proxyTakesEffectOnlyWithAHostName()
{
    QFETCH(QString, host);
    QFETCH(int, type);
    // Only the fields are filled in and the type is left alone, so the type compared below has to
    // be derived from the host name.
    QNetworkProxy panel;
    panel.setHostName(host);
    panel.setPort(3128);
    panel.setUser(QStringLiteral("user"));
    panel.setPassword(QStringLiteral("pass word"));

    const QNetworkProxy effective = effectiveProxy(panel);
    QCOMPARE(int(effective.type()), type);
    // Without a host the proxy is direct and its other fields do not matter. With one, the port,
    // user and password must arrive unchanged, the blank in the password included.
    if (type == QNetworkProxy::HttpProxy) {
        QCOMPARE(effective.hostName(), host);
        QCOMPARE(effective.port(), quint16(3128));
        QCOMPARE(effective.user(), QStringLiteral("user"));
        QCOMPARE(effective.password(), QStringLiteral("pass word"));
    }
}

void SettingsPanelsTest::restoredWindowSizeIsClamped_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("restored");
    const QSize screen(1280, 800);
    QTest::newRow("fits") << QSize(640, 480) << screen << QSize(640, 480);
    QTest::newRow("exactly the screen") << screen << screen << screen;
    QTest::newRow("exactly the smallest") << QSize(200, 200) << screen << QSize(200, 200);
    // Width and height are limited independently: the width drops to the screen's 1280 while the
    // height rises from -5 to the minimum of 200.
    QTest::newRow("largest int width, negative height") << QSize(2147483647, -5) << screen << QSize(1280, 200);
    QTest::newRow("zero size") << QSize(0, 0) << screen << QSize(200, 200);
    // Written as a subtraction because 2147483648 does not fit an int, so the negated literal
    // would have a wider type.
    QTest::newRow("smallest int") << QSize(-2147483647 - 1, -2147483647 - 1) << screen << QSize(200, 200);
    QTest::newRow("taller than the screen") << QSize(700, 5000) << screen << QSize(700, 800);
    // When the limits conflict the minimum wins: 640 x 480 is cut to 150 x 100 and then raised to
    // 200 x 200. Applying the limits the other way round would give 150 x 100.
    QTest::newRow("screen smaller than the smallest size") << QSize(640, 480) << QSize(150, 100) << QSize(200, 200);
}

void SettingsPanelsTest::restoredWindowSizeIsClamped()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, available);
    QFETCH(QSize, restored);
    // The minimum of 200 x 200 is an argument, and the expected sizes in the rows rely on this
    // value.
    QCOMPARE(restoredWindowSize(stored, QSize(200, 200), available), restored);
}

QTEST_GUILESS_MAIN(SettingsPanelsTest)
#include "tst_settingspanels.moc"
