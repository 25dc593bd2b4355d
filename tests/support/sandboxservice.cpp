// SPDX-License-Identifier: MIT
#include "support/sandboxservice.h"

#include "net/serviceconfig.h"
#include "oauth/kqoauthmanager.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

// Blocks in a local event loop until the reply finishes or 30 s pass, then returns whatever body
// has arrived, empty when nothing did. SandboxBrowser uses it for its https pages; it sets no
// authorities itself, so the process-wide TLS defaults decide whether the server is accepted.
QByteArray httpExchange(const QByteArray &method, const QUrl &url, const QByteArray &body,
                        const QByteArray &contentType)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A timer that goes with the exchange, not one that lingers for 30 s.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(30000);
    loop.exec();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

// One plain-http exchange with the control port on a socket of its own: no
// network access manager (and no thread of one) per call, so a test can call
// it thousands of times and still measure the client's memory.
QByteArray plainHttpExchange(const QByteArray &method, const QUrl &url, const QByteArray &body,
                             const QByteArray &contentType, const QByteArray &secret)
{
    QTcpSocket socket;
    QByteArray response;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] { response += socket.readAll(); });
    // The request asks for Connection: close, so the server's close marks the end of the response
    // and no length or chunk has to be parsed. An error ends the wait too, with whatever was
    // received.
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    // A timer that goes with the exchange, not one that lingers for 30 s.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(30000);

    // The path and query are sent encoded, as they must be in a request line; the question mark is
    // added only when there is a query.
    QByteArray request = method + ' ' + url.path(QUrl::FullyEncoded).toUtf8();
    if (url.hasQuery())
        request += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    // The length is counted in bytes of the body and is sent for an empty body too, as 0.
    request += " HTTP/1.1\r\nHost: " + url.host().toUtf8() + ':' + QByteArray::number(url.port())
        + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!contentType.isEmpty())
        request += "Content-Type: " + contentType + "\r\n";
    request += "X-Sandbox-Secret: " + secret + "\r\n";
    request += "\r\n" + body;
    socket.connectToHost(url.host(), quint16(url.port()));
    // The socket is not connected yet; Qt buffers the bytes and sends them once the connection
    // stands.
    socket.write(request);
    loop.exec();
    // Takes bytes that were still in the socket when the loop ended.
    response += socket.readAll();
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    // Only the body is returned and the status is not looked at. For "HTTP/1.1 200 OK\r\n\r\n{}"
    // the blank line is found at 15, so the body starts at 19. A response cut off before its
    // headers end counts as empty.
    return headerEnd < 0 ? QByteArray() : response.mid(headerEnd + 4);
}

} // namespace

SandboxService::SandboxService(const QStringList &extraArguments) : arguments(extraArguments) {}

SandboxService::~SandboxService()
{
    // Asks the process to end first and kills it after 5 s. The last wait collects it before the
    // QProcess member is destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }
}

