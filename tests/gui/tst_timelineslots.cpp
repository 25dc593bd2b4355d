// SPDX-License-Identifier: MIT
// The window's timeline slots: the own-posts tables from a reply body, the
// stream reader over reads split anywhere, and the table contract of a post.
#include "net/serviceconfig.h"
#include "support/appfiles.h"
#include "support/debugcapture.h"
#include "support/otherwindow.h"
#include "support/scopedoverride.h"
#include "support/testdata.h"
#include "support/windowcontrols.h"
#include "window/timeline/ownpoststables.h"
#include "window/timeline/timelinelist.h"
#include "window/widget.h"

#include <QAccessible>
#include <QImage>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

#include <iostream>
#include <memory>
#include <sstream>

namespace {

// Collects what the client writes to the standard error stream past the
// logging category: nothing, the parser's error text included.
class ErrorCapture
{
public:
    // The call to rdbuf() swaps the stream's buffer and returns the old one in a single step, so
    // previous holds exactly what the destructor has to put back. Text written before the capture
    // starts is not in it.
    ErrorCapture() : previous(std::cerr.rdbuf(buffer.rdbuf())) {}
    // The destructor body runs before the members are destroyed, so the stream gets its old buffer
    // back while buffer still exists. Without this step later output would go to a destroyed
    // buffer.
    ~ErrorCapture() { std::cerr.rdbuf(previous); }
    QByteArray text() const { return QByteArray::fromStdString(buffer.str()); }

private:
    // Has to stay declared before previous: members are initialized in declaration order, and the
    // initializer of previous already uses this stream's buffer.
    std::ostringstream buffer;
    std::streambuf *previous;
};

// Builds a reply body whose element i has the text "label i". Element 0 stands for the newest
// post, because the own-posts slot fills the tables from the last row upwards. A count of 0 gives
// "[]".
QByteArray postArray(int count, const QByteArray &label)
{
    QByteArrayList posts;
    for (int i = 0; i < count; ++i) {
        // Keeps the seconds valid and two digits wide for any count: post 5 gets "05", and post 65
        // gets "05" as well, since 65 % 60 is 5.
        const QByteArray second = QByteArray::number(i % 60).rightJustified(2, '0');
        posts.append(postJson("Wed Aug 27 13:08:" + second + " +0000 2008", label + " " + QByteArray::number(i)));
    }
    return "[" + posts.join(',') + "]";
}

QString cell(QTableWidget *table, int row, int column = 0)
{
    QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

QStringList items(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// The text goes into the JSON string unescaped, so callers pass JSON escapes themselves: a
// backslash and an n become a line break after parsing, and a bare quote would end the string
// early. No line end is added; a caller that wants the message complete appends CR LF.
QByteArray message(const QByteArray &text)
{
    return R"({"created_at":"Wed Aug 27 13:08:45 +0000 2008","id":1,"text":")" + text + R"(","user":{"id":2}})";
}

// What the list itself measures for an item that carries no size of its own.
QSize measuredByTheList(QListWidget *list, QListWidgetItem *item)
{
    // The item delegate returns a stored size hint when it finds one, so the stored value is taken
    // off the item for the measurement and put back afterwards. The item must belong to the list,
    // or its index is not valid.
    const QVariant stored = item->data(Qt::SizeHintRole);
    item->setData(Qt::SizeHintRole, QVariant());
    const QSize measured = list->sizeHintForIndex(list->indexFromItem(item));
    item->setData(Qt::SizeHintRole, stored);
    return measured;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each of its data rows, so every
// case starts with a window of its own and freshly marked cells. A function ending in _data
// supplies the rows for the test of the same name, and its column names must match those in
// QFETCH.
class TimelineSlotsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ownPostsThreeElements();
    void ownPostsFullWindow();
    void ownPostsShorterReplyKeepsOlderRows();
    void ownPostsMissingMembersAndOtherElements();
    void ownPostsIgnoreBytesAfterTheArray();
    void ownPostsLeaveTablesAlone_data();
    void ownPostsLeaveTablesAlone();
    void ownPostsObjectGoesToTheList_data();
    void ownPostsObjectGoesToTheList();
    void finishedReplyFeedsOwnPosts();

    void streamMessageSplitAcrossReads_data();
    void streamMessageSplitAcrossReads();
    void streamReadsAreFramed_data();
    void streamReadsAreFramed();
    void streamArrayListsTheTagged();
    void streamOverLongLineIsDroppedAndReadingGoesOn();
    void streamSurvivesHostileMessages_data();
    void streamSurvivesHostileMessages();
    void streamHugeLineInPieces();
    void streamScrollsOncePerPass();
    void streamKeepsTheReadingPlace();
    void streamScrollOutlivedByTheWindow();
    void postsBelowTheReadingPlaceAreCountedInTheTitle();
    void streamItemsCarryTheirMeasuredSize_data();
    void streamItemsCarryTheirMeasuredSize();
    void streamItemsLookAsMeasuredByTheList();
    void streamSizesFollowFontAndWrap();
    void readingNeedsAStoredToken();
    void readingWithoutAStreamDoesNothing();

    void postedStatusMovesBothTablesUp();

private:
    // Besides returning the window, this points times, texts and list at the controls of the new
    // window, so a test that replaces the window must do it through this method.
    std::unique_ptr<Widget> makeWindow();
    // These three point into the current window and are not owned here. They dangle as soon as
    // window is reset, until makeWindow() sets them again.
    QTableWidget *times = nullptr;
    QTableWidget *texts = nullptr;
    QListWidget *list = nullptr;
    std::unique_ptr<Widget> window;
};

void TimelineSlotsTest::init()
{
    // Comes before the window is built, because a window that finds a stored token asks for its
    // own posts at once.
    removeAppFiles();
    window = makeWindow();
}

void TimelineSlotsTest::cleanup()
{
    // A test may already have reset the window itself; a second reset of an empty pointer does
    // nothing.
    window.reset();
    removeAppFiles();
}

std::unique_ptr<Widget> TimelineSlotsTest::makeWindow()
{
    auto made = std::make_unique<Widget>();
    times = latestTimesTable(*made);
    texts = latestTextsTable(*made);
    list = timelineList(*made);
    // QVERIFY cannot be used here, since it leaves the function with a plain return and this one
    // returns a value. Going on with a null control would crash in the loops below, so the run is
    // aborted with a message instead.
    if (!times || !texts || !list)
        qFatal("the form lacks its tables or its list");
    // Every cell starts with a mark, so a row that a reply must not touch shows it.
    for (int row = 0; row < times->rowCount(); ++row)
        times->setItem(row, 0, new QTableWidgetItem(QStringLiteral("old %1").arg(row)));
    // Marks only column 0, so a test can also see whether something was written to column 1.
    for (int row = 0; row < texts->rowCount(); ++row)
        texts->setItem(row, 0, new QTableWidgetItem(QStringLiteral("old text %1").arg(row)));
    return made;
}

// Calls the slot by name, so it need not be public. The window lives in the calling thread, so the
// slot has finished when this returns and the tables can be checked at once. A slot name or
// argument type that does not match makes invokeMethod() return false. A failed QVERIFY here is
// recorded but leaves just this helper, not the calling test.
static void ownPosts(Widget *window, const QByteArray &body)
{
    QVERIFY(QMetaObject::invokeMethod(window, "onRequestReadyOwnPosts", Q_ARG(QByteArray, body)));
}

// One call stands for one read from the stream. The window keeps an unfinished line between calls,
// so tests can cut a message wherever they like and send the rest with the next call.
static void timeline(Widget *window, const QByteArray &chunk)
{
    QVERIFY(QMetaObject::invokeMethod(window, "onRequestReadyTimeline", Q_ARG(QByteArray, chunk)));
}

void TimelineSlotsTest::ownPostsThreeElements()
{
    DebugCapture debug;
    ErrorCapture errors;
    ownPosts(window.get(),
             "[" + postJson("Wed Aug 27 13:08:45 +0000 2008", "newest") + ","
                 + postJson("Tue Aug 26 01:02:03 +0000 2008", "middle") + ","
                 + postJson("Mon Aug 04 23:59:59 +0000 2008", "oldest") + "]");

    // No third line may follow: a reply that cannot be parsed would add its body and the parser's
    // error text here.
    QCOMPARE(debug.lines(), (QStringList{"requestReady-OwnPosts", "This is JSON format."}));
    QCOMPARE(errors.text(), QByteArray());
    // The first element lands in the last row, 129 of the 130 time rows and 9 of the 10 text rows,
    // and each further element goes one row up. The time cell shows day and time without weekday,
    // month, offset and year: "Wed Aug 27 13:08:45 +0000 2008" becomes "27 13:08:45".
    QCOMPARE(cell(times, 129), QStringLiteral("27 13:08:45"));
    QCOMPARE(cell(times, 128), QStringLiteral("26 01:02:03"));
    QCOMPARE(cell(times, 127), QStringLiteral("04 23:59:59"));
    QCOMPARE(cell(times, 126), QStringLiteral("old 126"));
    QCOMPARE(cell(times, 0), QStringLiteral("old 0"));
    QCOMPARE(cell(times, 129, 1), QStringLiteral("<none>"));
    QCOMPARE(cell(texts, 9), QStringLiteral("newest"));
    QCOMPARE(cell(texts, 8), QStringLiteral("middle"));
    QCOMPARE(cell(texts, 7), QStringLiteral("oldest"));
    QCOMPARE(cell(texts, 6), QStringLiteral("old text 6"));
    QCOMPARE(times->rowCount(), 130);
    QCOMPARE(texts->rowCount(), 10);
    QCOMPARE(list->count(), 0);
}

void TimelineSlotsTest::ownPostsFullWindow()
{
    // One post more than the time table has rows: post 130 has no place left and must neither add
    // a row nor write outside the table. The text table already stops after post 9.
    ownPosts(window.get(), postArray(131, "post"));
    // Post i belongs in row 129 - i. Post 0 is in row 129, and post 129 is in row 0 with second
    // 129 % 60 = 9, shown as "27 13:08:09".
    for (int i = 0; i < 130; ++i)
        QCOMPARE(cell(times, 129 - i), QStringLiteral("27 13:08:%1").arg(i % 60, 2, 10, QLatin1Char('0')));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(cell(texts, 9 - i), QStringLiteral("post %1").arg(i));
    QCOMPARE(times->rowCount(), 130);
    QCOMPARE(texts->rowCount(), 10);
}

void TimelineSlotsTest::ownPostsShorterReplyKeepsOlderRows()
{
    // The first reply fills text rows 9 to 0 with posts 0 to 9, and time rows 129 to 110 with
    // posts 0 to 19. The second one overwrites three rows from the bottom and moves nothing, so
    // text row 6 still shows "first 3" and time row 109 still has its mark.
    ownPosts(window.get(), postArray(20, "first"));
    ownPosts(window.get(), postArray(3, "second"));
    QCOMPARE(cell(texts, 9), QStringLiteral("second 0"));
    QCOMPARE(cell(texts, 7), QStringLiteral("second 2"));
    QCOMPARE(cell(texts, 6), QStringLiteral("first 3"));
    QCOMPARE(cell(texts, 0), QStringLiteral("first 9"));
    QCOMPARE(cell(times, 110), QStringLiteral("27 13:08:19"));
    QCOMPARE(cell(times, 109), QStringLiteral("old 109"));
}

void TimelineSlotsTest::ownPostsMissingMembersAndOtherElements()
{
    ErrorCapture errors;
    ownPosts(window.get(),
             R"([{"id":1},{"created_at":"Wed Aug","text":"short date"},"not a post",42,)"
                 + postJson("Thu Aug 28 01:00:00 +0000 2008", "fifth") + "]");
    // A missing created_at and one too short to hold day and time both give an empty cell, so the
    // old mark is gone. A missing text member is shown as the word "null" instead.
    QCOMPARE(cell(times, 129), QString());
    QCOMPARE(cell(texts, 9), QStringLiteral("null"));
    QCOMPARE(cell(times, 128), QString());
    QCOMPARE(cell(texts, 8), QStringLiteral("short date"));
    // Elements that are not posts are skipped but keep their place.
    QCOMPARE(cell(times, 127), QStringLiteral("old 127"));
    QCOMPARE(cell(texts, 7), QStringLiteral("old text 7"));
    QCOMPARE(cell(times, 126), QStringLiteral("old 126"));
    // The fifth element has index 4, so it goes to time row 129 - 4 = 125 and text row 9 - 4 = 5,
    // as if the string and the number before it had been posts.
    QCOMPARE(cell(times, 125), QStringLiteral("28 01:00:00"));
    QCOMPARE(cell(texts, 5), QStringLiteral("fifth"));
    QCOMPARE(errors.text(), QByteArray());
}

void TimelineSlotsTest::ownPostsIgnoreBytesAfterTheArray()
{
    DebugCapture debug;
    ErrorCapture errors;
    ownPosts(window.get(),
             postArray(2, "kept") + "\n[" + postJson("Thu Aug 28 01:00:00 +0000 2008", "ignored") + "] junk {");
    // Reading stops at the end of the first JSON value, so neither the second array nor the broken
    // text behind it produces an error line or a row.
    QCOMPARE(debug.lines(), (QStringList{"requestReady-OwnPosts", "This is JSON format."}));
    QCOMPARE(errors.text(), QByteArray());
    QCOMPARE(cell(texts, 9), QStringLiteral("kept 0"));
    QCOMPARE(cell(texts, 8), QStringLiteral("kept 1"));
    QCOMPARE(cell(texts, 7), QStringLiteral("old text 7"));
    QCOMPARE(cell(times, 127), QStringLiteral("old 127"));
}

void TimelineSlotsTest::ownPostsLeaveTablesAlone_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("debugLines");

    // The parser's error text is the last debug line, unquoted.
    const QStringList both{"requestReady-OwnPosts", "This is JSON format."};
    // A body that parses but holds no post logs just the two common lines. One that fails to parse
    // adds the body, quoted and escaped as QDebug prints a string, and then the error.
    QTest::newRow("empty array") << QByteArray("[]") << both;
    QTest::newRow("empty body") << QByteArray() << (both + QStringList{"\"\"", "syntax error at line 1 near: "});
    QTest::newRow("XML body") << QByteArray("<ok/>")
                              << (both + QStringList{"\"<ok/>\"", "syntax error at line 1 near: <ok/>"});
    QTest::newRow("cut off")
        << QByteArray("[{\"text\":\"a\"},\n{\"te")
        << (both + QStringList{"\"[{\\\"text\\\":\\\"a\\\"},\\n{\\\"te\"", "syntax error at line 2 near: "});
    // A bare number is valid JSON, so there is no error, but it is neither an array for the tables
    // nor an object for the list.
    QTest::newRow("number") << QByteArray("17") << both;
    // The syntax is correct, but the value is beyond the largest double, about 1.8e308. The parser
    // reports this as an error of its own, and the whole array is given up.
    QTest::newRow("1e999") << QByteArray("[1e999]") << (both + QStringList{"\"[1e999]\"", "number out of range"});
}

void TimelineSlotsTest::ownPostsLeaveTablesAlone()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, debugLines);

