// SPDX-License-Identifier: MIT
#include "net/requestoutcome.h"

#include "base/logging.h"
#include "net/tokenreply.h"
#include "oauth/kqoauthmanager.h"
#include "oauth/oauth1signing.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QXmlStreamReader>

namespace {

// Longer plain bodies are pages, not messages.
constexpr int maximumPlainMessage = 200;
// The service takes time stamps this close to its own clock.
constexpr qint64 allowedClockSkewSeconds = 300;

// The last reading serviceErrorMessage() tries. An empty result means "no message here", so the
// caller goes on to its fallback.
QString plainMessage(const QByteArray &body)
{
    const QByteArray trimmed = body.trimmed();
    // Markup and JSON without a message are no plain words either.
    if (trimmed.isEmpty() || trimmed.size() > maximumPlainMessage || trimmed.startsWith('<') || trimmed.startsWith('{')
        || trimmed.startsWith('['))
        return QString();
    // Any control character, a line break inside the text included, disqualifies the body. The
    // cast keeps UTF-8 bytes from 0x80 up from counting as negative where char is signed.
    for (const char c : trimmed)
        if (static_cast<unsigned char>(c) < 0x20)
            return QString();
    const QString text = QString::fromUtf8(withoutTokenSecrets(trimmed));
    // Bytes that are not valid UTF-8 decode to the replacement character, so binary data or
    // another encoding yields no message.
    return text.contains(QChar::ReplacementCharacter) ? QString() : text;
}

QString jsonMessage(const QByteArray &body)
{
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (!json.isObject())
        return QString();
    const QJsonObject object = json.object();
    if (object.value(QLatin1String("error")).isString())
        return object.value(QLatin1String("error")).toString();
    // first() of an empty or absent array is an undefined value, and the conversions after it turn
    // that into an empty string instead of failing.
    const QJsonValue firstError = object.value(QLatin1String("errors")).toArray().first();
    return firstError.toObject().value(QLatin1String("message")).toString();
}

// Reads a form body such as "error=denied&error_description=Not+allowed". The description wins
// wherever it stands; "error" is only kept until the whole body has been searched.
QString formMessage(const QByteArray &body)
{
    // Markup and JSON may contain "=" as well, so they are kept away from the form parser.
    if (!body.contains('=') || body.contains('<') || body.contains('{'))
        return QString();
    QString error;
    for (const oauth1::Parameter &parameter : oauth1::parseFormEncoded(body.trimmed())) {
        if (parameter.first == QLatin1String("error_description"))
            return parameter.second;
        if (parameter.first == QLatin1String("error"))
            error = parameter.second;
    }
    return error;
}

} // namespace

bool serviceAccepted(int httpStatus)
{
    return httpStatus >= 200 && httpStatus < 300;
}

bool refusesStoredToken(int httpStatus)
{
    return httpStatus == 401;
}

QString serviceErrorMessage(const QByteArray &body, const QString &fallback)
{
    // The reader stops with an error at the first thing that is not XML, so JSON, form and plain
    // bodies fall through to the readings below.
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("error"))
            return xml.readElementText().trimmed();
    }
    // The order is the priority: the structured readings come before the plain one, which would
    // otherwise return a form body such as "error=denied" whole.
    for (const QString &message : {jsonMessage(body), formMessage(body), plainMessage(body)})
        if (!message.isEmpty())
            return message;
    return fallback;
}

QString RequestOutcome::describe() const
{
    switch (kind) {
    case Accepted:
        return QString::number(httpStatus);
    case Refused:
        // The message goes in last, so a "%1" inside the service's words is not taken for a place
        // marker. Status 401 with "Bad token" gives "401 Bad token".
        return QStringLiteral("%1 %2").arg(httpStatus).arg(message);
    case Redirected:
        return QCoreApplication::translate("Notification", "%1 redirect to %2").arg(httpStatus).arg(redirectHost);
    case TimedOut:
    case TooLarge:
        return shownMessage.isEmpty() ? message : shownMessage;
    case NetworkError:
        return QCoreApplication::translate("Notification", "network error %1").arg(message);
    }
    return QString();
}

bool refusedAsDuplicate(const RequestOutcome &outcome)
{
    // The whole sentence must match, case included, because a 403 with other words is a real
    // refusal. The trim is needed as a message taken from JSON keeps its outer white space.
    return outcome.kind == RequestOutcome::Refused && outcome.httpStatus == 403
        && outcome.message.trimmed() == QLatin1String("Status is a duplicate.");
}

DesktopNotification postNotSentNotice(const RequestOutcome &outcome)
{
    // A refusal shows the service's words without the status number; the other kinds have their
    // details put together by describe().
    return DesktopNotification{
        NotificationKind::PostNotSent, notificationSummary(NotificationKind::PostNotSent),
        outcome.kind == RequestOutcome::Refused
            ? QCoreApplication::translate("Notification", "The service refused the post: %1").arg(outcome.message)
            : QCoreApplication::translate("Notification", "The post did not reach the service: %1")
                  .arg(outcome.describe()),
        0};
}

