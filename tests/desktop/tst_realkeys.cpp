// SPDX-License-Identifier: MIT
// Chords typed on a real keyboard, as the X server delivers them (XTEST key
// events through xdotool on a virtual display), into the window posting to the
// stand-in service: what a person does in a row, with the focus wherever it
// was left.
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/sandboxservice.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// Runs xdotool with the arguments and waits for it while the window goes on
// handling its events.
bool xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted(10000))
        return false;
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 20000))
        return false;
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Ctrl held down while the letters are typed one by one, then let go.
bool typeChord(const QString &letters)
{
    QStringList arguments{QStringLiteral("keydown"), QStringLiteral("ctrl")};
    for (const QChar letter : letters)
        arguments << QStringLiteral("key") << QString(letter);
    arguments << QStringLiteral("keyup") << QStringLiteral("ctrl");
    return xdotool(arguments);
}

} // namespace

class RealKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { removeAppFiles(); }

    void freeTextThreeTimesThenAPlainChord_data();
    void freeTextThreeTimesThenAPlainChord();

private:
    QStringList postedTexts() const;
    SandboxService service;
    QByteArray storedPair;
};

void RealKeysTest::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display (run by ctest under xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
             "xdotool (Debian package xdotool) is missing");
    QString failure;
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
    storedPair = readAppFile("verification.ini");
}

QStringList RealKeysTest::postedTexts() const
{
    QStringList texts;
    for (const QJsonValue &post : service.posts())
        texts.prepend(post.toObject().value(QStringLiteral("text")).toString());
    return texts;
}

void RealKeysTest::freeTextThreeTimesThenAPlainChord_data()
{
    // Where the focus is left before each chord: 0 where the client puts it,
    // 1 to 5 a template field, -1 the timeline list.
    QTest::addColumn<int>("focus");
    QTest::newRow("focus where the client leaves it") << 0;
    for (int field = 1; field <= 5; ++field)
        QTest::addRow("focus left in template field %d", field) << field;
    QTest::newRow("focus left in the timeline list") << -1;
}

void RealKeysTest::freeTextThreeTimesThenAPlainChord()
{
    QFETCH(int, focus);
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    writeAppFile("key.txt",
                 QStringLiteral("[General]\nsay=(1:your text)\ngm=\"Good morning, %1\"\n").arg(row).toUtf8());
    writeAppFile("verification.ini", storedPair);
    auto window = std::make_unique<Widget>();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    const auto leaveFocus = [&] {
        if (focus > 0)
            templateField(*window, focus)->setFocus(Qt::MouseFocusReason);
        else if (focus < 0)
            timelineList(*window)->setFocus(Qt::MouseFocusReason);
    };

    const int before = service.posts().size();
    QStringList expected;
    for (int i = 1; i <= 3; ++i) {
        leaveFocus();
        QVERIFY(typeChord(QStringLiteral("say")));
        QTRY_VERIFY(templateField(*window, 1)->hasFocus());
        const QString text = QStringLiteral("free text %1, %2").arg(i).arg(row);
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text}));
        QTRY_COMPARE(templateField(*window, 1)->text(), text);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}));
        expected << text + QStringLiteral(" #skirmish");
        QTRY_COMPARE_WITH_TIMEOUT(service.posts().size(), before + i, 20000);
    }
    leaveFocus();
    QVERIFY(typeChord(QStringLiteral("gm")));
    expected << QStringLiteral("Good morning, %1 #skirmish").arg(row);
    QTRY_COMPARE_WITH_TIMEOUT(service.posts().size(), before + 4, 20000);
    QCOMPARE(postedTexts().mid(before), expected);
}

QTEST_MAIN(RealKeysTest)
#include "tst_realkeys.moc"
