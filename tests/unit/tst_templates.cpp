// SPDX-License-Identifier: MIT
#include "commands/templates.h"

#include <QtTest>

class TestTemplates : public QObject
{
    Q_OBJECT

private slots:
    void unwrap_data();
    void unwrap();
    void postText_data();
    void postText();
    void rewrite_data();
    void rewrite();
    void rewriteThenPost();
};

void TestTemplates::unwrap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unwrapped");

    QTest::newRow("plain text") << "abc"
                                << "abc";
    QTest::newRow("one placeholder") << "(1:abc)"
                                     << "abc";
    QTest::newRow("two placeholders, several digits, blanks inside") << "x (12:a b) y (3:c)"
                                                                     << "x a b y c";
    QTest::newRow("no digits") << "(a:b)"
                               << "(a:b)";
    QTest::newRow("nothing after the colon") << "(1:)"
                                             << "(1:)";
    QTest::newRow("parenthesis inside") << "(1:a(b))"
                                        << "(1:a(b))";
    QTest::newRow("no colon") << "Meet at (10am)"
                              << "Meet at (10am)";
    QTest::newRow("blanks only") << "   "
                                 << "   ";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("placeholder spanning a line break") << "(1:a\nb)"
                                                       << "a\nb";
    QTest::newRow("outer parentheses stay") << "((1:x))"
                                            << "(x)";
    // One scan: the placeholder that unwrapping leaves behind stays wrapped.
    QTest::newRow("replaced text not scanned again") << "((1:2:x))"
                                                     << "(2:x)";
    QTest::newRow("adjacent placeholders") << "(1:a)(2:b)"
                                           << "ab";
    QTest::newRow("backslash-digit inside stays literal") << "(1:C:\\1)"
                                                          << "C:\\1";
    QTest::newRow("full-width digits number a placeholder")
        << QString::fromUtf8("(１:場所)") << QString::fromUtf8("場所");
    QTest::newRow("Japanese inner text") << QString::fromUtf8("(1:いつもの場所)で")
                                         << QString::fromUtf8("いつもの場所で");
}

void TestTemplates::unwrap()
{
    QFETCH(QString, text);
    QFETCH(QString, unwrapped);
    QCOMPARE(unwrapPlaceholders(text), unwrapped);
}

void TestTemplates::postText_data()
{
    QTest::addColumn<QString>("tweet");
    QTest::addColumn<QString>("status");

    QTest::newRow("plain") << "abc"
                           << "abc #skirmish";
    QTest::newRow("placeholder") << "(1:abc)"
                                 << "abc #skirmish";
    QTest::newRow("two placeholders") << "x (12:a b) y (3:c)"
                                      << "x a b y c #skirmish";
    QTest::newRow("no placeholder (a:b)") << "(a:b)"
                                          << "(a:b) #skirmish";
    QTest::newRow("no placeholder (1:)") << "(1:)"
                                         << "(1:) #skirmish";
    QTest::newRow("no placeholder (1:a(b))") << "(1:a(b))"
                                             << "(1:a(b)) #skirmish";
    QTest::newRow("blanks only") << "   "
                                 << "    #skirmish";
    QTest::newRow("hashtag already there") << "abc #skirmish"
                                           << "abc #skirmish #skirmish";
}

void TestTemplates::postText()
{
    QFETCH(QString, tweet);
    QFETCH(QString, status);
    QCOMPARE(::postText(tweet), status);
}

void TestTemplates::rewrite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("rewritten");

    const QString lunch = QStringLiteral("Lunch at (1:the usual place) with (2:colleagues)");
    QTest::newRow("field 1, first character") << lunch << 1 << "S"
                                              << "Lunch at (1:S) with (2:colleagues)";
    QTest::newRow("field 1, second character") << "Lunch at (1:S) with (2:colleagues)" << 1 << "Sa"
                                               << "Lunch at (1:Sa) with (2:colleagues)";
    QTest::newRow("field 2") << lunch << 2 << "Bob"
                             << "Lunch at (1:the usual place) with (2:Bob)";
    QTest::newRow("1 does not touch 11") << "(11:x) (1:y)" << 1 << "z"
                                         << "(11:x) (1:z)";
    QTest::newRow("11 does not touch 1") << "(11:x) (1:y)" << 11 << "z"
                                         << "(11:z) (1:y)";
    QTest::newRow("1 does not touch 21") << "(21:x)" << 1 << "z"
                                         << "(21:x)";
    QTest::newRow("two placeholders of one number") << "(1:a) and (1:b) but (2:c)" << 1 << "Q"
                                                    << "(1:Q) and (1:Q) but (2:c)";
    QTest::newRow("empty field changes nothing") << lunch << 1 << "" << lunch;
    QTest::newRow("no placeholder of that number") << lunch << 3 << "x" << lunch;
    QTest::newRow("plain text unchanged") << "hello" << 1 << "x"
                                          << "hello";
    QTest::newRow("empty placeholder never rewritten") << "(1:)" << 1 << "x"
                                                       << "(1:)";
    QTest::newRow("opening parenthesis typed") << "(1:a)" << 1 << "b(c"
                                               << "(1:b(c)";
    QTest::newRow("closing parenthesis typed") << "(1:a) end" << 1 << "b)c"
                                               << "(1:b)c) end";
    QTest::newRow("backslash-digit typed is literal") << "save to (1:path)" << 1 << "C:\\1"
                                                      << "save to (1:C:\\1)";
    QTest::newRow("backslash-zero typed is literal") << "(1:a)" << 1 << "\\0\\2"
                                                     << "(1:\\0\\2)";
    QTest::newRow("dollar sign typed is literal") << "(1:a)" << 1 << "$1 $&"
                                                  << "(1:$1 $&)";
    QTest::newRow("placeholder over a line break") << "(1:a\nb) rest" << 1 << "x"
                                                   << "(1:x) rest";
    QTest::newRow("Japanese field text") << lunch << 1 << QString::fromUtf8("いつもの店")
                                         << QString::fromUtf8("Lunch at (1:いつもの店) with (2:colleagues)");
}

void TestTemplates::rewrite()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(QString, field);
    QFETCH(QString, rewritten);
    QCOMPARE(rewriteTemplateField(text, number, field), rewritten);
}

void TestTemplates::rewriteThenPost()
{
    // Fill field 1 with "Sa", then clear it: the placeholder keeps "Sa", and the
    // post carries the inner texts only.
    QString composer = QStringLiteral("Lunch at (1:the usual place) with (2:colleagues)");
    composer = rewriteTemplateField(composer, 1, QStringLiteral("S"));
    composer = rewriteTemplateField(composer, 1, QStringLiteral("Sa"));
    composer = rewriteTemplateField(composer, 1, QString());
    QCOMPARE(::postText(composer), QStringLiteral("Lunch at Sa with colleagues #skirmish"));
}

QTEST_GUILESS_MAIN(TestTemplates)
#include "tst_templates.moc"
