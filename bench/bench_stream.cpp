// What the window's stream reader costs over bare JSON parsing: realistic
// stream messages (2-4 KB each, half of them tagged) cut into reads of random
// size go through the real Widget, and the same messages through picojson
// alone. Prints the times and their ratios to the bare parse.
#include "app/widget.h"
#include "net/serviceconfig.h"
#include "timeline/streamframer.h"
#include "timeline/timelinemessages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMetaObject>
#include <QScrollBar>

#include <picojson.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

void discard(QtMsgType, const QMessageLogContext &, const QString &) {}

QByteArray filler(std::mt19937 &random, int length)
{
    static const char words[][12] = {"skirmish", "stream", "battle", "line", "front", "retreat",
                                     "advance", "report", "平和", "戦況", "速報", "hello"};
    QByteArray text;
    while (text.size() < length) {
        text += words[random() % (sizeof words / sizeof words[0])];
        text += ' ';
    }
    return text;
}

// A post as the streaming service sends it: the text plus the user, entities
// and bookkeeping that make up most of its bytes.
QByteArray streamMessage(std::mt19937 &random, int index, bool tagged)
{
    const QByteArray id = QByteArray::number(qint64(240000000000000000LL) + index);
    QByteArray text = filler(random, 60 + int(random() % 70));
    if (tagged)
        text += "#skirmish";
    QByteArray message =
        R"({"created_at":"Wed Aug 27 13:08:45 +0000 2008","id":)" + id + R"(,"id_str":")" + id
        + R"(","text":")" + text
        + R"(","source":"<a href=\"https://example.org/client\" rel=\"nofollow\">client</a>","truncated":false,)"
        + R"("in_reply_to_status_id":null,"in_reply_to_user_id":null,"in_reply_to_screen_name":null,)"
        + R"("user":{"id":)" + QByteArray::number(1000 + index % 97) + R"(,"name":"user )"
        + QByteArray::number(index % 97) + R"(","screen_name":"user_)" + QByteArray::number(index % 97)
        + R"(","location":"Tokyo","description":")" + filler(random, 120 + int(random() % 200))
        + R"(","url":null,"protected":false,"followers_count":)" + QByteArray::number(int(random() % 50000))
        + R"(,"friends_count":)" + QByteArray::number(int(random() % 3000))
        + R"(,"listed_count":12,"created_at":"Mon Jan 05 01:02:03 +0000 2009","favourites_count":34,)"
        + R"("utc_offset":32400,"time_zone":"Tokyo","geo_enabled":false,"verified":false,"statuses_count":5678,)"
        + R"("lang":"ja","profile_background_color":"C0DEED","profile_image_url":"http://example.org/p/)"
        + QByteArray::number(index % 97) + R"(.png","profile_link_color":"0084B4","following":null},)"
        + R"("geo":null,"coordinates":null,"place":null,"contributors":null,"retweet_count":)"
        + QByteArray::number(int(random() % 100)) + R"(,"favorite_count":3,"entities":{"hashtags":[)";
    if (tagged)
        message += R"({"text":"skirmish","indices":[)" + QByteArray::number(text.size() - 9) + ","
                   + QByteArray::number(text.size()) + "]}";
    message += R"(],"urls":[],"user_mentions":[)";
    const int mentions = int(random() % 4);
    for (int m = 0; m < mentions; ++m) {
        if (m)
            message += ',';
        message += R"({"screen_name":"friend_)" + QByteArray::number(m) + R"(","name":"Friend )"
                   + QByteArray::number(m) + R"(","id":)" + QByteArray::number(5000 + m) + R"(,"indices":[0,9]})";
    }
    message += R"(]},"favorited":false,"retweeted":false,"filter_level":"low","lang":"ja","extra":")"
               + filler(random, 800 + int(random() % 1600)) + R"("})";
    return message;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    // No request may reach the real service, should a token be stored beside the benchmark.
    serviceConfig().apiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
    serviceConfig().streamBase = QUrl(QStringLiteral("https://127.0.0.1:9"));

    std::mt19937 random(20240611);
    QList<QByteArray> messages;
    QByteArray stream = R"({"friends":[1,2,3,4,5,6,7,8,9]})" "\r\n";
    for (int i = 0; i < count; ++i) {
        messages.append(streamMessage(random, i, i % 2 == 0));
        stream += messages.last() + "\r\n";
        if (i % 50 == 49)
            stream += "\r\n"; // keep-alive
    }
    QList<QByteArray> reads;
    for (qsizetype pos = 0; pos < stream.size();) {
        const qsizetype length = 256 + qsizetype(random() % 16128);
        reads.append(stream.mid(pos, length));
        pos += length;
    }

    qInstallMessageHandler(discard);

    // The same reads through the shown window, timed up to the moment the list
    // stands scrolled to its bottom. In a burst the reads come back to back and
    // the event loop runs once after them; as the network delivers a stream,
    // the event loop runs after every read (each pass lays the list out,
    // scrolls and paints).
    enum Delivery { Burst, PassPerRead };
    auto runWindow = [&](Delivery delivery, int &listedItems) {
        double best = 1e100;
        for (int round = 0; round < rounds; ++round) {
            Widget window;
            window.show();
            QCoreApplication::processEvents();
            QListWidget *list = window.findChild<QListWidget *>(QStringLiteral("listWidget"));
            QElapsedTimer timer;
            timer.start();
            for (const QByteArray &chunk : reads) {
                QMetaObject::invokeMethod(&window, "onRequestReadyTimeline", Qt::DirectConnection,
                                          Q_ARG(QByteArray, chunk));
                if (delivery == PassPerRead)
                    QCoreApplication::processEvents();
            }
            if (delivery == Burst)
                QCoreApplication::processEvents();
            best = std::min(best, timer.nsecsElapsed() / 1e6);
            listedItems = list->count();
            const QScrollBar *bar = list->verticalScrollBar();
            if (bar->maximum() == 0 || bar->value() != bar->maximum())
                listedItems = -1; // not brought to its bottom
        }
        return best;
    };

    int listedBurst = 0;
    int listedPerRead = 0;
    const double windowBurst = runWindow(Burst, listedBurst);
    const double windowPerRead = runWindow(PassPerRead, listedPerRead);

    // The reader's own work without any widget: framing and the decisions.
    double bestDecisions = 1e100;
    int listedDecisions = 0;
    for (int round = 0; round < rounds; ++round) {
        StreamFramer framer;
        int tagged = 0;
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray &chunk : reads) {
            for (const QByteArray &line : framer.push(chunk).lines)
                tagged += int(decideStreamMessage(line).listed.size());
        }
        bestDecisions = std::min(bestDecisions, timer.nsecsElapsed() / 1e6);
        listedDecisions = tagged;
    }

    double bestParse = 1e100;
    for (int round = 0; round < rounds; ++round) {
        size_t values = 0;
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray &message : messages) {
            picojson::value value;
            std::string error;
            picojson::parse(value, message.constData(), message.constData() + message.size(), &error);
            values += value.is<picojson::object>() ? 1 : 0;
        }
        bestParse = std::min(bestParse, timer.nsecsElapsed() / 1e6);
        if (values != size_t(count))
            std::fprintf(stderr, "picojson parsed %zu of %d messages\n", values, count);
    }
    qInstallMessageHandler(nullptr);

    std::printf("messages: %d (%.1f MB in %lld reads, half tagged), best of %d rounds\n", count,
                stream.size() / 1e6, static_cast<long long>(reads.size()), rounds);
    std::printf("bare picojson parse:                          %9.2f ms\n", bestParse);
    std::printf("window, reads in a burst, one event-loop pass: %9.2f ms  ratio %.2f\n", windowBurst,
                windowBurst / bestParse);
    std::printf("window, one event-loop pass per read:          %9.2f ms  ratio %.2f\n", windowPerRead,
                windowPerRead / bestParse);
    std::printf("framing and decisions, no window:              %9.2f ms  ratio %.2f\n", bestDecisions,
                bestDecisions / bestParse);
    std::printf("ratio: %.2f\n", windowBurst / bestParse);

    const int expected = (count + 1) / 2;
    if (listedBurst != expected || listedPerRead != expected || listedDecisions != expected) {
        std::fprintf(stderr, "listed %d / %d / %d of %d tagged messages (-1: list not at its bottom)\n",
                     listedBurst, listedPerRead, listedDecisions, expected);
        return 1;
    }
    return 0;
}
