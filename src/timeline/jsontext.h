// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <picojson.h>

#include <string>

// The text a JSON value stands for when a post's member is shown: a string's
// characters, "null", "true"/"false", a number as printf "%f", or the words
// "array" and "object".
QString jsonValueText(const picojson::value &value);

// The text of the member `key` of an object; a missing member reads as "null".
QString jsonMemberText(const picojson::object &object, const std::string &key);

// Whether a post's text carries the client's hashtag (case-sensitive).
bool carriesHashtag(const QString &text);

// The parser recurses once per nesting level, so data from the network is
// checked for depth before it is handed over.
constexpr int maxJsonDepth = 64;

// One JSON text parsed without letting anything escape: the parser's own
// complaints, its exceptions and over-deep nesting all end up in `kind`.
struct ParsedJson
{
    enum Kind {
        Object,
        Array,
        OtherValue,       // string, number, true, false or null
        ParseError,       // `error` holds the parser's error text
        TooDeep,          // nested deeper than the bound; not parsed at all
        NumberOutOfRange, // a number beyond what a double holds, such as 1e999
        Failed            // anything else the parser threw
    };

    Kind kind = ParseError;
    picojson::value value;
    std::string error; // the parser's text for ParseError

    // Whether a kind stands for a JSON value (as opposed to a failure).
    static bool isValue(Kind kind) { return kind == Object || kind == Array || kind == OtherValue; }
    bool parsed() const { return isValue(kind); }
    // What went wrong, in words: the parser's text or a short description.
    std::string problem() const;
};

// True when the first JSON value in [begin, end) opens more than maxDepth
// arrays and objects inside each other (brackets inside strings do not count).
bool exceedsJsonDepth(const char *begin, const char *end, int maxDepth = maxJsonDepth);

// Parses the first JSON value in the bytes; whatever follows it is ignored.
ParsedJson parseJson(const QByteArray &bytes, int maxDepth = maxJsonDepth) noexcept;
