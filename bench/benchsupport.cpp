// SPDX-License-Identifier: MIT
#include "benchsupport.h"

#include "net/serviceconfig.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

// Appends whole words until the text has at least length bytes, so it can run up to 8 bytes over
// and ends in a space. Length counts UTF-8 bytes: each Japanese word takes 6. No word carries a
// '#', so filler alone never makes a message pass the hashtag test.
QByteArray filler(std::mt19937 &random, int length)
{
    static const char words[][12] = {"skirmish", "stream", "battle", "line", "front", "retreat",
                                     "advance",  "report", "平和",   "戦況", "速報",  "hello"};
    QByteArray text;
    while (text.size() < length) {
        text += words[random() % (sizeof words / sizeof words[0])];
        text += ' ';
    }
    return text;
}

// Finds a line such as "VmRSS:    2048 kB", takes the first number after the colon and turns kB
// into bytes: 2048 gives 2097152. An unreadable file or a missing field gives -1, which callers
// pass on unchecked.
qint64 statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // With the colon, a name that is only the beginning of a longer field name does not match.
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

} // namespace

QString besideProgram(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// Makes one JSON object without its line end; callers append "\r\n". The tag takes no random
// draws, so tagging a message does not shift the numbers the later ones get.
QByteArray streamMessage(std::mt19937 &random, int index, bool tagged)
{
    // Consecutive 18-digit ids lie beyond what a double holds exactly (neighbouring doubles are 32
    // apart here), so only the digits in id_str survive a parser that reads numbers as doubles.
    const QByteArray id = QByteArray::number(qint64(240000000000000000LL) + index);
    QByteArray text = filler(random, 60 + int(random() % 70));
    if (tagged)
        text += "#skirmish";
    QByteArray message = R"({"created_at":"Wed Aug 27 13:08:45 +0000 2008","id":)" + id + R"(,"id_str":")" + id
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
    // "#skirmish" is 9 bytes and ends the text, so a text of 80 bytes gets the indices [71,80].
    if (tagged)
        message += R"({"text":"skirmish","indices":[)" + QByteArray::number(text.size() - 9) + ","
            + QByteArray::number(text.size()) + "]}";
    message += R"(],"urls":[],"user_mentions":[)";
    const int mentions = int(random() % 4);
    for (int m = 0; m < mentions; ++m) {
        if (m)
            message += ',';
        message += R"({"screen_name":"friend_)" + QByteArray::number(m) + R"(","name":"Friend )" + QByteArray::number(m)
            + R"(","id":)" + QByteArray::number(5000 + m) + R"(,"indices":[0,9]})";
    }
    // This padding of 800 to 2399 bytes or slightly more makes up most of the message's size.
    message += R"(]},"favorited":false,"retweeted":false,"filter_level":"low","lang":"ja","extra":")"
        + filler(random, 800 + int(random() % 1600)) + R"("})";
    return message;
}

qint64 residentBytes()
{
    return statusField("VmRSS");
}

qint64 peakResidentBytes()
{
    return statusField("VmHWM");
}

// Writing 5 sets the kernel's peak (VmHWM) back to the present resident set. Without it the peak
// covers the whole life of the process, so on false bench_backlog falls back to its own samples.
bool restartPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Counts allocated blocks only, so freed memory drops out here though it may stay in the resident
// set. Blocks that malloc maps separately are not included.
qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
}

// Sorts its own copy, so the caller's rounds keep their order. {4, 1, 3, 2} gives 2.5, and an
// empty list gives 0.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Redirects the descriptor itself, so output from Qt and other libraries is caught too. The file
// is emptied on each opening, so runs that reuse a path are counted separately.
StandardErrorToFile::StandardErrorToFile(const QString &path) : path(path)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0)
        return;
    // Text still buffered belongs to the old target and must leave before the descriptor changes.
    fflush(stderr);
    saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
}

StandardErrorToFile::~StandardErrorToFile()
{
    if (saved < 0)
        return;
    // Flushed while the descriptor still points at the file; later, the remainder would land on
    // the restored stderr.
    fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
}

qint64 StandardErrorToFile::bytesWritten() const
{
    // The size is read from the file system, which does not see bytes still in the stdio buffer.
    fflush(stderr);
    return QFile(path).size();
}

void pointWindowAtNothing()
{
    // Port 9 (discard) refuses at once on loopback.
    serviceConfig().apiBase = QUrl(QStringLiteral("https://127.0.0.1:9"));
    serviceConfig().streamBase = QUrl(QStringLiteral("https://127.0.0.1:9"));
    giveWindowAConsumerPair();
}

// Separate from pointWindowAtNothing() because bench_backlog needs the pair with addresses of its
// own.
void giveWindowAConsumerPair()
{
    serviceConfig().consumerKey = QStringLiteral("benchConsumerKey00001");
    serviceConfig().consumerSecret = QStringLiteral("benchConsumerSecret0000000001");
}

// Overwrites any pair already stored there, so runs end with removeClientFilesBesideProgram().
void storeTokensBesideProgram()
{
    QFile file(besideProgram("verification.ini"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("[General]\nnumber=1234567\noauth_token=bench-token\noauth_token_secret=bench-secret\n");
}

// A file that does not exist is passed over, so this can run before a bench as well as after it.
// The key.txt of bench_grid is not covered.
void removeClientFilesBesideProgram()
{
    for (const char *name : {"verification.ini", "size.ini"})
        QFile::remove(besideProgram(name));
}
