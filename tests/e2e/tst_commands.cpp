// SPDX-License-Identifier: MIT
// Command buttons, chords and template fields posting to the stand-in service.
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/keychords.h"
#include "support/sandboxservice.h"
#include "support/windowcontrols.h"
#include "window/commands/extrapushbutton.h"
#include "window/widget.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

class CommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase() { removeAppFiles(); }

    void buttonClickPostsItsTextUnwrapped();
    void chordPostsAPlainTextAtOnce();
    void chordFillsTheTemplateAndCtrlReturnPostsIt();
    void freeTextGoesThroughAOnePlaceholderCommand();

private:
    QString newestStoredPost() const;
    SandboxService service;
    // The file's bytes as authorization left them; init() writes them back, so no test has to
    // repeat the PIN flow.
    QByteArray storedPair;
    // Declared after the service, so it is destroyed before it: members go in reverse order.
    std::unique_ptr<Widget> window;
};

void CommandsTest::initTestCase()
{
    QString failure;
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
    storedPair = readAppFile("verification.ini");
}

void CommandsTest::init()
{
    // The quotes around the last text matter in an INI file read by QSettings: a bare comma would
    // split the value into a list.
    writeAppFile("key.txt",
                 "[General]\n"
                 "gm=Good morning\n"
                 "lunch=Lunch at (1:the usual place) with (2:colleagues)\n"
                 "n=\"Busy now, back later\"\n");
    writeAppFile("verification.ini", storedPair);
    window = std::make_unique<Widget>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

QString CommandsTest::newestStoredPost() const
{
    const QJsonArray posts = service.posts();
    // An empty string while there are no posts lets a polling comparison go on instead of failing
    // on first().
    return posts.isEmpty() ? QString() : posts.first().toObject().value("text").toString();
}

void CommandsTest::buttonClickPostsItsTextUnwrapped()
{
    ExtraPushButton *lunch = nullptr;
    for (ExtraPushButton *button : window->findChildren<ExtraPushButton *>())
        if (button->shortcutKey() == QLatin1String("lunch"))
            lunch = button;
    QVERIFY(lunch);
    QTest::mouseClick(lunch, Qt::LeftButton);
    // "(1:the usual place)" is posted as "the usual place": number and parentheses go, the default
    // text stays.
    QTRY_COMPARE(newestStoredPost(), QStringLiteral("Lunch at the usual place with colleagues #skirmish"));
}

void CommandsTest::chordPostsAPlainTextAtOnce()
{
    chord(window.get(), "gm");
    // Wait for this post before the next chord, which would replace it as the newest.
    QTRY_COMPARE(newestStoredPost(), QStringLiteral("Good morning #skirmish"));
    chord(window.get(), "n");
    QTRY_COMPARE(newestStoredPost(), QStringLiteral("Busy now, back later #skirmish"));
}

void CommandsTest::chordFillsTheTemplateAndCtrlReturnPostsIt()
{
    const int postsBefore = service.posts().size();
    chord(window.get(), "lunch");
    auto *text = composer(*window);
    QCOMPARE(text->toPlainText(), QStringLiteral("Lunch at (1:the usual place) with (2:colleagues)"));
    auto *place = templateField(*window, 1);
    QTRY_VERIFY(place->hasFocus());
    // QTest::keyClicks works through Latin-1, so the Japanese text is inserted directly.
    place->insert(QString::fromUtf8("駅前"));
    QTest::keyClicks(place, QStringLiteral(" C:\\1"));
    QTest::keyClicks(templateField(*window, 2), QStringLiteral("friends"));
    // What is typed goes in literally: "\1" is no back-reference.
    QCOMPARE(text->toPlainText(), QString::fromUtf8("Lunch at (1:駅前 C:\\1) with (2:friends)"));
    // Filling the fields alone must post nothing; the count is relative because earlier tests
    // leave posts behind.
    QCOMPARE(service.posts().size(), postsBefore);

    QTest::keyClick(place, Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(newestStoredPost(), QString::fromUtf8("Lunch at 駅前 C:\\1 with friends #skirmish"));
    QCOMPARE(place->text(), QString());
}

void CommandsTest::freeTextGoesThroughAOnePlaceholderCommand()
{
    // The example file that the README and the package hand to users.
    QFile example(qEnvironmentVariable("SKIRMISH_SOURCE_DIR") + QStringLiteral("/docs/key.txt.example"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    writeAppFile("key.txt", example.readAll());
    // The window from init() was built with the other command file, so a new one replaces it.
    window = std::make_unique<Widget>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    chord(window.get(), "say");
    auto *field = templateField(*window, 1);
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("Anything at all, typed freely"));
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(newestStoredPost(), QStringLiteral("Anything at all, typed freely #skirmish"));
}

QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