bool SandboxService::start()
{
    // Port 0 lets the system pick free ports, so several services can run side by side. The ports
    // really used come back in the line the process prints when it is ready.
    QStringList all{QStringLiteral("-m"),
                    QStringLiteral("sandbox.service"),
                    QStringLiteral("--state-dir"),
                    stateDirectory.path(),
                    QStringLiteral("--api-port"),
                    QStringLiteral("0"),
                    QStringLiteral("--stream-port"),
                    QStringLiteral("0"),
                    QStringLiteral("--control-port"),
                    QStringLiteral("0")};
    all += arguments;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Python's -m finds the package from the working directory.
    process.setWorkingDirectory(QStringLiteral(SKIRMISH_SOURCE_DIR)); // where the sandbox package lives
    process.start(QStringLiteral("/usr/bin/python3"), all);
    if (!process.waitForStarted(10000))
        return false;

    QElapsedTimer clock;
    clock.start();
    QByteArray line;
    // readLine may return part of a line, so the parts are joined until the newline comes. A
    // process that exits first fails at once; after 60 s the unfinished line goes to the parser,
    // which makes an empty object of it, and the check at the end returns false.
    while (!line.endsWith('\n') && clock.elapsed() < 60000) {
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(500);
        line += process.readLine();
    }
    const QJsonObject ready = QJsonDocument::fromJson(line).object();
    apiPort = ready.value(QLatin1String("api")).toInt();
    streamPort = ready.value(QLatin1String("stream")).toInt();
    controlPort = ready.value(QLatin1String("control")).toInt();
    caPath = ready.value(QLatin1String("ca")).toString();
    unrelatedCaPath = ready.value(QLatin1String("unrelated_ca")).toString();
    consumerKey = ready.value(QLatin1String("consumer_key")).toString();
    consumerSecret = ready.value(QLatin1String("consumer_secret")).toString();
    // The control port admits only callers that can read the state folder.
    QFile secretFile(ready.value(QLatin1String("control_secret_file")).toString());
    // The secret is sent as a header value, where a line end left from the file would break the
    // request.
    if (secretFile.open(QIODevice::ReadOnly))
        controlSecret = secretFile.readAll().trimmed();
    // Missing JSON entries read as 0 or empty, so this one check also covers a line that was not
    // JSON.
    return !controlSecret.isEmpty() && apiPort > 0 && streamPort > 0 && controlPort > 0 && !caPath.isEmpty();
}

// Needs a successful start, which fills in the ports, keys and authority path.
void SandboxService::pointClientHere()
{
    // The override is made on the first call and reused afterwards, so repeated calls, as after a
    // restart on other ports, change the same one.
    if (!clientConfig)
        clientConfig.emplace(serviceConfig());
    ServiceConfig &config = **clientConfig;
    config.apiBase = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(apiPort));
    config.streamBase = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(streamPort));
    config.consumerKey = consumerKey;
    config.consumerSecret = consumerSecret;

    QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
    // Created with the defaults as they were before the sandbox's authority is added below.
    if (!clientAuthorities)
        clientAuthorities.emplace(QSslConfiguration::setDefaultConfiguration, defaults);
    // Adds to the authorities already there instead of replacing them. This is the process-wide
    // default, so it also serves the page fetches of SandboxBrowser.
    defaults.addCaCertificates(caPath, QSsl::Pem);
    clientAuthorities->set(defaults);
}

// Fills in the environment for a separate process, which does not share the settings of
// pointClientHere. With no ca given the process gets the service's own authority; another path
// lets a test hand it a different one.
void SandboxService::pointProbeHere(QProcessEnvironment &environment, const QString &ca) const
{
    environment.insert(QStringLiteral("SKIRMISH_PROBE_API"), QStringLiteral("https://127.0.0.1:%1").arg(apiPort));
    environment.insert(QStringLiteral("SKIRMISH_PROBE_STREAM"), QStringLiteral("https://127.0.0.1:%1").arg(streamPort));
    environment.insert(QStringLiteral("SKIRMISH_PROBE_KEY"), consumerKey);
    environment.insert(QStringLiteral("SKIRMISH_PROBE_SECRET"), consumerSecret);
    environment.insert(QStringLiteral("SKIRMISH_PROBE_CA"), ca.isEmpty() ? caPath : ca);
}

void SandboxService::writeVeriCer(bool rightAuthority) const
{
    // QFile::copy refuses to overwrite, so a file from an earlier call has to go first. A missing
    // file is no problem here.
    QFile::remove(QStringLiteral("veri.cer"));
    QFile::copy(rightAuthority ? caPath : unrelatedCaPath, QStringLiteral("veri.cer"));
}

