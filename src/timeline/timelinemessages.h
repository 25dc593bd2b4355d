// SPDX-License-Identifier: MIT
#pragma once

#include "timeline/jsontext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the timeline does with one message of the stream (one line, without its
// line end). The window carries the decision out; nothing here touches a widget.
struct StreamMessageDecision
{
    ParsedJson::Kind kind = ParsedJson::ParseError;
    bool friendsPreamble = false; // the stream's first message, a list of ids: nothing to show
    bool clearsList = false;      // an array of posts replaces the list
    QStringList texts;            // the "text" of every post in the message, in order
    QStringList listed;           // those of them that carry the hashtag, to append
    std::string problem;          // why the message was not parsed

    bool parsed() const { return ParsedJson::isValue(kind); }
};

StreamMessageDecision decideStreamMessage(const QByteArray &message);

// One cell of an own-posts table, column 0.
struct TableCell
{
    int row;
    QString text;
};

// What the own-posts tables (and, for a single post, the timeline list) get
// from one reply body.
struct OwnPostsDecision
{
    ParsedJson::Kind kind = ParsedJson::ParseError;
    QList<TableCell> timeCells; // day and time of each post, newest in the last row
    QList<TableCell> textCells; // text of each of the latest posts, newest in the last row
    QString text;               // a single post object: its text
    bool listed = false;        // ... and whether it joins the timeline list
    std::string problem;        // why the body was not parsed

    bool parsed() const { return ParsedJson::isValue(kind); }
};

// Rows are filled from the bottom of each table: element i of the array lands in
// row (rows - 1 - i) as long as that row exists.
OwnPostsDecision decideOwnPosts(const QByteArray &body, int timeRows = 130, int textRows = 10);

// The day of the month and time of day out of the service's timestamp
// ("Wed Aug 27 13:08:45 +0000 2008" gives "27 13:08:45").
QString dayAndTime(const QString &createdAt);
