// SPDX-License-Identifier: MIT
#pragma once

#include <QLatin1String>

// The names the client's settings files use. Files written by any version of
// the client must keep reading the same: these texts never change.
namespace SettingsKey {

// The two files in the settings folder.
constexpr QLatin1String verificationFile("verification.ini");
constexpr QLatin1String sizeFile("size.ini");

// "verification.ini": the access token pair and the PIN typed last, at the top level.
constexpr QLatin1String oauthToken("oauth_token");
constexpr QLatin1String oauthTokenSecret("oauth_token_secret");
constexpr QLatin1String pinNumber("number");

// "size.ini": the window's size, in its group.
constexpr QLatin1String sizeGroup("size");
constexpr QLatin1String width("width");
constexpr QLatin1String height("height");

// "size.ini": the proxy panel, in its group.
constexpr QLatin1String proxyGroup("proxy");
constexpr QLatin1String proxyHostName("hostName");
constexpr QLatin1String proxyPort("port");
constexpr QLatin1String proxyUser("user");
constexpr QLatin1String proxyPassword("password");

// "size.ini": the consumer-key panel, in a group of the same name as its first key.
constexpr QLatin1String consumerKeyGroup("consumerKey");
constexpr QLatin1String consumerKey("consumerKey");
constexpr QLatin1String consumerSecretKey("consumerSecretKey");

} // namespace SettingsKey