QDebug operator<<(QDebug debug, const RequestOutcome &outcome)
{
    switch (outcome.kind) {
    case RequestOutcome::Accepted:
        return debug << outcome.httpStatus;
    case RequestOutcome::Refused:
        return debug << outcome.httpStatus << LoggedText{outcome.message};
    case RequestOutcome::Redirected:
        return debug << outcome.httpStatus << "redirect to" << outcome.redirectHost;
    case RequestOutcome::TimedOut:
    case RequestOutcome::TooLarge:
        // Takes message, not shownMessage, so the log does not change with the user's language.
        // Passing a C string spares the quotes QDebug puts around a QString.
        return debug << qUtf8Printable(outcome.message);
    case RequestOutcome::NetworkError:
        return debug << "network error" << LoggedText{outcome.message};
    }
    return debug;
}

// The order of the tests decides, since several facts can hold at once: a cut body or a timeout
// outranks whatever status had arrived. The status is kept for every kind, and facts that match no
// branch leave the default, Accepted.
RequestOutcome requestOutcome(const ReplyFacts &facts)
{
    RequestOutcome outcome;
    outcome.httpStatus = facts.httpStatus;
    // Tested first, so a status 200 whose body was cut off counts as a failure and its incomplete
    // body is not used.
    if (facts.cutBodyBytes > 0) {
        outcome.kind = RequestOutcome::TooLarge;
        outcome.message = QStringLiteral("reply of %1%2 bytes too large, read no further")
                              .arg(facts.cutBodyAnnounced ? QString() : QStringLiteral("more than "))
                              .arg(facts.cutBodyBytes);
        outcome.shownMessage =
            (facts.cutBodyAnnounced
                 ? QCoreApplication::translate("Notification", "reply of %1 bytes too large, read no further")
                 : QCoreApplication::translate("Notification",
                                               "reply of more than %1 bytes too large, read no further"))
                .arg(facts.cutBodyBytes);
    } else if (facts.timedOut) {
        outcome.kind = RequestOutcome::TimedOut;
        // Dividing by 1000.0 keeps fractions: 30000 ms reads "30 s" and 1500 ms reads "1.5 s".
        outcome.message = QStringLiteral("timed out after %1 s").arg(facts.timeoutMs / 1000.0);
        outcome.shownMessage =
            QCoreApplication::translate("Notification", "timed out after %1 s").arg(facts.timeoutMs / 1000.0);
    } else if (facts.httpStatus >= 300 && facts.httpStatus < 400 && !facts.redirectTarget.host().isEmpty()) {
        outcome.kind = RequestOutcome::Redirected;
        outcome.redirectHost = facts.redirectTarget.host();
    } else if (facts.httpStatus != 0 && !serviceAccepted(facts.httpStatus)) {
        // Status 0 is left to the next branch, as without an HTTP answer there is no service
        // message to look for.
        outcome.kind = RequestOutcome::Refused;
        outcome.message = serviceErrorMessage(facts.body, facts.errorString);
    } else if (facts.httpStatus == 0 || facts.error != QNetworkReply::NoError) {
        // Also reached with a 2xx status when the transfer itself failed, for example a connection
        // lost in the middle of the body.
        outcome.kind = RequestOutcome::NetworkError;
        outcome.message = facts.errorString;
    }
    return outcome;
}

ReplyFacts replyFacts(QNetworkReply *reply, const QByteArray &body)
{
    ReplyFacts facts;
    // Without an HTTP answer the attribute is an invalid QVariant, which toInt() turns into 0.
    facts.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    facts.error = reply->error();
    facts.errorString = reply->errorString();
    facts.timedOut = KQOAuthManager::timedOut(reply);
    facts.timeoutMs = KQOAuthManager::transferTimeoutOf(reply);
    const KQOAuthManager::BodyCut cut = KQOAuthManager::bodyCutOf(reply);
    facts.cutBodyBytes = cut.bytes;
    facts.cutBodyAnnounced = cut.announced;
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // A redirect target may be relative. Resolving "/login" against the request's URL supplies the
    // host that requestOutcome() reports.
    facts.redirectTarget = reply->url().resolved(target);
    facts.body = body;
    return facts;
}

bool clockSkewRefusal(const QString &serviceMessage, const QDateTime &serviceTime, const QDateTime &now)
{
    // The service's own words settle it, even when its Date header is absent or shows no
    // difference.
    if (serviceMessage.contains(QLatin1String("timestamp"), Qt::CaseInsensitive))
        return true;
    // The difference counts in both directions, and the limit itself still passes: 300 s is no
    // refusal, 301 s is one. An invalid service time proves nothing.
    return serviceTime.isValid() && qAbs(serviceTime.secsTo(now)) > allowedClockSkewSeconds;
}

QDateTime httpDate(const QByteArray &value)
{
    // HTTP writes the zone as "GMT", which Qt's RFC 2822 reading does not take.
    QString text = QString::fromLatin1(value).trimmed();
    // Only the three letters are cut and the space stays: "08:49:37 GMT" becomes "08:49:37 +0000".
    if (text.endsWith(QLatin1String(" GMT")))
        text = text.chopped(3) + QLatin1String("+0000");
    return QDateTime::fromString(text, Qt::RFC2822Date);
}

QDateTime serviceTimeOf(QNetworkReply *reply)
{
    // A missing header reads as empty bytes, which give an invalid time; clockSkewRefusal() then
    // goes by the message alone.
    return httpDate(reply->rawHeader("Date"));
}
