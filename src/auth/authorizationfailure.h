// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"
#include "net/requestoutcome.h"

#include <optional>

// A step of the token dance: asking for the request token, or trading the
// PIN for the access token.
enum class TokenStep { RequestToken, AccessToken };

// What the user is told when a step fails. A refusal (a wrong or expired PIN,
// a refused client) and a service that could not be reached (network error,
// timeout, a redirect elsewhere) call for different actions, so they are
// different notifications, each naming the button that starts again by
// authorizeLabel, the label the window shows. Nothing when the step did not
// fail.
// What the user is told of a PIN submitted while no authorization is under
// way: which button starts one, by its label.
DesktopNotification pinWithoutAuthorizationNotice(const QString &authorizeLabel);

// What the user is told when no browser took the authorization page: its
// full address, to open by hand.
DesktopNotification openPageByHandNotice(const QUrl &page);

std::optional<DesktopNotification> authorizationFailureNotice(TokenStep step, const RequestOutcome &outcome,
                                                              const QString &authorizeLabel);