    DebugCapture debug;
    ErrorCapture errors;
    ownPosts(window.get(), body);
    QCOMPARE(debug.lines(), debugLines);
    QCOMPARE(errors.text(), QByteArray());
    // Rows are filled from the bottom, so a single written post would already show in these two
    // cells.
    QCOMPARE(cell(times, 129), QStringLiteral("old 129"));
    QCOMPARE(cell(texts, 9), QStringLiteral("old text 9"));
    QCOMPARE(list->count(), 0);
}

void TimelineSlotsTest::ownPostsObjectGoesToTheList_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("debugText");
    QTest::addColumn<QStringList>("listed");

    // A body that is one object instead of an array is treated like a stream message: its text is
    // logged in quotes in any case, and it is listed only if it contains the hashtag in lower
    // case.
    QTest::newRow("tagged") << QByteArray(R"({"text":"mine #skirmish"})") << "\"mine #skirmish\""
                            << QStringList{"mine #skirmish"};
    QTest::newRow("capitals") << QByteArray(R"({"text":"mine #SKIRMISH"})") << "\"mine #SKIRMISH\"" << QStringList{};
    // Without a text member the logged text is "null", which has no hashtag, so the list does not
    // change.
    QTest::newRow("error object") << QByteArray(R"({"errors":[{"code":32}]})") << "\"null\"" << QStringList{};
    QTest::newRow("bytes after the object are ignored")
        << QByteArray(R"({"text":"x #skirmish"} trailing {)") << "\"x #skirmish\"" << QStringList{"x #skirmish"};
}

void TimelineSlotsTest::ownPostsObjectGoesToTheList()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, debugText);
    QFETCH(QStringList, listed);

    // Shows that an object is appended and does not replace what is listed. The test puts this
    // item in itself, so it need not have a stored size, and the size check below starts at row 1.
    list->addItem(QStringLiteral("earlier"));
    DebugCapture debug;
    ErrorCapture errors;
    ownPosts(window.get(), body);
    QCOMPARE(debug.lines(), (QStringList{"requestReady-OwnPosts", "This is JSON format.", debugText}));
    QCOMPARE(errors.text(), QByteArray());
    QCOMPARE(items(list), QStringList{"earlier"} + listed);
    // A post listed from here carries its measured size like those from the stream.
    for (int row = 1; row < list->count(); ++row)
        QCOMPARE(list->item(row)->data(Qt::SizeHintRole).toSize(), measuredByTheList(list, list->item(row)));
    QCOMPARE(cell(texts, 9), QStringLiteral("old text 9"));
}

