/*
 * Judges a post by its HTTP status and finds the words for a refusal in the body: an XML error
 * element first, then a JSON string member, then the caller's fallback.
 */
#include "net/postoutcome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

bool postAccepted(int httpStatus)
{
    return httpStatus >= 200 && httpStatus < 300;
}

QString serviceErrorMessage(const QByteArray &body, const QString &fallback)
{
    QXmlStreamReader xml(body);
    // A body that is not XML raises a parse error, which also makes atEnd() true and ends the
    // loop.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("error"))
            return xml.readElementText().trimmed();
    }
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (json.isObject()) {
        const QJsonValue error = json.object().value(QLatin1String("error"));
        if (error.isString())
            return error.toString();
    }
    return fallback;
}