// The calls below all pass through here. An answer that is neither an array nor an object, such as
// an empty one after a timeout, comes back as an empty object, so the callers' toInt gives 0 and
// their toArray an empty array.
QJsonValue SandboxService::control(const QByteArray &method, const QString &path, const QJsonObject &body) const
{
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(controlPort).arg(path));
    const QByteArray payload = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QJsonDocument answer = QJsonDocument::fromJson(plainHttpExchange(
        method, url, payload, method == "GET" ? QByteArray() : QByteArrayLiteral("application/json"), controlSecret));
    if (answer.isArray())
        return answer.array();
    return answer.object();
}

QJsonArray SandboxService::log() const
{
    return control("GET", QStringLiteral("/log")).toArray();
}

// Fetches the whole log again on each call, so the result is a snapshot. The path must match
// exactly.
QJsonArray SandboxService::requests(const QString &path) const
{
    QJsonArray matching;
    for (const QJsonValue &entry : log()) {
        if (entry.toObject().value(QLatin1String("path")).toString() == path)
            matching.append(entry);
    }
    return matching;
}

QJsonArray SandboxService::acceptedRequests(const QString &path) const
{
    QJsonArray matching;
    for (const QJsonValue &entry : requests(path)) {
        if (entry.toObject().value(QLatin1String("accepted")).toBool())
            matching.append(entry);
    }
    return matching;
}

QJsonArray SandboxService::posts() const
{
    return control("GET", QStringLiteral("/posts")).toArray();
}

// 0 means no open stream or no usable answer; the two look the same to the caller.
int SandboxService::openStreams() const
{
    return control("GET", QStringLiteral("/streams")).toObject().value(QLatin1String("open")).toInt();
}

void SandboxService::seedPost(const QString &text, const QString &createdAt) const
{
    QJsonObject body{{QStringLiteral("text"), text}};
    // Without a time the key is left out altogether, so the service is not sent an empty one.
    if (!createdAt.isEmpty())
        body.insert(QStringLiteral("created_at"), createdAt);
    control("POST", QStringLiteral("/posts"), body);
}

int SandboxService::injectPieces(const QList<QByteArray> &pieces) const
{
    QJsonArray encoded;
    // JSON strings hold text, while a piece may be any bytes, even half a character. Base64
    // carries them unchanged: the two bytes of é, C3 and A9, sent as separate pieces become "ww=="
    // and "qQ==".
    for (const QByteArray &piece : pieces)
        encoded.append(QString::fromLatin1(piece.toBase64()));
    return control("POST", QStringLiteral("/stream/inject"), QJsonObject{{QStringLiteral("pieces_base64"), encoded}})
        .toObject()
        .value(QLatin1String("delivered"))
        .toInt();
}

// Uses the same control path as injectPieces but sends one JSON object under "message", leaving
// its form on the stream to the service. The result is the count the service reports as delivered.
int SandboxService::injectMessage(const QJsonObject &message) const
{
    return control("POST", QStringLiteral("/stream/inject"), QJsonObject{{QStringLiteral("message"), message}})
        .toObject()
        .value(QLatin1String("delivered"))
        .toInt();
}

int SandboxService::dropStreams() const
{
    return control("POST", QStringLiteral("/stream/drop")).toObject().value(QLatin1String("dropped")).toInt();
}

int SandboxService::stallStreams() const
{
    return control("POST", QStringLiteral("/stream/stall")).toObject().value(QLatin1String("stalled")).toInt();
}

// The body travels as JSON text, so it has to be valid UTF-8, unlike the pieces of injectPieces.
// The location is sent only when one is given.
void SandboxService::answerNextStreams(int status, const QByteArray &body, int count, const QString &location) const
{
    QJsonObject answer{{QStringLiteral("status"), status},
                       {QStringLiteral("body"), QString::fromUtf8(body)},
                       {QStringLiteral("count"), count}};
    if (!location.isEmpty())
        answer.insert(QStringLiteral("location"), location);
    control("POST", QStringLiteral("/stream/next"), answer);
}