void TimelineSlotsTest::finishedReplyFeedsOwnPosts()
{
    // Bytes after the array are ignored without an error.
    QNetworkAccessManager network;
    const QByteArray body = postArray(2, "reply") + "\r\n<trailer>";
    // A data: URL gives a real QNetworkReply with a body of known bytes and without a server.
    // Base64 carries the line end and the angle brackets through the URL unchanged.
    QNetworkReply *reply = network.get(
        QNetworkRequest(QUrl(QStringLiteral("data:application/json;base64,") + QString::fromLatin1(body.toBase64()))));
    // The reply finishes through the event loop, which this macro keeps running while it waits.
    QTRY_VERIFY(reply->isFinished());

    DebugCapture debug;
    ErrorCapture errors;
    QVERIFY(QMetaObject::invokeMethod(window.get(), "t", Q_ARG(QNetworkReply *, reply)));
    QCOMPARE(cell(texts, 9), QStringLiteral("reply 0"));
    QCOMPARE(cell(texts, 8), QStringLiteral("reply 1"));
    QCOMPARE(errors.text(), QByteArray());

    // Read once: the same reply has nothing left, which is not a JSON text.
    debug.clear();
    QVERIFY(QMetaObject::invokeMethod(window.get(), "t", Q_ARG(QNetworkReply *, reply)));
    QCOMPARE(debug.lines(),
             (QStringList{"requestReady-OwnPosts", "This is JSON format.", "\"\"", "syntax error at line 1 near: "}));
    QCOMPARE(errors.text(), QByteArray());
    QCOMPARE(cell(texts, 9), QStringLiteral("reply 0"));
    reply->deleteLater();
}

