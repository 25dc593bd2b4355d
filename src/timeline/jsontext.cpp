// SPDX-License-Identifier: MIT
#include "timeline/jsontext.h"

#include <cstring>
#include <new>
#include <stdexcept>

// Turns bytes into a picojson value, and values into the text shown for them. parseJson first runs
// exceedsJsonDepth, a scan without recursion, and calls the recursive parser only when the nesting
// is within bounds. Error texts and exceptions both come back as a kind, with the value reset to
// null. Callers then read members through jsonMemberText.
QString jsonValueText(const picojson::value &value)
{
    if (value.is<std::string>()) {
        const std::string &s = value.get<std::string>();
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    if (value.is<picojson::null>())
        return QStringLiteral("null");
    if (value.is<bool>())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Six decimals are written even for whole numbers: 5 reads as "5.000000".
    if (value.is<double>())
        return QString::asprintf("%f", value.get<double>());
    if (value.is<picojson::array>())
        return QStringLiteral("array");
    if (value.is<picojson::object>())
        return QStringLiteral("object");
    return QStringLiteral("null");
}

QString jsonMemberText(const picojson::object &object, const std::string &key)
{
    const auto member = object.find(key);
    if (member == object.end())
        return QStringLiteral("null");
    return jsonValueText(member->second);
}

bool carriesHashtag(const QString &text)
{
    // A plain substring test: "#skirmishes" matches as well, "#Skirmish" does not.
    return text.contains(QLatin1String("#skirmish"), Qt::CaseSensitive);
}

bool exceedsJsonDepth(const char *begin, const char *end, int maxDepth)
{
    const char *p = begin;
    while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    // A scalar first value is parsed without recursion and ends the parse.
    if (p == end || (*p != '[' && *p != '{'))
        return false;

    int depth = 0;
    while (p != end) {
        const char c = *p++;
        switch (c) {
        case '"':
            // Skip the string in one go: brackets inside it do not nest. A
            // quote ends it unless an odd number of backslashes precede it.
            for (;;) {
                const void *quote = std::memchr(p, '"', size_t(end - p));
                // An unterminated string reaches to the end, so no bracket can open after it; the
                // parser is left to report the error.
                if (!quote)
                    return false;
                const char *q = static_cast<const char *>(quote);
                const char *b = q;
                // Counts the backslashes right before the quote, going back no further than p. One
                // backslash escapes the quote and the search goes on; two are an escaped
                // backslash, so the quote ends the string.
                while (b != p && b[-1] == '\\')
                    --b;
                p = q + 1;
                if ((q - b) % 2 == 0)
                    break;
            }
            break;
        case '[':
        case '{':
            // The bound itself is allowed: with maxDepth 2, "[[1]]" passes and the third bracket
            // of "[[[1]]]" returns true.
            if (++depth > maxDepth)
                return true;
            break;
        case ']':
        case '}':
            // The first value is complete; the parser reads no further.
            if (--depth <= 0)
                return false;
            break;
        default:
            break;
        }
    }
    // The text ended with brackets still open but within the bound; the parser finds it
    // incomplete.
    return false;
}

ParsedJson parseJson(const QByteArray &bytes, int maxDepth) noexcept
{
    ParsedJson result;
    try {
        const char *begin = bytes.constData();
        const char *end = begin + bytes.size();
        if (exceedsJsonDepth(begin, end, maxDepth)) {
            result.kind = ParsedJson::TooDeep;
            return result;
        }
        std::string error;
        picojson::parse(result.value, begin, end, &error);
        if (!error.empty()) {
            result.kind = ParsedJson::ParseError;
            result.error = std::move(error);
            // A parse that fails midway can leave a partly built value, which must not pass for a
            // result.
            result.value = picojson::value();
        } else if (result.value.is<picojson::object>()) {
            result.kind = ParsedJson::Object;
        } else if (result.value.is<picojson::array>()) {
            result.kind = ParsedJson::Array;
        } else {
            result.kind = ParsedJson::OtherValue;
        }
    } catch (const std::overflow_error &) {
        // picojson throws this for a number that is not finite, so 1e999 ends here.
        result.kind = ParsedJson::NumberOutOfRange;
        result.value = picojson::value();
    } catch (...) {
        // The function is noexcept: an exception leaving it would end the program, so even a
        // failed allocation becomes a kind.
        result.kind = ParsedJson::Failed;
        result.value = picojson::value();
    }
    return result;
}

std::string ParsedJson::problem() const
{
    switch (kind) {
    case ParseError:
        return error;
    case TooDeep:
        return "nested too deeply";
    case NumberOutOfRange:
        return "number out of range";
    case Failed:
        return "not parsed";
    // The kinds that stand for a value have no problem to tell, so the text is empty.
    default:
        return std::string();
    }
}
