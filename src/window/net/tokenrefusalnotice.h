// SPDX-License-Identifier: MIT
#pragma once

#include "net/tokenrefusal.h"

#include <QString>

class KQOAuthManager;
class WidgetForm;

// The service refused the stored pair on `request` ("own posts", "stream"):
// told once per refusal, whichever request meets it (StoredTokenRefusal), with
// the window's buttons named as it shows them and the steps to authorize again.
void tellStoredTokenRefused(KQOAuthManager *manager, const WidgetForm *ui, const QString &request,
                            const QString &serviceMessage, const RefusedTime &time);
