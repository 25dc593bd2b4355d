// SPDX-License-Identifier: MIT
// Linked into a copy of the client's main: points it at a stand-in service
// whose addresses, client identity and certificate authority a test passes in
// the environment, the way the sandbox build of scripts/run is pointed at it.
#include "net/serviceconfig.h"

#include <QCoreApplication>
#include <QSslConfiguration>

static void pointAtTheSandbox()
{
    const QString api = qEnvironmentVariable("SKIRMISH_PROBE_API");
    if (api.isEmpty())
        return;
    ServiceConfig &config = serviceConfig();
    config.apiBase = QUrl(api);
    config.streamBase = QUrl(qEnvironmentVariable("SKIRMISH_PROBE_STREAM"));
    config.consumerKey = qEnvironmentVariable("SKIRMISH_PROBE_KEY");
    config.consumerSecret = qEnvironmentVariable("SKIRMISH_PROBE_SECRET");
    QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
    defaults.addCaCertificates(qEnvironmentVariable("SKIRMISH_PROBE_CA"), QSsl::Pem);
    QSslConfiguration::setDefaultConfiguration(defaults);
}

Q_COREAPP_STARTUP_FUNCTION(pointAtTheSandbox)
