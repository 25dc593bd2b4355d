// SPDX-License-Identifier: MIT
#include "net/serviceconfig.h"

#include "deployment.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// Drops one closing slash of the base so that the joint has no double one: "/1/" and "/a.json"
// give "/1/a.json". The path has to bring its own leading slash.
QUrl withPath(QUrl base, const QString &path)
{
    QString joined = base.path();
    if (joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    base.setPath(joined + path);
    return base;
}

} // namespace

ServiceConfig &serviceConfig()
{
    // Built from the deployment's values on the first call and shared from then on. Callers get a
    // reference, so a change shows in the next apiUrl() or streamUrl().
    static ServiceConfig config{QUrl(QStringLiteral(SKIRMISH_API_BASE_URL)),
                                QUrl(QStringLiteral(SKIRMISH_STREAM_BASE_URL)), QStringLiteral(SKIRMISH_CONSUMER_KEY),
                                QStringLiteral(SKIRMISH_CONSUMER_SECRET)};
    return config;
}

QUrl apiUrl(const QString &path)
{
    return withPath(serviceConfig().apiBase, path);
}

QUrl streamUrl(const QString &path)
{
    return withPath(serviceConfig().streamBase, path);
}

QString defaultConsumerKey()
{
    return serviceConfig().consumerKey;
}

QString defaultConsumerSecretKey()
{
    return serviceConfig().consumerSecret;
}

void trustDeploymentAuthorities()
{
    // Reading certificates loads the TLS backend (tens of milliseconds): not
    // when the deployment has no extra authority.
    static const char extraAuthorities[] = SKIRMISH_EXTRA_CA_PEM;
    // An empty literal still holds its terminating zero, hence a size of 1.
    if (sizeof extraAuthorities <= 1)
        return;
    trustAuthorities(QByteArray(extraAuthorities));
}

void trustAuthorities(const QByteArray &pem)
{
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(pem);
    // Text without a readable PEM certificate leaves the defaults untouched.
    if (authorities.isEmpty())
        return;
    QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
    // Adds to the authorities already in the default configuration instead of replacing them;
    // connections set up earlier keep their old list.
    defaults.addCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(defaults);
}
