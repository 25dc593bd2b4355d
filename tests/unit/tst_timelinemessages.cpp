// SPDX-License-Identifier: MIT
// JSON member text, the hashtag test, safe parsing, and what the timeline and
// the own-posts tables make of a message or reply body.
#include "support/testdata.h"
#include "timeline/jsontext.h"
#include "timeline/timelinemessages.h"
#include "timeline/unseenposts.h"

#include <QtTest>

Q_DECLARE_METATYPE(ParsedJson::Kind)

namespace {

QByteArray nested(int levels, char open, char close, const QByteArray &inner = QByteArray())
{
    return QByteArray(levels, open) + inner + QByteArray(levels, close);
}

} // namespace

class TimelineMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void unseenPostsCounted_data();
    void unseenPostsCounted();
    void titleCarriesTheCount();
    void memberText_data();
    void memberText();
    void hashtag_data();
    void hashtag();
    void parsing_data();
    void parsing();
    void depthScanMatchesTheFirstValue_data();
    void depthScanMatchesTheFirstValue();
    void streamDecision_data();
    void streamDecision();
    void ownPostsArrayFillsFromTheBottom();
    void ownPostsArrayReachesOnlyExistingRows();
    void ownPostsSkipsElementsThatAreNotObjects();
    void ownPostsMissingMembers();
    void ownPostsOtherBodies_data();
    void ownPostsOtherBodies();
    void dayAndTime_data();
    void dayAndTime();
};

void TimelineMessagesTest::memberText_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("string") << QByteArray(R"({"text":"abc"})") << QStringLiteral("abc");
    QTest::newRow("escapes") << QByteArray(R"({"text":"a\"b\\c\nd\te\/f"})") << QStringLiteral("a\"b\\c\nd\te/f");
    QTest::newRow("unicode escape") << QByteArray(R"({"text":"\u65e5\u672c"})") << QString::fromUtf8("日本");
    QTest::newRow("surrogate pair") << QByteArray(R"({"text":"\ud83d\ude00"})") << QString::fromUtf8("😀");
    QTest::newRow("Japanese UTF-8") << QByteArray(R"({"text":"こんにちは #skirmish"})")
                                    << QString::fromUtf8("こんにちは #skirmish");
    QTest::newRow("empty string") << QByteArray(R"({"text":""})") << QString();
    QTest::newRow("missing") << QByteArray(R"({"other":"abc"})") << QStringLiteral("null");
    QTest::newRow("null") << QByteArray(R"({"text":null})") << QStringLiteral("null");
    QTest::newRow("true") << QByteArray(R"({"text":true})") << QStringLiteral("true");
    QTest::newRow("false") << QByteArray(R"({"text":false})") << QStringLiteral("false");
    QTest::newRow("number 1.5") << QByteArray(R"({"text":1.5})") << QStringLiteral("1.500000");
    QTest::newRow("integer") << QByteArray(R"({"text":42})") << QStringLiteral("42.000000");
    QTest::newRow("negative exponent") << QByteArray(R"({"text":-2.5e-1})") << QStringLiteral("-0.250000");
    QTest::newRow("array") << QByteArray(R"({"text":[1,2]})") << QStringLiteral("array");
    QTest::newRow("object") << QByteArray(R"({"text":{"a":1}})") << QStringLiteral("object");
    QTest::newRow("invalid UTF-8 decodes with replacements")
        << QByteArray("{\"text\":\"a\xff"
                      "b\"}")
        << (QStringLiteral("a") + QChar::ReplacementCharacter + QStringLiteral("b"));
}

void TimelineMessagesTest::memberText()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);

    const ParsedJson parsed = parseJson(json);
    QCOMPARE(parsed.kind, ParsedJson::Object);
    QCOMPARE(jsonMemberText(parsed.value.get<picojson::object>(), "text"), expected);
}

