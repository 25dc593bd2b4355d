// SPDX-License-Identifier: MIT
#include "timeline/timelinemessages.h"

namespace {

// Turns message and reply bytes into plain decision structs for the caller to carry out. Both
// deciders call parseJson, copy its kind into the result and branch on it: objects and arrays can
// yield texts, other values yield nothing, and failures fill in the problem. No state is kept
// between calls.
const std::string textKey("text");

bool isFriendsPreamble(const picojson::object &object)
{
    // The size is tested first, since begin() of an empty object must not be dereferenced. A post
    // that has "friends" among other members is not a preamble.
    return object.size() == 1 && object.begin()->first == "friends";
}

} // namespace

StreamMessageDecision decideStreamMessage(const QByteArray &message)
{
    StreamMessageDecision decision;
    const ParsedJson parsed = parseJson(message);
    decision.kind = parsed.kind;
    switch (parsed.kind) {
    case ParsedJson::Object: {
        const picojson::object &object = parsed.value.get<picojson::object>();
        if (isFriendsPreamble(object)) {
            decision.friendsPreamble = true;
            break;
        }
        // A post without this member still counts: its text is then "null" and goes into texts.
        const QString text = jsonMemberText(object, textKey);
        decision.texts.append(text);
        if (carriesHashtag(text))
            decision.listed.append(text);
        break;
    }
    case ParsedJson::Array:
        // An array of posts stands for a fresh timeline: the list starts over
        // with the tagged posts among them.
        decision.clearsList = true;
        // An empty array adds no texts but still clears the list, as the flag is set before the
        // loop.
        for (const picojson::value &element : parsed.value.get<picojson::array>()) {
            if (!element.is<picojson::object>())
                continue;
            const QString text = jsonMemberText(element.get<picojson::object>(), textKey);
            decision.texts.append(text);
            if (carriesHashtag(text))
                decision.listed.append(text);
        }
        break;
    case ParsedJson::OtherValue:
        break;
    default:
        decision.problem = parsed.problem();
        break;
    }
    return decision;
}

QString dayAndTime(const QString &createdAt)
{
    // Skips the eight characters "Wed Aug " and takes the next eleven. Text shorter than that
    // gives an empty string, as does the "null" of a missing member.
    return createdAt.mid(8, 11);
}

OwnPostsDecision decideOwnPosts(const QByteArray &body, int timeRows, int textRows)
{
    OwnPostsDecision decision;
    const ParsedJson parsed = parseJson(body);
    decision.kind = parsed.kind;
    switch (parsed.kind) {
    case ParsedJson::Array: {
        const picojson::array &posts = parsed.value.get<picojson::array>();
        // Elements other than objects hold no post; they still take their row.
        const qsizetype reach = qMin(qsizetype(posts.size()), qsizetype(qMax(timeRows, textRows)));
        for (qsizetype i = 0; i < reach; ++i) {
            if (!posts[size_t(i)].is<picojson::object>())
                continue;
            const picojson::object &post = posts[size_t(i)].get<picojson::object>();
            // With 130 time rows and 10 text rows, element 0 lands in rows 129 and 9, while
            // element 10 gets only a time cell, in row 119.
            if (i < timeRows)
                decision.timeCells.append({int(timeRows - 1 - i), dayAndTime(jsonMemberText(post, "created_at"))});
            if (i < textRows)
                decision.textCells.append({int(textRows - 1 - i), jsonMemberText(post, textKey)});
        }
        break;
    }
    case ParsedJson::Object:
        // A single post fills no table cells; its text and the hashtag flag are the whole result.
        decision.text = jsonMemberText(parsed.value.get<picojson::object>(), textKey);
        decision.listed = carriesHashtag(decision.text);
        break;
    case ParsedJson::OtherValue:
        break;
    default:
        decision.problem = parsed.problem();
        break;
    }
    return decision;
}