void TimelineSlotsTest::streamMessageSplitAcrossReads_data()
{
    // The cut is an offset into a text that the test function builds again, so both functions must
    // use the same message.
    QTest::addColumn<int>("cut");
    const QByteArray stream = message("split #skirmish") + "\r\n";
    // Cuts near either end move by one byte and those in the middle by seven: 0, 1, 2, 3, 4, 5,
    // 12, 19 and so on. Cut 0 makes the first of the two reads empty.
    for (int cut = 0; cut <= stream.size(); cut += (cut < 5 || cut > stream.size() - 5) ? 1 : 7)
        QTest::addRow("cut at %d", cut) << cut;
    // Has a row of its own, so that this cut is covered whatever the length of the message and
    // wherever the steps of seven land.
    QTest::addRow("between CR and LF") << int(stream.size() - 1);
}

void TimelineSlotsTest::streamMessageSplitAcrossReads()
{
    QFETCH(int, cut);
    const QByteArray stream = message("split #skirmish") + "\r\n";
    DebugCapture debug(false);
    ErrorCapture errors;
    timeline(window.get(), stream.left(cut));
    timeline(window.get(), stream.mid(cut));
    QCOMPARE(items(list), QStringList{"split #skirmish"});
    // Both lines are logged once per read, even for an empty one or one that completes no message.
    // The text line below appears once, because the message is parsed only when its line is
    // complete.
    QCOMPARE(debug.count(QStringLiteral("Reading TimeLine")), 2);
    QCOMPARE(debug.count(QStringLiteral("This is JSON format.")), 2);
    QCOMPARE(debug.count(QStringLiteral("\"split #skirmish\"")), 1);
    QCOMPARE(errors.text(), QByteArray());
}

void TimelineSlotsTest::streamReadsAreFramed_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("quoted");

    // The stream opens with an object that has a friends member. It is passed over without a text
    // line, unlike other objects without text, which log "null".
    const QByteArray preamble = R"({"friends":[12,345,6789]})";
    QTest::newRow("two messages in one read")
        << QByteArrayList{message("one #skirmish") + "\r\n" + message("two #skirmish") + "\r\n"}
        << QStringList{"one #skirmish", "two #skirmish"} << QStringList{"\"one #skirmish\"", "\"two #skirmish\""};
    QTest::newRow("untagged is shown but not listed")
        << QByteArrayList{message("plain") + "\r\n" + message("tagged #skirmish") + "\r\n"}
        << QStringList{"tagged #skirmish"} << QStringList{"\"plain\"", "\"tagged #skirmish\""};
    QTest::newRow("capitals are not the hashtag")
        << QByteArrayList{message("loud #SKIRMISH") + "\r\n"} << QStringList{} << QStringList{"\"loud #SKIRMISH\""};
    // Blank lines carry no message and log no text. The last two reads bring CR and LF apart,
    // which must not count as a message either.
    QTest::newRow("keep-alives only") << QByteArrayList{"\r\n", "\r\n\r\n", "\r", "\n"} << QStringList{}
                                      << QStringList{};
    QTest::newRow("keep-alives between messages")
        << QByteArrayList{"\r\n" + message("a #skirmish") + "\r\n\r\n", "\r\n", message("b #skirmish").left(9),
                          message("b #skirmish").mid(9) + "\r\n\r\n"}
        << QStringList{"a #skirmish", "b #skirmish"} << QStringList{"\"a #skirmish\"", "\"b #skirmish\""};
    QTest::newRow("preamble alone") << QByteArrayList{preamble + "\r\n"} << QStringList{} << QStringList{};
    QTest::newRow("preamble then a message in one read")
        << QByteArrayList{preamble + "\r\n" + message("after #skirmish") + "\r\n"} << QStringList{"after #skirmish"}
        << QStringList{"\"after #skirmish\""};
    QTest::newRow("empty preamble") << QByteArrayList{R"({"friends":[]})"
                                                      "\r\n"}
                                    << QStringList{} << QStringList{};
    QTest::newRow("preamble split across reads")
        << QByteArrayList{preamble.left(7), preamble.mid(7) + "\r", "\n" + message("x #skirmish") + "\r\n"}
        << QStringList{"x #skirmish"} << QStringList{"\"x #skirmish\""};
    QTest::newRow("message without text") << QByteArrayList{R"({"delete":{"status":{"id":1}}})"
                                                            "\r\n"}
                                          << QStringList{} << QStringList{"\"null\""};
    // Though the JSON is already complete, the message is neither logged nor listed: the line end
    // decides, not the closing brace.
    QTest::newRow("a message waits for its line end")
        << QByteArrayList{message("pending #skirmish")} << QStringList{} << QStringList{};
    QTest::newRow("Japanese text") << QByteArrayList{message("日本語のポスト #skirmish") + "\r\n"}
                                   << QStringList{QString::fromUtf8("日本語のポスト #skirmish")}
                                   << QStringList{QString::fromUtf8("\"日本語のポスト #skirmish\"")};
}