void TimelineMessagesTest::hashtag_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tagged");

    QTest::newRow("suffix") << "abc #skirmish" << true;
    QTest::newRow("inside a word") << "x#skirmishy" << true;
    QTest::newRow("start") << "#skirmish now" << true;
    QTest::newRow("capitals") << "abc #SKIRMISH" << false;
    QTest::newRow("one capital") << "abc #Skirmish" << false;
    QTest::newRow("without the hash") << "skirmish" << false;
    QTest::newRow("full-width hash") << QString::fromUtf8("＃skirmish") << false;
    QTest::newRow("empty") << "" << false;
}

void TimelineMessagesTest::hashtag()
{
    QFETCH(QString, text);
    QFETCH(bool, tagged);
    QCOMPARE(carriesHashtag(text), tagged);
}

void TimelineMessagesTest::parsing_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<ParsedJson::Kind>("kind");

    QTest::newRow("object") << QByteArray("{}") << ParsedJson::Object;
    QTest::newRow("array") << QByteArray("[]") << ParsedJson::Array;
    QTest::newRow("string") << QByteArray(R"("s")") << ParsedJson::OtherValue;
    QTest::newRow("number") << QByteArray("3") << ParsedJson::OtherValue;
    QTest::newRow("null") << QByteArray("null") << ParsedJson::OtherValue;
    QTest::newRow("trailing bytes ignored") << QByteArray("[1] garbage {") << ParsedJson::Array;
    QTest::newRow("empty") << QByteArray() << ParsedJson::ParseError;
    QTest::newRow("truncated") << QByteArray(R"({"text":"abc)") << ParsedJson::ParseError;
    QTest::newRow("half an object") << QByteArray(R"({"text":)") << ParsedJson::ParseError;
    QTest::newRow("not JSON") << QByteArray("<xml/>") << ParsedJson::ParseError;
    QTest::newRow("1e999") << QByteArray(R"({"text":1e999})") << ParsedJson::NumberOutOfRange;
    QTest::newRow("-1e999") << QByteArray("[-1e999]") << ParsedJson::NumberOutOfRange;
    QTest::newRow("1e999 alone") << QByteArray("1e999") << ParsedJson::NumberOutOfRange;
    QTest::newRow("1e-999 is zero") << QByteArray("[1e-999]") << ParsedJson::Array;
    QTest::newRow("64 levels") << nested(64, '[', ']') << ParsedJson::Array;
    QTest::newRow("65 levels") << nested(65, '[', ']') << ParsedJson::TooDeep;
    QTest::newRow("50000 nested arrays") << nested(50000, '[', ']') << ParsedJson::TooDeep;
    QTest::newRow("50000 nested objects")
        << (QByteArray("{\"a\":").repeated(50000) + "1" + QByteArray(50000, '}')) << ParsedJson::TooDeep;
    QTest::newRow("50000 unclosed arrays") << QByteArray(50000, '[') << ParsedJson::TooDeep;
    QTest::newRow("brackets inside a string are not depth")
        << ("{\"text\":\"" + QByteArray(50000, '[') + "\"}") << ParsedJson::Object;
    QTest::newRow("escaped quote keeps the string open")
        << ("[\"\\\"" + QByteArray(100, '{') + "\"]") << ParsedJson::Array;
    QTest::newRow("deep after the first value is not parsed") << ("{}" + QByteArray(100, '[')) << ParsedJson::Object;
}

void TimelineMessagesTest::parsing()
{
    QFETCH(QByteArray, json);
    QFETCH(ParsedJson::Kind, kind);

    const ParsedJson parsed = parseJson(json);
    QCOMPARE(parsed.kind, kind);
    QCOMPARE(parsed.parsed(),
             kind == ParsedJson::Object || kind == ParsedJson::Array || kind == ParsedJson::OtherValue);
    if (!parsed.parsed())
        QVERIFY(!parsed.problem().empty());
    if (kind == ParsedJson::ParseError)
        QVERIFY2(parsed.error.rfind("syntax error at line ", 0) == 0, parsed.error.c_str());
}

