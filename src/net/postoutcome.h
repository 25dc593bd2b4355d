#pragma once

#include <QByteArray>
#include <QString>

// Whether the service took a post: an HTTP status of the 2xx range.
bool postAccepted(int httpStatus);

// The service's own words for a refused request: the <error> element of its XML
// error document, the "error" member of its JSON one, or else the fallback
// (the network layer's description).
QString serviceErrorMessage(const QByteArray &body, const QString &fallback);