void TimelineSlotsTest::streamReadsAreFramed()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, quoted);

    DebugCapture debug;
    ErrorCapture errors;
    for (const QByteArray &chunk : chunks)
        timeline(window.get(), chunk);

    // Only the size of this list is used: two fixed lines for each read, so four reads give eight.
    QStringList expectedLines;
    for (int i = 0; i < chunks.size(); ++i)
        expectedLines << "Reading TimeLine"
                      << "This is JSON format.";
    // What is left after removing the fixed lines must be the quoted texts in order of arrival.
    // Any other output, such as a parser error, would stay in the list and fail the comparison.
    QStringList textLines = debug.lines();
    textLines.removeAll(QStringLiteral("Reading TimeLine"));
    textLines.removeAll(QStringLiteral("This is JSON format."));
    QCOMPARE(debug.lines().size() - textLines.size(), expectedLines.size());
    QCOMPARE(textLines, quoted);
    QCOMPARE(items(list), listed);
    QCOMPARE(errors.text(), QByteArray());
}

void TimelineSlotsTest::streamArrayListsTheTagged()
{
    list->addItem(QStringLiteral("earlier"));
    DebugCapture debug;
    timeline(window.get(),
             R"([{"text":"a #skirmish"},{"text":"b"},7,"s",{"text":"c #skirmish"}])"
             "\r\n");
    // An array in the stream replaces the listed items, so "earlier" is gone, whereas a single
    // message is appended. The number and the string inside the array are passed over without harm
    // to the elements after them.
    QCOMPARE(items(list), (QStringList{"a #skirmish", "c #skirmish"}));
    QVERIFY(debug.containsLine(QStringLiteral("\"b\"")));

    // A message after the array is added below it.
    timeline(window.get(), message("d #skirmish") + "\r\n");
    QCOMPARE(items(list), (QStringList{"a #skirmish", "c #skirmish", "d #skirmish"}));
}

void TimelineSlotsTest::streamOverLongLineIsDroppedAndReadingGoesOn()
{
    DebugCapture debug(false);
    // With 2 MiB of text the line is longer than the reader accepts. The hashtag stands at its
    // end, so the post would be listed if the line got through.
    const QByteArray longMessage = message(QByteArray(2 * 1024 * 1024, 'x') + " #skirmish");
    // The long line starts in one read and ends in the next, so the reader has to remember across
    // reads that it is dropping a line, and begin afresh right after its line end.
    timeline(window.get(), message("before #skirmish") + "\r\n" + longMessage.left(1000));
    timeline(window.get(), longMessage.mid(1000) + "\r\n" + message("after #skirmish") + "\r\n");
    QCOMPARE(items(list), (QStringList{"before #skirmish", "after #skirmish"}));
    QVERIFY(debug.containsText(QStringLiteral("Dropped over-long stream lines: 1")));
}

