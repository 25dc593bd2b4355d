// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// A token reply (application/x-www-form-urlencoded) with the value of every
// secret replaced by "<hidden>", fit for the debug output. A parameter counts
// as secret when its name, however it is spelled (percent-encoded, even more
// than once, "+" for a blank, any case, surrounding blanks), mentions
// "secret": the reply may repeat it, and the OAuth manager decodes names
// before it takes oauth_token_secret from them.
QByteArray withoutTokenSecrets(const QByteArray &reply);
