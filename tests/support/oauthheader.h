// SPDX-License-Identifier: MIT
#pragma once

#include "oauth/oauth1signing.h"

#include <QByteArray>
#include <QString>

// A header item name="value" split into its name and decoded value; the value
// must consist of unreserved characters and %XX escapes only (RFC 5849
// section 3.6), so anything else fails the split.
bool splitHeaderItem(const QByteArray &item, QString *name, QString *value);

// The items of an "OAuth ..." Authorization header, decoded; fails on any item
// that is not name="encoded value".
bool parseAuthorizationHeader(const QByteArray &header, oauth1::ParameterList *items);