void TimelineSlotsTest::streamSurvivesHostileMessages_data()
{
    QTest::addColumn<QByteArray>("hostile");
    QTest::addColumn<QString>("debugText");

    // A parser that went one call deeper per level without a limit could use up the stack on such
    // input. The expected line shows that the depth is refused and the message skipped.
    QTest::newRow("50000 nested objects")
        << (QByteArray("{\"text\":").repeated(50000) + "\"#skirmish\"" + QByteArray(50000, '}'))
        << "Skipped a stream message: nested too deeply";
    QTest::newRow("50000 nested arrays") << (QByteArray(50000, '[') + QByteArray(50000, ']'))
                                         << "Skipped a stream message: nested too deeply";
    // The text alone would qualify for the list, but one number out of range discards the whole
    // message.
    QTest::newRow("1e999") << QByteArray(R"({"text":"big #skirmish","n":1e999})")
                           << "Skipped a stream message: number out of range";
    QTest::newRow("-1e999") << QByteArray(R"([-1e999])") << "Skipped a stream message: number out of range";
    // A text that is an object is logged as "object". Its content is not searched, so the hashtag
    // nested inside does not get the message listed.
    QTest::newRow("type mismatches") << QByteArray(R"({"text":{"nested":["#skirmish"]},"user":"x"})") << "\"object\"";
    // Neither of the two bytes can occur in UTF-8, and each becomes one replacement character. The
    // message itself is still accepted and its text logged.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"text\":\"\xff\xfe bad\"}")
                                   << (QStringLiteral("\"") + QChar::ReplacementCharacter + QChar::ReplacementCharacter
                                       + QStringLiteral(" bad\""));
    QTest::newRow("truncated") << QByteArray(R"({"text":"cut #skir)") << "syntax error at line 1 near: ";
}

void TimelineSlotsTest::streamSurvivesHostileMessages()
{
    QFETCH(QByteArray, hostile);
    QFETCH(QString, debugText);

    DebugCapture debug(false);
    ErrorCapture errors;
    // Both messages come in one read, so the reader must go on with the next line of the same
    // chunk after giving up on the first.
    timeline(window.get(), hostile + "\r\n" + message("next #skirmish") + "\r\n");
    QCOMPARE(items(list), QStringList{"next #skirmish"});
    QVERIFY2(debug.containsLine(debugText), qPrintable(debug.lines().join('\n')));
    QCOMPARE(errors.text(), QByteArray());
}

void TimelineSlotsTest::streamHugeLineInPieces()
{
    // 100 MB without a line end arrives in 64 KiB reads; the good message after it is listed.
    DebugCapture debug(false);
    const QByteArray piece(64 * 1024, 'z');
    // Runs 1,526 times, as 100,000,000 / 65,536 is a little over 1,525. All pieces belong to one
    // unfinished line.
    for (qsizetype sent = 0; sent < 100 * 1000 * 1000; sent += piece.size())
        timeline(window.get(), piece);
    timeline(window.get(), "\r\n" + message("survivor #skirmish") + "\r\n");
    QCOMPARE(items(list), QStringList{"survivor #skirmish"});
    // However many pieces it came in, the line counts as one, and it is reported once.
    QCOMPARE(debug.count(QStringLiteral("Dropped over-long stream lines: 1")), 1);
}

void TimelineSlotsTest::streamScrollsOncePerPass()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QScrollBar *bar = list->verticalScrollBar();
    // A list too short to scroll has value and maximum both at 0 and would pass as being at the
    // bottom, so the maximum must be above 0 too.
    const auto atBottom = [bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };

    QByteArray burst;
    for (int i = 0; i < 200; ++i)
        burst += message("burst " + QByteArray::number(i) + " #skirmish") + "\r\n";
    timeline(window.get(), burst);
    QCOMPARE(list->count(), 200);
    // The scroll is not done while the read is handled but later from the event loop, so the test
    // has to wait for it.
    QTRY_VERIFY(atBottom());

    // Keep-alives and broken messages parse to nothing: the list stays where it is.
    list->scrollToTop();
    QCOMPARE(bar->value(), 0);
    ErrorCapture errors;
    DebugCapture debug(false);
    timeline(window.get(), "\r\n\r\n");
    timeline(window.get(), "{\"text\":\r\n");
    // Gives a scroll wrongly requested by these reads the chance to run before the position is
    // checked.
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(debug.count(QStringLiteral("syntax error at line 1 near: ")), 1);
    QCOMPARE(errors.text(), QByteArray());

    // Reads handled in one pass of the event loop move the list once, after
    // the pass, not once per read nor once per message, while it follows
    // the newest posts from its bottom.
    list->scrollToBottom();
    QCoreApplication::processEvents();
    // Created only after the list has settled at its bottom, so that the scroll just above is not
    // counted among the moves.
    QSignalSpy moves(bar, &QScrollBar::valueChanged);
    for (int read = 0; read < 3; ++read)
        timeline(window.get(), burst);
    QCOMPARE(list->count(), 800);
    QTRY_VERIFY(atBottom());
    QCoreApplication::processEvents();
    // 600 posts in three reads give a single change of the scroll bar's value, from the old bottom
    // to the new one.
    QCOMPARE(moves.count(), 1);

    // A later pass scrolls again.
    moves.clear();
    timeline(window.get(), message("later #skirmish") + "\r\n");
    QVERIFY(TimelineList::of(list)->scrollPending());
    QTRY_VERIFY(!TimelineList::of(list)->scrollPending());
    QVERIFY(atBottom());
    QCOMPARE(moves.count(), 1);
    // of() has been called several times by now, but the list still has one helper object among
    // its children, not one per call.
    QCOMPARE(list->findChildren<TimelineList *>().size(), 1);
}

// Scrolled up to read, the user keeps the place while posts arrive; back at
// the bottom (by scrolling or End), the list follows again.
void TimelineSlotsTest::streamKeepsTheReadingPlace()
{
    window->resize(800, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QScrollBar *bar = list->verticalScrollBar();
    // The point lies just inside the top left corner of the viewport, so this is the row the
    // reader sees first. It is -1 if no item is there.
    const auto firstVisibleRow = [this] { return list->indexAt(QPoint(2, 2)).row(); };
    // Needs at least one item in the list, as it asks for the last one.
    const auto newestVisible = [this] {
        return list->viewport()->rect().intersects(list->visualItemRect(list->item(list->count() - 1)));
    };
    // Sends whole reads of 50, so count should be a multiple of 50: arrive(200, 1000) sends posts
    // 200 to 1199 in 20 reads.
    const auto arrive = [this](int from, int count) {
        // In reads of 50 posts, each in an event-loop pass of its own.
        for (int first = from; first < from + count; first += 50) {
            QByteArray read;
            for (int i = first; i < first + 50; ++i)
                read += message("post " + QByteArray::number(i) + " #skirmish") + "\r\n";
            timeline(window.get(), read);
            QCoreApplication::processEvents();
        }
    };

    arrive(0, 200);
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

    // Scrolled up: 1,000 posts arrive, the place stays.
    bar->setValue(bar->maximum() / 3);
    const int readingAt = firstVisibleRow();
    // At row 0 the place would also be kept by a list that simply jumps to the top, so the test
    // needs a position further down.
    QVERIFY(readingAt > 0);
    arrive(200, 1000);
    QCOMPARE(list->count(), 1200);
    QCoreApplication::processEvents();
    qInfo("first visible row after 1,000 posts arrived while scrolled up: %d (before them: %d)", firstVisibleRow(),
          readingAt);
    QCOMPARE(firstVisibleRow(), readingAt);
    // If the newest post were in view, the list could be following it, and the unchanged row would
    // prove nothing.
    QVERIFY(!newestVisible());

    // End brings the list to its bottom, and it follows again.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    QTRY_VERIFY(newestVisible());
    arrive(1200, 1000);
    QTRY_VERIFY(!TimelineList::of(list)->scrollPending());
    QVERIFY(newestVisible());
    QCOMPARE(bar->value(), bar->maximum());

    // So does scrolling back down by hand.
    bar->setValue(0);
    arrive(2200, 50);
    QCOMPARE(firstVisibleRow(), 0);
    bar->setValue(bar->maximum());
    arrive(2250, 50);
    QTRY_VERIFY(!TimelineList::of(list)->scrollPending());
    QVERIFY(newestVisible());
}

// Posts that arrive while the list is scrolled up, or while the window is not
// the active one, are counted in the title, which is also the name a screen
// reader reads for the window; the end of the list in the active window
// clears the count.
void TimelineSlotsTest::postsBelowTheReadingPlaceAreCountedInTheTitle()
{
    window->resize(800, 600);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QScrollBar *bar = list->verticalScrollBar();
    int next = 0;
    // Takes the next count numbers from the shared counter and sends everything in a single read,
    // then lets the event loop run once so that a scroll or a title change can happen.
    const auto arrive = [&](int count) {
        QByteArray read;
        for (int i = 0; i < count; ++i, ++next)
            read += message("post " + QByteArray::number(next) + " #skirmish") + "\r\n";
        // Untagged posts are not listed, so not counted either.
        read += message("untagged") + "\r\n";
        timeline(window.get(), read);
        QCoreApplication::processEvents();
    };
    // Asks the accessibility interface instead of the widget. Without an interface the result is
    // empty, which makes the comparisons fail rather than pass unnoticed.
    const auto shownName = [this] {
        QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(window.get());
        return shown ? shown->text(QAccessible::Name) : QString();
    };

    arrive(200);
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    QCOMPARE(window->windowTitle(), QStringLiteral("skirmish"));

    bar->setValue(bar->maximum() / 3);
    arrive(3);
    // The read held four messages, but the untagged one is not listed, so the count is 3. The next
    // read adds to it and does not start again from 1.
    QCOMPARE(window->windowTitle(), QStringLiteral("skirmish (3)"));
    arrive(1);
    QCOMPARE(window->windowTitle(), QStringLiteral("skirmish (4)"));
    QCOMPARE(shownName(), QStringLiteral("skirmish (4)"));
    // Further up is not the end either.
    bar->setValue(0);
    QCOMPARE(window->windowTitle(), QStringLiteral("skirmish (4)"));

    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("skirmish"));
    QCOMPARE(shownName(), QStringLiteral("skirmish"));

    // At the end, but in a window that is not the active one.
    QWidget other;
    QVERIFY(activateOtherWindow(other, window.get()));
    arrive(2);
    // Being inactive does not stop the list from following: it still scrolls to its end. The posts
    // are counted all the same, 2 and then 1, which gives the 3 below.
    QTRY_VERIFY(!TimelineList::of(list)->scrollPending());
    arrive(1);
    QTRY_VERIFY(!TimelineList::of(list)->scrollPending());
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(window->windowTitle(), QStringLiteral("skirmish (3)"));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The list is already at its end, so activating the window is enough to clear the count,
    // without any scrolling.
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("skirmish"));

    // Scrolling down by hand clears it too; a cleared list has nothing unseen.
    bar->setValue(0);
    arrive(2);
    QCOMPARE(window->windowTitle(), QStringLiteral("skirmish (2)"));
    bar->setValue(bar->maximum());
    // Compared without waiting, so the title has to change while setValue() runs and not in a
    // later pass of the event loop.
    QCOMPARE(window->windowTitle(), QStringLiteral("skirmish"));
    bar->setValue(0);
    arrive(2);
    QCOMPARE(window->windowTitle(), QStringLiteral("skirmish (2)"));
    list->clear();
    QCOMPARE(window->windowTitle(), QStringLiteral("skirmish"));
}

void TimelineSlotsTest::streamScrollOutlivedByTheWindow()
{
    // Leaves a scroll waiting for the event loop and then destroys the list. When the events are
    // processed below, nothing may reach the deleted list any more.
    timeline(window.get(), message("last #skirmish") + "\r\n");
    QVERIFY(TimelineList::of(list)->scrollPending());
    window.reset();
    QCoreApplication::processEvents();
}

void TimelineSlotsTest::streamItemsCarryTheirMeasuredSize_data()
{
    // The column text is what goes into the JSON, escapes included; shown is the same text after
    // parsing, and lines is the number of lines it takes in the list.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("lines");

    QTest::newRow("one line") << QByteArray("one line #skirmish") << "one line #skirmish" << 1;
    // Without word wrap a long text stays on one line, so the item grows in width and not in
    // height.
    QTest::newRow("long line") << QByteArray("long ").repeated(60) + "#skirmish"
                               << QString("long ").repeated(60) + "#skirmish" << 1;
    QTest::newRow("three lines") << QByteArray(R"(first\nsecond\nthird #skirmish)") << "first\nsecond\nthird #skirmish"
                                 << 3;
    QTest::newRow("Japanese") << QByteArray("日本語のポストです #skirmish")
                              << QString::fromUtf8("日本語のポストです #skirmish") << 1;
    QTest::newRow("Japanese on two lines")
        << QByteArray(R"(一行目\n二行目 #skirmish)") << QString::fromUtf8("一行目\n二行目 #skirmish") << 2;
    QTest::newRow("emoji") << QByteArray("絵文字 😀🎉 #skirmish") << QString::fromUtf8("絵文字 😀🎉 #skirmish") << 1;
    QTest::newRow("escaped emoji") << QByteArray(R"(\ud83d\udc4d good #skirmish)")
                                   << QString::fromUtf8("👍 good #skirmish") << 1;
}

// Every appended item carries the size the list would measure for it, so a
// layout of the list reads it instead of measuring the text again.
void TimelineSlotsTest::streamItemsCarryTheirMeasuredSize()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    QFETCH(int, lines);

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The plain first message serves as the yardstick for the height of a one-line item.
    timeline(window.get(), message("reference #skirmish") + "\r\n" + message(text) + "\r\n");
    QCOMPARE(items(list), (QStringList{"reference #skirmish", shown}));

    for (int row = 0; row < 2; ++row) {
        const QVariant stored = list->item(row)->data(Qt::SizeHintRole);
        // Checked separately, because sizeHint() alone would not tell a missing size from a wrong
        // one.
        QVERIFY(stored.isValid());
        QCOMPARE(stored.toSize(), measuredByTheList(list, list->item(row)));
    }
    const QSize reference = list->item(0)->sizeHint();
    const QSize size = list->item(1)->sizeHint();
    QVERIFY(reference.isValid() && !reference.isEmpty());
    // Each line of the text is in the size, and the width is the widest line's.
    const QFontMetrics metrics(list->font());
    // Three lines must add at least two font heights to the reference. The check has no upper
    // limit, as characters taken from another font, such as emoji, can make a line taller.
    QVERIFY2(size.height() >= reference.height() + (lines - 1) * metrics.height(),
             qPrintable(QStringLiteral("%1 against %2").arg(size.height()).arg(reference.height())));
    // Joining the lines with spaces gives the width the text would have on one line. An item of
    // several lines must be narrower, which fails if line breaks were ignored in the measurement.
    if (lines > 1)
        QVERIFY(size.width() < metrics.horizontalAdvance(QString(shown).replace('\n', ' ')));
}

