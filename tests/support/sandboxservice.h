// SPDX-License-Identifier: MIT
#pragma once

#include "net/serviceconfig.h"
#include "support/scopedoverride.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

// Our stand-in of the service (the sandbox.service module) on loopback, started for one
// test: a real OAuth 1.0a provider over TLS, plus a control port for the test.
class SandboxService
{
public:
    explicit SandboxService(const QStringList &extraArguments = {});
    ~SandboxService();

    bool start();

    // Points the client's requests at this service: the run-time service
    // configuration, and the service's CA among the authorities that the API
    // requests trust (the stream trusts "veri.cer" alone). Both are put back
    // as they were when this service object ends.
    void pointClientHere();
    // Points a copy of the program with the sandbox hook (skirmish_sandbox_probe)
    // at this service through its environment; caPath is where that copy reads
    // the service's CA (the service's own file when empty).
    void pointProbeHere(QProcessEnvironment &environment, const QString &caPath = QString()) const;
    // Puts the service's CA (or the unrelated one) into "veri.cer" in the working directory.
    void writeVeriCer(bool rightAuthority = true) const;

    QJsonValue control(const QByteArray &method, const QString &path, const QJsonObject &body = QJsonObject()) const;
    QJsonArray log() const;
    // The logged requests for one path: all of them, or those it accepted.
    QJsonArray requests(const QString &path) const;
    QJsonArray acceptedRequests(const QString &path) const;
    QJsonArray posts() const;
    int openStreams() const;
    void seedPost(const QString &text, const QString &createdAt = QString()) const;
    int injectPieces(const QList<QByteArray> &pieces) const;
    int injectMessage(const QJsonObject &message) const;
    // Cut every open stream's connection mid-body; make every open stream fall
    // silent while it stays open. Each returns the number of streams it reached.
    int dropStreams() const;
    int stallStreams() const;
    // The next count stream requests get this status and body (and a Location
    // header, when given) instead of a stream.
    void answerNextStreams(int status, const QByteArray &body, int count = 1,
                           const QString &location = QString()) const;
    // From now on every stream request is answered and ended at once, as mode
    // says: "byte", "keepalive", "post" (one post with text) or "alternate"
    // (200 and 503 by turns). An empty mode: streams hold again.
    void flapStreams(const QString &mode, const QString &text = QString()) const;
    void revoke() const;
    // The next request(s) to the API path get this answer in place of the real
    // one: {"status", "location", "body", "repeat", "content_type"}, or
    // {"silent": true} to take the request and never answer.
    void answerNext(const QString &path, QJsonObject answer, int times = 1) const;
    // Moves the service's clock (its Date header and the time stamps it takes).
    void setClockOffset(int seconds) const;
    // How the request-token reply spells its parameter names from now on:
    // "plain", "percent-encoded" or "repeated-mixed-case".
    void setTokenReplySpelling(const QString &spelling) const;

    QString caPath;
    QString unrelatedCaPath;
    QString consumerKey;
    QString consumerSecret;
    int apiPort = 0;
    int streamPort = 0;
    int controlPort = 0;

private:
    std::optional<ScopedOverride<ServiceConfig>> clientConfig;
    std::optional<ScopedSetting<QSslConfiguration>> clientAuthorities;
    QByteArray controlSecret; // from the state folder; every control request carries it
    QStringList arguments;
    QTemporaryDir stateDirectory;
    QProcess process;
};

// Plays the user's web browser for the authorization page: fetches the page
// that the client opens, presses its grant button, and reads the PIN shown.
class SandboxBrowser : public QObject
{
    Q_OBJECT

public:
    explicit SandboxBrowser(QObject *parent = nullptr);
    ~SandboxBrowser() override;

    QList<QUrl> openedUrls;
    QString pin;
    QString failure;

public slots:
    void openUrl(const QUrl &url);

private:
    void fetchAndGrant(const QUrl &url);
};