void TimelineMessagesTest::depthScanMatchesTheFirstValue_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("bound");
    QTest::addColumn<bool>("tooDeep");

    QTest::newRow("at the bound") << nested(3, '{', '}') << 3 << false;
    QTest::newRow("over the bound") << nested(4, '{', '}') << 3 << true;
    QTest::newRow("mixed") << QByteArray(R"([{"a":[{"b":1}]}])") << 3 << true;
    QTest::newRow("siblings do not add up") << QByteArray("[[1],[2],[3],[4]]") << 2 << false;
    QTest::newRow("scalar first value") << QByteArray(R"("x" [[[[[[)") << 1 << false;
    QTest::newRow("leading blanks") << ("\r\n\t " + nested(5, '[', ']')) << 4 << true;
    QTest::newRow("escaped backslash ends the string") << QByteArray(R"(["\\", [[[1]]]])") << 3 << true;
}

void TimelineMessagesTest::depthScanMatchesTheFirstValue()
{
    QFETCH(QByteArray, json);
    QFETCH(int, bound);
    QFETCH(bool, tooDeep);
    QCOMPARE(exceedsJsonDepth(json.constData(), json.constData() + json.size(), bound), tooDeep);
}

void TimelineMessagesTest::streamDecision_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<ParsedJson::Kind>("kind");
    QTest::addColumn<bool>("preamble");
    QTest::addColumn<bool>("clears");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("tagged") << QByteArray(R"({"text":"hi #skirmish","user":{"name":"a"}})") << ParsedJson::Object
                            << false << false << QStringList{"hi #skirmish"} << QStringList{"hi #skirmish"};
    QTest::newRow("untagged") << QByteArray(R"({"text":"hi"})") << ParsedJson::Object << false << false
                              << QStringList{"hi"} << QStringList{};
    QTest::newRow("capitals") << QByteArray(R"({"text":"hi #SKIRMISH"})") << ParsedJson::Object << false << false
                              << QStringList{"hi #SKIRMISH"} << QStringList{};
    QTest::newRow("missing text") << QByteArray(R"({"delete":{"id":1}})") << ParsedJson::Object << false << false
                                  << QStringList{"null"} << QStringList{};
    QTest::newRow("text not a string") << QByteArray(R"({"text":["#skirmish"]})") << ParsedJson::Object << false
                                       << false << QStringList{"array"} << QStringList{};
    QTest::newRow("friends preamble") << QByteArray(R"({"friends":[1,2,3]})") << ParsedJson::Object << true << false
                                      << QStringList{} << QStringList{};
    QTest::newRow("empty friends preamble")
        << QByteArray(R"({"friends":[]})") << ParsedJson::Object << true << false << QStringList{} << QStringList{};
    QTest::newRow("friends with a text is a post")
        << QByteArray(R"({"friends":[1],"text":"x #skirmish"})") << ParsedJson::Object << false << false
        << QStringList{"x #skirmish"} << QStringList{"x #skirmish"};
    QTest::newRow("array lists the tagged")
        << QByteArray(R"([{"text":"a #skirmish"},{"text":"b"},"str",7,null,[1],{"text":"c #skirmish"},{}])")
        << ParsedJson::Array << false << true << QStringList{"a #skirmish", "b", "c #skirmish", "null"}
        << QStringList{"a #skirmish", "c #skirmish"};
    QTest::newRow("empty array") << QByteArray("[]") << ParsedJson::Array << false << true << QStringList{}
                                 << QStringList{};
    QTest::newRow("string value") << QByteArray(R"("#skirmish")") << ParsedJson::OtherValue << false << false
                                  << QStringList{} << QStringList{};
    QTest::newRow("number value") << QByteArray("12") << ParsedJson::OtherValue << false << false << QStringList{}
                                  << QStringList{};
    QTest::newRow("invalid UTF-8 text") << QByteArray("{\"text\":\"\xc3\x28 #skirmish\"}") << ParsedJson::Object
                                        << false << false
                                        << QStringList{QString(QChar::ReplacementCharacter) + "( #skirmish"}
                                        << QStringList{QString(QChar::ReplacementCharacter) + "( #skirmish"};
    QTest::newRow("50000 nested objects")
        << (QByteArray("{\"text\":").repeated(50000) + "\"#skirmish\"" + QByteArray(50000, '}')) << ParsedJson::TooDeep
        << false << false << QStringList{} << QStringList{};
    QTest::newRow("50000 nested arrays") << nested(50000, '[', ']') << ParsedJson::TooDeep << false << false
                                         << QStringList{} << QStringList{};
    QTest::newRow("1e999") << QByteArray(R"({"text":"x #skirmish","id":1e999})") << ParsedJson::NumberOutOfRange
                           << false << false << QStringList{} << QStringList{};
    QTest::newRow("-1e999 in an array") << QByteArray(R"([{"text":"x #skirmish"},-1e999])")
                                        << ParsedJson::NumberOutOfRange << false << false << QStringList{}
                                        << QStringList{};
    QTest::newRow("deep inside a string is not deep")
        << ("{\"text\":\"" + QByteArray(1000, '{') + " #skirmish\"}") << ParsedJson::Object << false << false
        << QStringList{QString(1000, '{') + " #skirmish"} << QStringList{QString(1000, '{') + " #skirmish"};
    QTest::newRow("truncated") << QByteArray(R"({"text":"x #skirm)") << ParsedJson::ParseError << false << false
                               << QStringList{} << QStringList{};
}

void TimelineMessagesTest::streamDecision()
{
    QFETCH(QByteArray, message);
    QFETCH(ParsedJson::Kind, kind);
    QFETCH(bool, preamble);
    QFETCH(bool, clears);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, listed);

    const StreamMessageDecision decision = decideStreamMessage(message);
    QCOMPARE(decision.kind, kind);
    QCOMPARE(decision.friendsPreamble, preamble);
    QCOMPARE(decision.clearsList, clears);
    QCOMPARE(decision.texts, texts);
    QCOMPARE(decision.listed, listed);
    QCOMPARE(decision.problem.empty(), decision.parsed());
}

void TimelineMessagesTest::ownPostsArrayFillsFromTheBottom()
{
    const QByteArray body = "[" + postJson("Wed Aug 27 13:08:45 +0000 2008", "newest") + ","
        + postJson("Tue Aug 26 01:02:03 +0000 2008", "middle #skirmish") + ","
        + postJson("Mon Aug 04 23:59:59 +0000 2008", "oldest") + "]";
    const OwnPostsDecision decision = decideOwnPosts(body);
    QCOMPARE(decision.kind, ParsedJson::Array);
    QCOMPARE(decision.timeCells.size(), 3);
    QCOMPARE(decision.textCells.size(), 3);
    const QList<int> timeRows{decision.timeCells[0].row, decision.timeCells[1].row, decision.timeCells[2].row};
    const QStringList times{decision.timeCells[0].text, decision.timeCells[1].text, decision.timeCells[2].text};
    const QList<int> textRows{decision.textCells[0].row, decision.textCells[1].row, decision.textCells[2].row};
    const QStringList texts{decision.textCells[0].text, decision.textCells[1].text, decision.textCells[2].text};
    QCOMPARE(timeRows, (QList<int>{129, 128, 127}));
    QCOMPARE(times, (QStringList{"27 13:08:45", "26 01:02:03", "04 23:59:59"}));
    QCOMPARE(textRows, (QList<int>{9, 8, 7}));
    QCOMPARE(texts, (QStringList{"newest", "middle #skirmish", "oldest"}));
    QVERIFY(!decision.listed);
}

void TimelineMessagesTest::ownPostsArrayReachesOnlyExistingRows()
{
    QByteArrayList posts;
    for (int i = 0; i < 131; ++i)
        posts.append(postJson("Wed Aug 27 13:08:" + QByteArray::number(10 + i % 50) + " +0000 2008",
                              "post " + QByteArray::number(i)));
    const OwnPostsDecision decision = decideOwnPosts("[" + posts.join(',') + "]");
    QCOMPARE(decision.timeCells.size(), 130);
    QCOMPARE(decision.textCells.size(), 10);
    QCOMPARE(decision.timeCells.first().row, 129);
    QCOMPARE(decision.timeCells.last().row, 0);
    QCOMPARE(decision.timeCells.last().text, QStringLiteral("27 13:08:39")); // element 129
    QCOMPARE(decision.textCells.first().row, 9);
    QCOMPARE(decision.textCells.first().text, QStringLiteral("post 0"));
    QCOMPARE(decision.textCells.last().row, 0);
    QCOMPARE(decision.textCells.last().text, QStringLiteral("post 9"));
    for (const TableCell &cell : decision.textCells)
        QVERIFY(cell.text != QStringLiteral("post 130"));
}

void TimelineMessagesTest::ownPostsSkipsElementsThatAreNotObjects()
{
    const QByteArray body = "[" + postJson("Wed Aug 27 13:08:45 +0000 2008", "first") + R"(,"a string",42,null,[1],)"
        + postJson("Thu Aug 28 01:00:00 +0000 2008", "sixth") + "]";
    const OwnPostsDecision decision = decideOwnPosts(body);
    QCOMPARE(decision.kind, ParsedJson::Array);
    QCOMPARE(decision.timeCells.size(), 2);
    QCOMPARE(decision.timeCells[0].row, 129);
    QCOMPARE(decision.timeCells[1].row, 124); // element 5 keeps its own row
    QCOMPARE(decision.timeCells[1].text, QStringLiteral("28 01:00:00"));
    QCOMPARE(decision.textCells.size(), 2);
    QCOMPARE(decision.textCells[1].row, 4);
    QCOMPARE(decision.textCells[1].text, QStringLiteral("sixth"));
}

void TimelineMessagesTest::ownPostsMissingMembers()
{
    const OwnPostsDecision decision = decideOwnPosts(R"([{"id":1},{"created_at":"Wed Aug","text":7}])");
    QCOMPARE(decision.timeCells.size(), 2);
    QCOMPARE(decision.timeCells[0].text, QString()); // "null" has nothing from position 8 on
    QCOMPARE(decision.timeCells[1].text, QString());
    QCOMPARE(decision.textCells[0].text, QStringLiteral("null"));
    QCOMPARE(decision.textCells[1].text, QStringLiteral("7.000000"));
}

void TimelineMessagesTest::ownPostsOtherBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ParsedJson::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QByteArray>("problemStart");

    QTest::newRow("empty array") << QByteArray("[]") << ParsedJson::Array << QString() << false << QByteArray();
    QTest::newRow("object with the tag") << QByteArray(R"({"text":"mine #skirmish"})") << ParsedJson::Object
                                         << "mine #skirmish" << true << QByteArray();
    QTest::newRow("object with capitals") << QByteArray(R"({"text":"mine #SKIRMISH"})") << ParsedJson::Object
                                          << "mine #SKIRMISH" << false << QByteArray();
    QTest::newRow("error object") << QByteArray(R"({"error":"Not authorized"})") << ParsedJson::Object << "null"
                                  << false << QByteArray();
    QTest::newRow("number") << QByteArray("5") << ParsedJson::OtherValue << QString() << false << QByteArray();
    QTest::newRow("empty body") << QByteArray() << ParsedJson::ParseError << QString() << false
                                << QByteArray("syntax error at line 1 near: ");
    QTest::newRow("XML body") << QByteArray("<?xml version=\"1.0\"?>\n<status/>") << ParsedJson::ParseError << QString()
                              << false << QByteArray("syntax error at line 1 near: <?xml version=\"1.0\"?>");
    QTest::newRow("cut off on line 3") << QByteArray("[\n{\"text\":\"a\"},\n{\"te") << ParsedJson::ParseError
                                       << QString() << false << QByteArray("syntax error at line 3 near: ");
    QTest::newRow("too deep") << nested(50000, '[', ']') << ParsedJson::TooDeep << QString() << false
                              << QByteArray("nested");
    QTest::newRow("1e999") << QByteArray(R"([{"created_at":1e999}])") << ParsedJson::NumberOutOfRange << QString()
                           << false << QByteArray("number out of range");
}

void TimelineMessagesTest::ownPostsOtherBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(ParsedJson::Kind, kind);
    QFETCH(QString, text);
    QFETCH(bool, listed);
    QFETCH(QByteArray, problemStart);

    const OwnPostsDecision decision = decideOwnPosts(body);
    QCOMPARE(decision.kind, kind);
    QVERIFY(decision.timeCells.isEmpty());
    QVERIFY(decision.textCells.isEmpty());
    QCOMPARE(decision.text, text);
    QCOMPARE(decision.listed, listed);
    QVERIFY2(QByteArray::fromStdString(decision.problem).startsWith(problemStart), decision.problem.c_str());
    QCOMPARE(decision.problem.empty(), problemStart.isEmpty());
}

void TimelineMessagesTest::dayAndTime_data()
{
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<QString>("expected");

    QTest::newRow("service layout") << "Wed Aug 27 13:08:45 +0000 2008"
                                    << "27 13:08:45";
    QTest::newRow("short") << "Wed Aug 27 1"
                           << "27 1";
    QTest::newRow("eight characters") << "Wed Aug "
                                      << "";
    QTest::newRow("nine characters") << "Wed Aug 2"
                                     << "2";
    QTest::newRow("null") << "null"
                          << "";
}

void TimelineMessagesTest::dayAndTime()
{
    QFETCH(QString, createdAt);
    QFETCH(QString, expected);
    QCOMPARE(::dayAndTime(createdAt), expected);
}

// Steps: "+N" N posts arrive unseen, "+N!" N posts arrive where they are
// seen, "v" the view changes to a place where the end is not seen, "v!" to
// one where it is, "c" the list is emptied. The count after each step.
void TimelineMessagesTest::unseenPostsCounted_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("counts");
    QTest::newRow("seen as they arrive") << QStringList{"+3!", "+1!"} << QList<int>{0, 0};
    QTest::newRow("counted while unseen, across reads") << QStringList{"+3", "+1", "+2"} << QList<int>{3, 4, 6};
    QTest::newRow("cleared at the end") << QStringList{"+3", "v!", "+1"} << QList<int>{3, 0, 1};
    QTest::newRow("a view away from the end keeps the count") << QStringList{"+3", "v", "+2"} << QList<int>{3, 3, 5};
    QTest::newRow("posts seen arriving clear what came before") << QStringList{"+3", "+1!"} << QList<int>{3, 0};
    QTest::newRow("no posts change nothing") << QStringList{"+2", "+0"} << QList<int>{2, 2};
    QTest::newRow("an emptied list has nothing unseen") << QStringList{"+5", "c", "+1"} << QList<int>{5, 0, 1};
}

void TimelineMessagesTest::unseenPostsCounted()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, counts);
    UnseenPosts unseen;
    QList<int> after;
    for (QString step : steps) {
        const bool seen = step.endsWith(QLatin1Char('!'));
        if (seen)
            step.chop(1);
        if (step.startsWith(QLatin1Char('+')))
            unseen.arrived(step.mid(1).toInt(), seen);
        else if (step == QLatin1String("v"))
            unseen.viewed(seen);
        else
            unseen.clear();
        after.append(unseen.count());
    }
    QCOMPARE(after, counts);
}

void TimelineMessagesTest::titleCarriesTheCount()
{
    QCOMPARE(titleWithUnseen(QStringLiteral("skirmish"), 0), QStringLiteral("skirmish"));
    QCOMPARE(titleWithUnseen(QStringLiteral("skirmish"), 1), QStringLiteral("skirmish (1)"));
    QCOMPARE(titleWithUnseen(QStringLiteral("skirmish"), 1234), QStringLiteral("skirmish (1234)"));
}

QTEST_GUILESS_MAIN(TimelineMessagesTest)
#include "tst_timelinemessages.moc"