// The stored sizes change nothing on screen: the list looks the same as when
// it measures every item itself, also for items that came before the window
// was first shown.
void TimelineSlotsTest::streamItemsLookAsMeasuredByTheList()
{
    QByteArray stream;
    // The short, multi-line and very wide texts give rows of different height, and the wide one
    // makes the horizontal range worth comparing too.
    const QByteArrayList texts{"plain",          R"(two\nlines)",
                               "日本語のポスト", R"(三行\nの\nポスト)",
                               "絵文字 😀🎉",      QByteArray("wide ").repeated(40)};
    for (int i = 0; i < 60; ++i)
        stream += message(texts.at(i % texts.size()) + " " + QByteArray::number(i) + " #skirmish") + "\r\n";
    // Half of the bytes arrive before the window is first shown. The cut may fall inside a
    // message, which the second half then completes.
    timeline(window.get(), stream.left(stream.size() / 2));
    window->resize(1000, 800); // room for a screenful of items
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    timeline(window.get(), stream.mid(stream.size() / 2));
    QCOMPARE(list->count(), 60);
    // The picture must be taken after the pending scroll, or the two pictures could show different
    // parts of the list.
    QTRY_VERIFY(!TimelineList::of(list)->scrollPending());
    QVERIFY(list->verticalScrollBar()->maximum() > 0);
    QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    const QImage stored = list->grab().toImage();
    const int range = list->verticalScrollBar()->maximum();
    const int widthRange = list->horizontalScrollBar()->maximum();

    for (int row = 0; row < list->count(); ++row) {
        QVERIFY(list->item(row)->data(Qt::SizeHintRole).isValid());
        list->item(row)->setData(Qt::SizeHintRole, QVariant());
    }
    // Taking the sizes away makes the list measure each item itself during this layout. The ranges
    // and the pixels are then compared with those from the stored sizes.
    list->doItemsLayout();
    list->scrollToBottom();
    QCOMPARE(list->verticalScrollBar()->maximum(), range);
    QCOMPARE(list->horizontalScrollBar()->maximum(), widthRange);
    QVERIFY(list->grab().toImage() == stored);
}