void SandboxService::flapStreams(const QString &mode, const QString &text) const
{
    // An empty mode is sent as JSON null, which the service can tell from a mode name; an empty
    // text is not sent at all.
    QJsonObject flapping{{QStringLiteral("mode"), mode.isEmpty() ? QJsonValue() : QJsonValue(mode)}};
    if (!text.isEmpty())
        flapping.insert(QStringLiteral("text"), text);
    control("POST", QStringLiteral("/stream/flap"), flapping);
}

void SandboxService::answerNext(const QString &path, QJsonObject answer, int times) const
{
    // The answer was passed by value, so adding the two keys leaves the caller's object alone.
    // Keys of the same names in it are overwritten.
    answer.insert(QStringLiteral("path"), path);
    answer.insert(QStringLiteral("times"), times);
    control("POST", QStringLiteral("/api/answer"), answer);
}

void SandboxService::setClockOffset(int seconds) const
{
    control("POST", QStringLiteral("/clock"), QJsonObject{{QStringLiteral("offset_seconds"), seconds}});
}

void SandboxService::revoke() const
{
    control("POST", QStringLiteral("/revoke"));
}

void SandboxService::setTokenReplySpelling(const QString &spelling) const
{
    control("POST", QStringLiteral("/token_reply"), QJsonObject{{QStringLiteral("spelling"), spelling}});
}

SandboxBrowser::SandboxBrowser(QObject *parent) : QObject(parent)
{
    // The page comes here, not to the desktop's opener program.
    KQOAuthManager::setPageOpener(QStringLiteral(""));
    // Qt keeps one handler per scheme for the whole process and calls it by slot name, so a second
    // browser would take the pages over from the first.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
}

SandboxBrowser::~SandboxBrowser()
{
    // Gives https back to the desktop, so that pages opened later no longer come to this object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    KQOAuthManager::setPageOpener(QString());
}

void SandboxBrowser::openUrl(const QUrl &url)
{
    // The URL is recorded at once, but the page is fetched only when the event loop runs again. A
    // test has to keep the loop running until pin or failure is set.
    openedUrls.append(url);
    // A browser opens the page on its own time, not inside the caller.
    QTimer::singleShot(0, this, [this, url] { fetchAndGrant(url); });
}

// Plays the user granting access: gets the page, takes the token from its form, posts it back and
// reads the PIN from the answer. Both exchanges run event loops of their own, so other events of
// the test are handled meanwhile.
void SandboxBrowser::fetchAndGrant(const QUrl &url)
{
    const QString page = QString::fromUtf8(httpExchange("GET", url, QByteArray(), QByteArray()));
    // First the whole input tag is found, then the value inside it, so the order of the attributes
    // does not matter: <input value="abc" name="oauth_token"> gives abc.
    const QRegularExpressionMatch input =
        QRegularExpression(QStringLiteral("<input[^>]*name=\"oauth_token\"[^>]*>")).match(page);
    const QRegularExpressionMatch token =
        QRegularExpression(QStringLiteral("value=\"([^\"]+)\"")).match(input.captured(0));
    // When no tag was found, captured(0) is empty and the second match fails as well. The start of
    // the page is kept to show what came instead.
    if (!input.hasMatch() || !token.hasMatch()) {
        failure = QStringLiteral("no grant form on the page: ") + page.left(500);
        return;
    }
    QUrl grantUrl = url;
    // The form goes to the page's own address without its query; the token travels in the body
    // instead.
    grantUrl.setQuery(QString());
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("oauth_token"), token.captured(1));
    const QString granted = QString::fromUtf8(httpExchange(
        "POST", grantUrl, form.toString(QUrl::FullyEncoded).toLatin1(), "application/x-www-form-urlencoded"));
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral("<code id=\"pin\">([^<]+)</code>")).match(granted);
    // Sets either pin or failure and leaves the other as it was, so a value from an earlier page
    // stays until it is overwritten.
    if (shown.hasMatch())
        pin = shown.captured(1);
    else
        failure = QStringLiteral("no PIN on the page: ") + granted.left(500);
}
