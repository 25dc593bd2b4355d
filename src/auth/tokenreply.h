#pragma once

#include <QByteArray>

// A token reply (application/x-www-form-urlencoded) with the value of every
// oauth_token_secret replaced by "<hidden>", fit for the debug output.
QByteArray withoutTokenSecrets(const QByteArray &reply);