void TimelineSlotsTest::streamSizesFollowFontAndWrap()
{
    timeline(window.get(), message(R"(first\nsecond #skirmish)") + "\r\n" + message("日本語 #skirmish") + "\r\n");
    const QSize before = list->item(0)->sizeHint();

    // A larger font makes every stored size wrong: they are measured again.
    QFont larger = list->font();
    larger.setPointSize(larger.pointSize() * 2);
    list->setFont(larger);
    // Checked directly after setFont(), so the new sizes must be stored by the time that call
    // returns.
    QVERIFY(list->item(0)->sizeHint().height() > before.height());
    for (int row = 0; row < list->count(); ++row)
        QCOMPARE(list->item(row)->sizeHint(), measuredByTheList(list, list->item(row)));

    // With word wrap an item's size depends on the list's width, which only
    // the list knows when it lays its items out.
    list->setWordWrap(true);
    timeline(window.get(), message("wrapped #skirmish") + "\r\n");
    QCOMPARE(list->count(), 3);
    // No size is stored while wrapping is on: one measured now would be wrong at another list
    // width. The list measures the item itself during layout.
    QVERIFY(!list->item(2)->data(Qt::SizeHintRole).isValid());
}

void TimelineSlotsTest::readingNeedsAStoredToken()
{
    DebugCapture debug;
    QVERIFY(QMetaObject::invokeMethod(window.get(), "onReadyRead"));
    // The slot reports the missing token and stops there. The list equality also rules out any
    // further line.
    QCOMPARE(debug.lines(), QStringList{"There are not oauth_token or oauth_token_secret"});
}

void TimelineSlotsTest::readingWithoutAStreamDoesNothing()
{
    // With a stored token the window asks for its own posts at once; keep that
    // request away from the real service.
    window.reset();
    // The override and the token file both have to be in place before makeWindow() below, because
    // the new window starts its request right away.
    ScopedOverride config(serviceConfig());
    config->apiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
    writeAppFile(QStringLiteral("verification.ini"),
                 "[General]\noauth_token=test-token\noauth_token_secret=test-secret\n");
    window = makeWindow();

    DebugCapture debug;
    QVERIFY(QMetaObject::invokeMethod(window.get(), "onReadyRead"));
    // The token is found this time, so the message about it is absent, and without an open stream
    // there is nothing to read or to log.
    QCOMPARE(debug.lines(), QStringList());
    QCOMPARE(list->count(), 0);
}

void TimelineSlotsTest::postedStatusMovesBothTablesUp()
{
    const QDateTime sentAt(QDate(2024, 3, 5), QTime(7, 8, 9));
    // The text table comes first and the time table second. Both have the same type, so the
    // compiler would not notice them swapped.
    recordPostedStatus(texts, times, QStringLiteral("abc #skirmish"), sentAt);

    QCOMPARE(texts->rowCount(), 10);
    QCOMPARE(times->rowCount(), 130);
    QCOMPARE(cell(texts, 9), QStringLiteral("abc #skirmish"));
    // Each row takes over the content of the row below it, and the new post goes into the last
    // row. The tables keep their size, so the top row's old content is lost: row 0 now shows "old
    // text 1".
    QCOMPARE(cell(texts, 8), QStringLiteral("old text 9"));
    QCOMPARE(cell(texts, 0), QStringLiteral("old text 1"));
    QCOMPARE(cell(times, 129), QStringLiteral("05 07:08:09"));
    QCOMPARE(cell(times, 129, 1), QStringLiteral("<none>"));
    QCOMPARE(cell(times, 128), QStringLiteral("old 129"));
    QCOMPARE(cell(times, 0), QStringLiteral("old 1"));

    // A second post moves everything once more; the oldest rows leave the window.
    recordPostedStatus(texts, times, QStringLiteral("second #skirmish"), sentAt.addSecs(3600 * 24 * 10 + 61));
    QCOMPARE(cell(texts, 9), QStringLiteral("second #skirmish"));
    QCOMPARE(cell(texts, 8), QStringLiteral("abc #skirmish"));
    // Two posts have moved the rows up twice, so the marks of rows 0 and 1 are gone and row 0
    // shows the mark that began in row 2.
    QCOMPARE(cell(texts, 0), QStringLiteral("old text 2"));
    QCOMPARE(cell(times, 129), QStringLiteral("15 07:09:10"));
    QCOMPARE(cell(times, 0), QStringLiteral("old 2"));
    QCOMPARE(texts->rowCount(), 10);
    QCOMPARE(times->rowCount(), 130);

    // A later own-posts reply overwrites the rows from the bottom again.
    ownPosts(window.get(), postArray(1, "fresh"));
    // A reply writes in place and does not move rows: "fresh 0" replaces "second #skirmish" in row
    // 9, and row 8 keeps the post recorded before it.
    QCOMPARE(cell(texts, 9), QStringLiteral("fresh 0"));
    QCOMPARE(cell(texts, 8), QStringLiteral("abc #skirmish"));
}

// The macro creates the application object that widgets need before any window is built, then runs
// the tests. The include after it brings in the generated meta-object code, which is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TimelineSlotsTest)
#include "tst_timelineslots.moc"
