// SPDX-License-Identifier: MIT
// OAuth 1.0a signing (RFC 5849): percent-encoding, base string, HMAC-SHA1
// signatures against published vectors and oauthlib, and the Authorization
// header items of KQOAuthRequest.

#include "oauth/kqoauthrequest.h"
#include "oauth/oauth1signing.h"
#include "support/debugcapture.h"
#include "support/oauthheader.h"
#include "support/scopedoverride.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using oauth1::Parameter;
using oauth1::ParameterList;

namespace {

// Finds an item by its decoded name and returns its decoded value: for a token "tmp+Tok/1" this
// gives the plain text, while the raw item holds the percent-encoded form. The first match wins,
// and items that splitHeaderItem rejects are passed over. A missing item gives an empty string,
// just like an item whose value is empty, so a caller that must tell the two apart has to check
// the names as well, as headerItems does.
QString itemValue(const QList<QByteArray> &items, const QString &wanted)
{
    for (const QByteArray &item : items) {
        QString name, value;
        if (splitHeaderItem(item, &name, &value) && name == wanted)
            return value;
    }
    return QString();
}

// The protocol parameters of a header, oauth_signature left out, as signed.
ParameterList signedProtocolParameters(const QList<QByteArray> &items)
{
    // The signature can't be part of its own input, so the tests that sign a header again must
    // drop it first. The pairs keep the order of the header, which doesn't affect the result
    // because the base string is sorted. An item that doesn't split is left out here and then
    // shows up as a signature that differs.
    ParameterList parameters;
    for (const QByteArray &item : items) {
        QString name, value;
        if (splitHeaderItem(item, &name, &value) && name != QLatin1String("oauth_signature"))
            parameters.append(qMakePair(name, value));
    }
    return parameters;
}

// Shared credentials of the tricky-text rows (those of RFC 5849's examples).
const QString ConsumerKey = QStringLiteral("dpf43f3p2l4k3l03");
// The expected signatures in trickyTexts_data were computed from these credentials together with
// the nonce and timestamp below. A change to any of them means computing every signature in that
// table again.
const QString ConsumerSecret = QStringLiteral("kd24iq12o263ja94");
const QString Token = QStringLiteral("nnpp935s01sl7vtp");
const QString TokenSecret = QStringLiteral("pfsferu6ol9j7j98");
// Has 24 letters and digits, so it also fits the 20 to 30 character form that headerItems demands
// of generated nonces.
const QString FixedNonce = QStringLiteral("Nonce1234567890abcdefXYZ");
const QString FixedTimestamp = QStringLiteral("1318622958");

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table for the slot of the same name without that ending,
// which then runs once for each row. The class has no fields, so tests share nothing through it
// and each one that needs a request builds its own.
class TestOAuthSigning : public QObject
{
    Q_OBJECT

private slots:
    void percentEncode_data();
    void percentEncode();
    void percentEncodeIsQtsOnManyTexts();
    void parseFormEncoded_data();
    void parseFormEncoded();
    void baseStringUri_data();
    void baseStringUri();
    void publishedVectors_data();
    void publishedVectors();
    void serviceExampleThroughRequest();
    void trickyTexts_data();
    void trickyTexts();
    void getReplacesEndpointQuery();
    void headerItems_data();
    void headerItems();
    void freshNonceAndTimestamp();
    void initRequestForgetsFixedNonce();
    void authorizationHeaderJoin_data();
    void authorizationHeaderJoin();
    void debugOutputHoldsNoSecret();
    void loggingRulesForTheOAuthCategory_data();
    void loggingRulesForTheOAuthCategory();
};

void TestOAuthSigning::percentEncode_data()
{
    // Column names and types are matched at run time against the QFETCH lines of the test, not by
    // the compiler, so a renamed or retyped column has to be changed in both functions. The same
    // holds for the other tables below.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("unreserved kept") << QStringLiteral("AZaz09~-._") << QByteArray("AZaz09~-._");
    QTest::newRow("plus") << QStringLiteral("+") << QByteArray("%2B");
    QTest::newRow("ampersand and equals") << QStringLiteral("a&b=c") << QByteArray("a%26b%3Dc");
    QTest::newRow("hash") << QStringLiteral("#tag") << QByteArray("%23tag");
    QTest::newRow("percent") << QStringLiteral("100%") << QByteArray("100%25");
    // Form encoding would allow "+" for a space, but OAuth signing requires "%20". The doubled
    // space and the one at the end make sure that nothing is trimmed or collapsed on the way.
    QTest::newRow("spaces never plus") << QStringLiteral("two  spaces ") << QByteArray("two%20%20spaces%20");
    QTest::newRow("reserved") << QStringLiteral("/?:@!$'()*,;[]")
                              << QByteArray("%2F%3F%3A%40%21%24%27%28%29%2A%2C%3B%5B%5D");
    QTest::newRow("line break") << QStringLiteral("a\r\nb") << QByteArray("a%0D%0Ab");
    // U+00E9 is one byte in Latin-1 but two in UTF-8, C3 A9. An encoder working on Latin-1 bytes
    // would give "%E9" and fail here.
    QTest::newRow("latin-1 as UTF-8") << QStringLiteral("\u00e9") << QByteArray("%C3%A9");
    QTest::newRow("japanese") << QStringLiteral("日本語") << QByteArray("%E6%97%A5%E6%9C%AC%E8%AA%9E");
    // U+1F600 is stored as a surrogate pair, yet it has to come out as the four UTF-8 bytes F0 9F
    // 98 80. Encoding each UTF-16 unit by itself would not give these bytes.
    QTest::newRow("emoji, one code point of two UTF-16 units") << QStringLiteral("😀") << QByteArray("%F0%9F%98%80");
}

void TestOAuthSigning::percentEncode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(oauth1::percentEncode(text), encoded);
    // What the service decodes is the text itself.
    QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(encoded)), text);
}

namespace {

// Section 3.6 written out byte by byte, to hold Qt's encoding against.
QByteArray encodedByTheLetter(const QString &text)
{
    // Upper-case digits are required: the encoded text goes into the signed string byte for byte,
    // so "%2b" in place of "%2B" would give another signature.
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    for (const char c : text.toUtf8()) {
        // Plain char may be signed, and then a UTF-8 byte such as 0xE6 is negative. Without the
        // cast the shift below would give a negative index into the digit table.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
            || byte == '.' || byte == '_' || byte == '~') {
            encoded.append(c);
        } else {
            // The high half of the byte comes first: 0xE6 gives hex[14] and hex[6], so "%E6".
            encoded.append('%').append(hex[byte >> 4]).append(hex[byte & 0x0f]);
        }
    }
    return encoded;
}

// Builds a text of 0 to 64 code points, each drawn from one of four ranges picked with equal
// chance. The ranges follow the UTF-8 length of one to four bytes; drawing evenly from all of
// Unicode would almost never give ASCII, where the choice between keeping and escaping a character
// is made.
QString randomText(QRandomGenerator &random)
{
    QString text;
    // The upper bound is exclusive, so 65 allows lengths from 0 to 64 and empty texts turn up too.
    // The bounds of the ranges below work the same way: 0x80 ends at 0x7F and 0x110000 at the last
    // code point, 0x10FFFF.
    const int length = int(random.bounded(65));
    for (int i = 0; i < length; ++i) {
        char32_t codePoint;
        switch (random.bounded(4)) {
        case 0:
            codePoint = random.bounded(0x80);
            break; // ASCII, controls included
        case 1:
            codePoint = random.bounded(0x80, 0x800);
            break; // two UTF-8 bytes
        case 2:
            codePoint = random.bounded(0x800, 0x10000);
            break; // BMP, lone surrogates included
        default:
            codePoint = random.bounded(0x10000, 0x110000);
            break; // beyond the BMP
        }
        // A code point beyond the BMP adds two UTF-16 units and any other adds one, so the text
        // can be up to 128 units long. A high surrogate that happens to be followed by a low one
        // becomes a valid pair.
        text += QString::fromUcs4(&codePoint, 1);
    }
    return text;
}

} // namespace

// Compares three encoders on fixed edge cases and on random texts: the one under test, the loop
// above and Qt's own. Qt's result is the common reference, so if both checks hold for a text, all
// three agree on it.
void TestOAuthSigning::percentEncodeIsQtsOnManyTexts()
{
    QStringList texts;
    // Starts with U+0000, so code that treated the text as a zero-terminated string would stop
    // before the first character.
    QString everyLatin1;
    for (int c = 0; c < 256; ++c)
        everyLatin1 += QChar(c);
    // These nine texts are fixed so that they run every time, whatever the seed. The last one,
    // 100000 characters of three UTF-8 bytes each, grows to 900000 bytes once encoded.
    texts << QString() << everyLatin1 << QStringLiteral("AZaz09-._~") << QString(QChar(0)) << QStringLiteral("%%2B+")
          << QString(QChar(0xd800)) + QStringLiteral("x") + QString(QChar(0xdfff)) // lone surrogates
          << QString(QChar(0xfeff)) + QChar(0xfffd) + QChar(0xffff) << QString::fromUtf8("日本語 #skirmish 😀🇯🇵")
          << QString(100000, QChar(0x3042));
    // The seed is new in every run, so repeated runs cover different texts. It is part of the
    // failure messages below: putting the reported number here in place of the generated one
    // brings the same texts back.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    // The nine fixed texts plus 20000 random ones make 20009. A text added to the fixed list takes
    // the place of a random one unless this number grows with it.
    while (texts.size() < 20009)
        texts << randomText(random);

    for (const QString &text : std::as_const(texts)) {
        // Called without arguments, toPercentEncoding keeps letters, digits and "-._~" and escapes
        // all other bytes, which is the very set that OAuth leaves unescaped. Lone surrogates are
        // replaced by toUtf8 before that, in the same way here and in encodedByTheLetter.
        const QByteArray qts = text.toUtf8().toPercentEncoding();
        QVERIFY2(oauth1::percentEncode(text) == qts, qPrintable(QStringLiteral("seed %1").arg(seed)));
        QVERIFY2(encodedByTheLetter(text) == qts, qPrintable(QStringLiteral("seed %1").arg(seed)));
    }
}

void TestOAuthSigning::parseFormEncoded_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<ParameterList>("parameters");

    QTest::newRow("two pairs") << QByteArray("a=1&b=2") << ParameterList{{"a", "1"}, {"b", "2"}};
    // Fixes the order of the two decoding steps. "c+d%2B" must first become "c d%2B" and then "c
    // d+"; with the escapes decoded first, the real plus would turn into a space as well.
    QTest::newRow("plus is a space, %2B a plus") << QByteArray("a+b=c+d%2B") << ParameterList{{"a b", "c d+"}};
    // A piece without "=" is a name with an empty value and must not be dropped, since it is
    // signed as "c2=". This is also the form body of the RFC 3.4.1 row in publishedVectors_data.
    QTest::newRow("name without value") << QByteArray("c2&a3=2+q") << ParameterList{{"c2", ""}, {"a3", "2 q"}};
    // Only the first "=" separates name and value; later ones belong to the value.
    QTest::newRow("equals inside value") << QByteArray("x=a=b") << ParameterList{{"x", "a=b"}};
    // Splitting at "&" gives four pieces here, "", "", "x=1" and "", and only the third is a
    // parameter. Empty pieces kept as nameless pairs would end up in the signature.
    QTest::newRow("empty pairs skipped") << QByteArray("&&x=1&") << ParameterList{{"x", "1"}};
    QTest::newRow("UTF-8 escapes") << QByteArray("k=%E6%97%A5%F0%9F%98%80")
                                   << ParameterList{{"k", QStringLiteral("日😀")}};
    QTest::newRow("token reply") << QByteArray(
        "oauth_token=hh8y41x9cueuliin&oauth_token_secret=hdro6908p8h5va26&oauth_callback_confirmed=true")
                                 << ParameterList{{"oauth_token", "hh8y41x9cueuliin"},
                                                  {"oauth_token_secret", "hdro6908p8h5va26"},
                                                  {"oauth_callback_confirmed", "true"}};
}

void TestOAuthSigning::parseFormEncoded()
{
    QFETCH(QByteArray, encoded);
    QFETCH(ParameterList, parameters);
    // The lists are compared as ordered lists, so the pairs must come out in the order in which
    // they stand in the input; sorting is left to the base string.
    QCOMPARE(oauth1::parseFormEncoded(encoded), parameters);
    // Encoding the pairs again and decoding gives them back unchanged.
    QCOMPARE(oauth1::parseFormEncoded(oauth1::formEncode(parameters)), parameters);
}

void TestOAuthSigning::baseStringUri_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("baseUri");

    // RFC 5849 section 3.4.1.2's two examples.
    QTest::newRow("rfc default port, case, query")
        << QByteArray("http://EXAMPLE.COM:80/r%20v/X?id=123") << QByteArray("http://example.com/r%20v/X");
    // The port stays because 8080 is not the default of https, while the query goes: its
    // parameters enter the base string with all the others instead.
    QTest::newRow("rfc other port") << QByteArray("https://www.example.net:8080/?q=1")
                                    << QByteArray("https://www.example.net:8080/");
    QTest::newRow("https default port, fragment")
        << QByteArray("https://example.com:443/a#frag") << QByteArray("https://example.com/a");
    // A port may only be dropped if it is the default of the URL's own scheme. 443 is the default
    // of https, not of http, so it has to stay here.
    QTest::newRow("http on 443 keeps port")
        << QByteArray("http://example.com:443/a") << QByteArray("http://example.com:443/a");
    // An empty path is signed as "/", which is what an HTTP request line carries for it.
    QTest::newRow("empty path") << QByteArray("http://example.com") << QByteArray("http://example.com/");
}

void TestOAuthSigning::baseStringUri()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, baseUri);
    // QUrl::fromEncoded takes the bytes as already escaped, so "r%20v" remains one escaped space.
    // The expected value has the host in lower case but leaves the path alone, as the "X" in the
    // first row shows.
    QCOMPARE(oauth1::baseStringUri(QUrl::fromEncoded(url)), baseUri);
}

void TestOAuthSigning::publishedVectors_data()
{
    // The first five columns after this scheme feed the signature: the query in url, formBody and
    // protocol supply the parameters, and the two secrets supply the key. The last two columns are
    // the results. An empty signature makes the test check the base string alone.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("formBody");
    QTest::addColumn<ParameterList>("protocol");
    QTest::addColumn<QString>("consumerSecret");
    QTest::addColumn<QString>("tokenSecret");
    QTest::addColumn<QByteArray>("baseString");
    QTest::addColumn<QByteArray>("signature");

    // Every published value below was also recomputed with oauthlib 3.2.2
    // (oauthlib.oauth1.rfc5849.signature) and agreed; none needed correcting.

    // RFC 5849 section 1.2: temporary credentials over TLS.
    QTest::newRow("rfc 1.2 initiate")
        << QByteArray("POST") << QByteArray("https://photos.example.net/initiate") << QByteArray()
        << ParameterList{{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                         {"oauth_signature_method", "HMAC-SHA1"},
                         {"oauth_timestamp", "137131200"},
                         {"oauth_nonce", "wIjqoS"},
                         {"oauth_callback", "http://printer.example.com/ready"}}
        << QStringLiteral("kd24iq12o263ja94") << QString()
        << QByteArray("POST&https%3A%2F%2Fphotos.example.net%2Finitiate&oauth_callback%3Dhttp%253A%252F%252F"
                      "printer.example.com%252Fready%26oauth_consumer_key%3Ddpf43f3p2l4k3l03%26oauth_nonce%3D"
                      "wIjqoS%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131200")
        << QByteArray("74KNZJeDHnMBp0EMJ9ZHt/XKycU=");

    // RFC 5849 section 1.2: token credentials, signed with the temporary secret.
    QTest::newRow("rfc 1.2 token")
        << QByteArray("POST") << QByteArray("https://photos.example.net/token") << QByteArray()
        << ParameterList{{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                         {"oauth_token", "hh8y41x9cueuliin"},
                         {"oauth_signature_method", "HMAC-SHA1"},
                         {"oauth_timestamp", "137131201"},
                         {"oauth_nonce", "walatlh"},
                         {"oauth_verifier", "hfdp7dh39dks9884"}}
        << QStringLiteral("kd24iq12o263ja94") << QStringLiteral("hdro6908p8h5va26")
        << QByteArray("POST&https%3A%2F%2Fphotos.example.net%2Ftoken&oauth_consumer_key%3Ddpf43f3p2l4k3l03"
                      "%26oauth_nonce%3Dwalatlh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D"
                      "137131201%26oauth_token%3Dhh8y41x9cueuliin%26oauth_verifier%3Dhfdp7dh39dks9884")
        << QByteArray("gKgrFCywp7rO0OXSjdot/IHF7IU=");

    // RFC 5849 section 1.2: the protected resource, query parameters signed.
    QTest::newRow("rfc 1.2 photos")
        << QByteArray("GET") << QByteArray("http://photos.example.net/photos?file=vacation.jpg&size=original")
        << QByteArray()
        << ParameterList{{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                         {"oauth_token", "nnpp935s01sl7vtp"},
                         {"oauth_signature_method", "HMAC-SHA1"},
                         {"oauth_timestamp", "137131202"},
                         {"oauth_nonce", "chapoH"}}
        << QStringLiteral("kd24iq12o263ja94") << QStringLiteral("pfsferu6ol9j7j98")
        << QByteArray("GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key"
                      "%3Ddpf43f3p2l4k3l03%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26"
                      "oauth_timestamp%3D137131202%26oauth_token%3Dnnpp935s01sl7vtp%26size%3Doriginal")
        << QByteArray("MdpQcU8iPSUjWoN/UDMsK2sui9I=");

    // RFC 5849 section 3.4.1: repeated names, a name with "@", an encoded
    // "%", "+" in the body and a valueless pair. The secrets are not
    // published, so only the base string is checked.
    QTest::newRow("rfc 3.4.1 base string")
        << QByteArray("POST") << QByteArray("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b")
        << QByteArray("c2&a3=2+q")
        << ParameterList{{"oauth_consumer_key", "9djdj82h48djs9d2"},
                         {"oauth_token", "kkg2d1bg8f75shh5"},
                         {"oauth_signature_method", "HMAC-SHA1"},
                         {"oauth_timestamp", "137131201"},
                         {"oauth_nonce", "7d8f3e4a"}}
        << QString() << QString()
        << QByteArray("POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D"
                      "%253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce"
                      "%3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26"
                      "oauth_token%3Dkkg2d1bg8f75shh5")
        << QByteArray();

    // The service's "Creating a signature" example (query and form body).
    QTest::newRow("service creating a signature")
        << QByteArray("POST") << QByteArray("https://api.twitter.com/1.1/statuses/update.json?include_entities=true")
        << QByteArray("status=Hello%20Ladies%20%2B%20Gentlemen%2C%20a%20signed%20OAuth%20request%21")
        << ParameterList{{"oauth_consumer_key", "xvz1evFS4wEEPTGEFPHBog"},
                         {"oauth_nonce", "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg"},
                         {"oauth_signature_method", "HMAC-SHA1"},
                         {"oauth_timestamp", "1318622958"},
                         {"oauth_token", "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd"},
                         {"oauth_version", "1.0"}}
        << QStringLiteral("kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc")
        << QStringLiteral("LsukesMgRwP8rfpOu3erTl4C94tRXMEQjU6YOh0gV")
        << QByteArray("POST&https%3A%2F%2Fapi.twitter.com%2F1.1%2Fstatuses%2Fupdate.json&include_entities%3D"
                      "true%26oauth_consumer_key%3Dxvz1evFS4wEEPTGEFPHBog%26oauth_nonce%3DkYjzVBB8Y0ZFabxSWbWov"
                      "Y3uYSQ2pTgmZeNu2VS4cg%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1318622958"
                      "%26oauth_token%3D379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd%26oauth_version%3D1.0"
                      "%26status%3DHello%2520Ladies%2520%252B%2520Gentlemen%252C%2520a%2520signed%2520OAuth%2520"
                      "request%2521")
        << QByteArray("hCtSmYh+iHYCEqBWrE7C7hYmtUk=");

    // Names whose QString order differs from their encoded order, repeated
    // names, an encoded space in the path, a default port, a non-ASCII name
    // and reserved characters in both secrets: expected values computed with
    // oauthlib 3.2.2 (signature_base_string, sign_hmac_sha1).
    QTest::newRow("oauthlib: ordering, repeats, encoded path")
        << QByteArray("GET") << QByteArray("http://Example.COM:80/r%20v/X") << QByteArray()
        << ParameterList{{"a.b", "1"},        {"a/b", "2"}, {"c", "z"},
                         {"c", "a b"},        {"c", "+"},   {"oauth_consumer_key", "k"},
                         {"oauth_nonce", "n"}}
        << QStringLiteral("cs") << QStringLiteral("ts")
        << QByteArray("GET&http%3A%2F%2Fexample.com%2Fr%2520v%2FX&a%252Fb%3D2%26a.b%3D1%26c%3D%252B%26c%3D"
                      "a%2520b%26c%3Dz%26oauth_consumer_key%3Dk%26oauth_nonce%3Dn")
        << QByteArray("24FqMxFAPdSESWeH0cnIHan4/xY=");
    // Repeated names alone, their values given out of order (neither the
    // order of adding nor its reverse is sorted): sorted by name, then by
    // value, never left in the order a map keeps them.
    QTest::newRow("oauthlib: repeated names")
        << QByteArray("GET") << QByteArray("http://example.com/r") << QByteArray()
        << ParameterList{{"b", "2"},          {"a", "x y"}, {"a", "+"}, {"a", "z"}, {"oauth_consumer_key", "k"},
                         {"oauth_nonce", "n"}}
        << QStringLiteral("cs") << QStringLiteral("ts")
        << QByteArray("GET&http%3A%2F%2Fexample.com%2Fr&a%3D%252B%26a%3Dx%2520y%26a%3Dz%26b%3D2%26"
                      "oauth_consumer_key%3Dk%26oauth_nonce%3Dn")
        << QByteArray("f9e9PvsPp+wsvs8AdTDUyGNS2Fw=");
    // The name goes through two encodings: its UTF-8 bytes give "%E5%90%8D", and encoding the
    // joined parameter string again gives "%25E5%2590%258D". It sorts before "oauth_consumer_key"
    // because "%" comes before "o" in ASCII. The secrets are encoded before they are joined with
    // "&", so the HMAC key is "c%20s&t%26s"; left as it is, the "&" in the second secret would
    // look like the separator.
    QTest::newRow("oauthlib: non-ASCII name, port, reserved secrets")
        << QByteArray("POST") << QByteArray("https://example.com:8443/p") << QByteArray()
        << ParameterList{{QStringLiteral("名"), QStringLiteral("値")}, {"z", "1"}, {"oauth_consumer_key", "k"}}
        << QStringLiteral("c s") << QStringLiteral("t&s")
        << QByteArray("POST&https%3A%2F%2Fexample.com%3A8443%2Fp&%25E5%2590%258D%3D%25E5%2580%25A4%26"
                      "oauth_consumer_key%3Dk%26z%3D1")
        << QByteArray("qw1HHz1TcEpqf9E/ofwV9sL6kgo=");
}

// Checks the signing functions directly, without a KQOAuthRequest. A row that fails here points to
// the signing itself, while a failure in the request tests alone points to how the request gathers
// its parameters.
void TestOAuthSigning::publishedVectors()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, formBody);
    QFETCH(ParameterList, protocol);
    QFETCH(QString, consumerSecret);
    QFETCH(QString, tokenSecret);
    QFETCH(QByteArray, baseString);
    QFETCH(QByteArray, signature);

    // Section 3.4.1.3.1: the query, the form body and the protocol parameters.
    const QUrl endpoint = QUrl::fromEncoded(url);
    // The three lists are simply put one after the other; ordering them is the job of the function
    // under test. The RFC 3.4.1 row joins 4 query pairs, 2 body pairs and 5 protocol pairs, and
    // all 11 must appear in its base string.
    const ParameterList parameters = oauth1::queryParameters(endpoint) + oauth1::parseFormEncoded(formBody) + protocol;

    // Sorting has to use the encoded names. In the RFC 3.4.1 row "c@" is encoded as "c%40" and
    // comes before "c2", because "%" sorts before "2"; sorted as plain text the two would change
    // places. For equal names the value decides, so a3 with "2%20q" comes before a3 with "a". This
    // check runs first because a wrong base string makes the signature wrong too, and the base
    // string is far easier to read in a failure message.
    QCOMPARE(oauth1::signatureBaseString(method, endpoint, parameters), baseString);
    if (!signature.isEmpty())
        QCOMPARE(oauth1::hmacSha1Signature(method, endpoint, parameters, consumerSecret, tokenSecret), signature);
}

void TestOAuthSigning::serviceExampleThroughRequest()
{
    // The service's example once more, this time as the client sends it.
    KQOAuthRequest request;
    // initRequest has to come before the setters. It starts the request afresh and clears what was
    // set earlier, such as the consumer key and the additional parameters, as
    // initRequestForgetsFixedNonce checks.
    request.initRequest(KQOAuthRequest::AuthorizedRequest,
                        QUrl(QStringLiteral("https://api.twitter.com/1.1/statuses/update.json?include_entities=true")));
    request.setHttpMethod(KQOAuthRequest::POST);
    request.setConsumerKey(QStringLiteral("xvz1evFS4wEEPTGEFPHBog"));
    request.setConsumerSecretKey(QStringLiteral("kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc"));
    request.setToken(QStringLiteral("379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd"));
    request.setTokenSecret(QStringLiteral("LsukesMgRwP8rfpOu3erTl4C94tRXMEQjU6YOh0gV"));
    QMultiMap<QString, QString> additional;
    // The text is handed over unencoded. Encoding it here already would encode it twice, and the
    // service would then post the escapes as text.
    additional.insert(QStringLiteral("status"), QStringLiteral("Hello Ladies + Gentlemen, a signed OAuth request!"));
    request.setAdditionalParameters(additional);
    // The published signature holds for this nonce and timestamp only, so the generated ones have
    // to be replaced.
    request.setNonceAndTimestamp(QStringLiteral("kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg"),
                                 QStringLiteral("1318622958"));

    // The comparison covers the order of the items too. The signature is Base64, where "+", "/"
    // and "=" can occur, so it is percent-encoded like any other value: "hCtSmYh+...=" becomes
    // "hCtSmYh%2B...%3D". The status parameter is signed but has no item here, because it travels
    // in the body.
    const QList<QByteArray> expected = {
        "oauth_consumer_key=\"xvz1evFS4wEEPTGEFPHBog\"",
        "oauth_token=\"379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd\"",
        "oauth_signature_method=\"HMAC-SHA1\"",
        "oauth_timestamp=\"1318622958\"",
        "oauth_nonce=\"kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg\"",
        "oauth_version=\"1.0\"",
        "oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\"",
    };
    QCOMPARE(request.requestParameters(), expected);
    QCOMPARE(request.requestBody(),
             QByteArray("status=Hello%20Ladies%20%2B%20Gentlemen%2C%20a%20signed%20OAuth%20request%21"));
    // A POST keeps the endpoint's own query, which was signed with it.
    QCOMPARE(request.requestUrl().toEncoded(),
             QByteArray("https://api.twitter.com/1.1/statuses/update.json?include_entities=true"));
}

void TestOAuthSigning::trickyTexts_data()
{
    // In each row "encoded" is the text escaped once, as it travels; the base string holds it
    // escaped twice. The test derives the second form itself.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("signature");

    // Signatures computed once with oauthlib 3.2.2 (sign_hmac_sha1 over
    // signature_base_string) for the credentials, nonce and timestamp above,
    // endpoint https://api.example.com/1/statuses/update.xml (POST) or
    // http://api.example.com/1/statuses/user_timeline.json (GET), parameter
    // "status" = text.
    const int post = KQOAuthRequest::POST;
    // The enum values are carried as plain int, and trickyTexts casts them back for the setter.
    const int get = KQOAuthRequest::GET;
    QTest::newRow("POST plus") << QStringLiteral("+") << post << QByteArray("%2B")
                               << QByteArray("U2CZMNucTcJBs5ZlnkXNx0iYteA=");
    QTest::newRow("POST ampersand equals")
        << QStringLiteral("a&b=c") << post << QByteArray("a%26b%3Dc") << QByteArray("Bsj/0Ueq3fktzlXH0a6TvdW5YH4=");
    QTest::newRow("POST hash") << QStringLiteral("#tag") << post << QByteArray("%23tag")
                               << QByteArray("ZDgf1ueiCwY/GsAbkb0+FlF2Wtw=");
    QTest::newRow("POST percent") << QStringLiteral("100%") << post << QByteArray("100%25")
                                  << QByteArray("YQG1pBkHzeb9b41PzVGuD9rpNyU=");
    QTest::newRow("POST spaces") << QStringLiteral("two  spaces ") << post << QByteArray("two%20%20spaces%20")
                                 << QByteArray("KJ8ZUGl3zteLF3YnHqSrzjLRmFM=");
    QTest::newRow("POST emoji") << QStringLiteral("😀") << post << QByteArray("%F0%9F%98%80")
                                << QByteArray("LRp4Oc0noyR2l8FfqU9YmG8mMH0=");
    QTest::newRow("POST japanese") << QStringLiteral("日本語") << post << QByteArray("%E6%97%A5%E6%9C%AC%E8%AA%9E")
                                   << QByteArray("3mPXCzCtxGUajWVMLdMob4sQjg0=");
    QTest::newRow("POST unreserved") << QStringLiteral("~-._") << post << QByteArray("~-._")
                                     << QByteArray("0Ng9aW9dXT6Qqj1rNiksMAiX77A=");
    QTest::newRow("POST post with hashtag")
        << QStringLiteral("Hello Ladies + Gentlemen, a signed OAuth request! #skirmish") << post
        << QByteArray("Hello%20Ladies%20%2B%20Gentlemen%2C%20a%20signed%20OAuth%20request%21%20%23skirmish")
        << QByteArray("tsqkRATmc3SHqV9UO3GmDcZYEHM=");
    // The GET rows repeat texts of the POST rows but have other signatures, since the HTTP method
    // and the URL are part of the signed string.
    QTest::newRow("GET plus") << QStringLiteral("+") << get << QByteArray("%2B")
                              << QByteArray("3tQqWh9nO0BrNqD5OSqF4BLwbHY=");
    QTest::newRow("GET ampersand equals")
        << QStringLiteral("a&b=c") << get << QByteArray("a%26b%3Dc") << QByteArray("yk0RHlnwbRrxS510ljoRBS2HWlk=");
    QTest::newRow("GET hash") << QStringLiteral("#tag") << get << QByteArray("%23tag")
                              << QByteArray("jFb7giWpAp20RRppYSDA/poN2xM=");
    QTest::newRow("GET percent") << QStringLiteral("100%") << get << QByteArray("100%25")
                                 << QByteArray("5YCL8BHlRBrIPitZUcyXX2tyi/w=");
    QTest::newRow("GET spaces") << QStringLiteral("two  spaces ") << get << QByteArray("two%20%20spaces%20")
                                << QByteArray("v0jKf/xnbSEjzO2I451bAGcMXSg=");
    QTest::newRow("GET emoji") << QStringLiteral("😀") << get << QByteArray("%F0%9F%98%80")
                               << QByteArray("zaZD/FH8870Rq5MNs6XER6HZiRg=");
    QTest::newRow("GET japanese") << QStringLiteral("日本語") << get << QByteArray("%E6%97%A5%E6%9C%AC%E8%AA%9E")
                                  << QByteArray("ZhmXoKxHLbyQ5ZjvVM/7blFiBK4=");
    QTest::newRow("GET unreserved") << QStringLiteral("~-._") << get << QByteArray("~-._")
                                    << QByteArray("oR6gBn5oHoIxFLs4470HGr+e9X4=");
}

void TestOAuthSigning::trickyTexts()
{
    QFETCH(QString, text);
    QFETCH(int, method);
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, signature);

    const bool isPost = method == KQOAuthRequest::POST;
    // Both URLs must stay as they are, including the scheme: https for the POST and http for the
    // GET are part of the signed strings behind the table.
    const QUrl endpoint(isPost ? QStringLiteral("https://api.example.com/1/statuses/update.xml")
                               : QStringLiteral("http://api.example.com/1/statuses/user_timeline.json"));
    KQOAuthRequest request;
    request.initRequest(KQOAuthRequest::AuthorizedRequest, endpoint);
    request.setHttpMethod(static_cast<KQOAuthRequest::RequestHttpMethod>(method));
    request.setConsumerKey(ConsumerKey);
    request.setConsumerSecretKey(ConsumerSecret);
    request.setToken(Token);
    request.setTokenSecret(TokenSecret);
    QMultiMap<QString, QString> additional;
    additional.insert(QStringLiteral("status"), text);
    request.setAdditionalParameters(additional);
    request.setNonceAndTimestamp(FixedNonce, FixedTimestamp);

    const QList<QByteArray> items = request.requestParameters();
    // itemValue has already undone the percent-encoding, so this compares plain Base64. Base64 is
    // pure ASCII, which is why toLatin1 loses nothing.
    QCOMPARE(itemValue(items, QStringLiteral("oauth_signature")).toLatin1(), signature);

    // What travels: the form body of a POST, the query of a GET.
    const QByteArray sent = "status=" + encoded;
    if (isPost) {
        QCOMPARE(request.requestBody(), sent);
        QCOMPARE(request.requestUrl(), endpoint);
    } else {
        // FullyEncoded is needed to see the query as it is sent. In other formats QUrl may show
        // escapes such as "%20" as the characters they stand for, and the comparison would then
        // not be about the bytes.
        QCOMPARE(request.requestUrl().query(QUrl::FullyEncoded).toLatin1(), sent);
        QCOMPARE(request.requestUrl().toEncoded(), endpoint.toEncoded() + '?' + sent);
    }

    // The service decodes what travels back into the very text that was
    // signed, and the base string holds exactly that encoding.
    const ParameterList decoded = oauth1::parseFormEncoded(sent);
    QCOMPARE(decoded, ParameterList({{QStringLiteral("status"), text}}));
    // Signs again as the receiver has to, from the decoded query or body and the items of the
    // header. The result depends only on what is sent, not on what the request object remembers.
    const QByteArray base =
        oauth1::signatureBaseString(isPost ? "POST" : "GET", endpoint, decoded + signedProtocolParameters(items));
    // The status pair stands last because "status" sorts after every name starting with "oauth_",
    // which is why endsWith is enough. The separators "&" and "=" are escaped once, as "%26" and
    // "%3D", and the value twice: "+" travels as "%2B", so the base string ends in
    // "%26status%3D%252B". The base string is also the failure message.
    QVERIFY2(base.endsWith("%26status%3D" + oauth1::percentEncode(QString::fromLatin1(encoded))), base);
    QCOMPARE(oauth1::hmacSha1Signature(isPost ? "POST" : "GET", endpoint, decoded + signedProtocolParameters(items),
                                       ConsumerSecret, TokenSecret),
             signature);
}

void TestOAuthSigning::getReplacesEndpointQuery()
{
    // A GET travels with exactly its additional parameters as the query; an
    // endpoint query is neither sent nor signed.
    KQOAuthRequest request;
    request.initRequest(KQOAuthRequest::AuthorizedRequest,
                        QUrl(QStringLiteral("http://api.example.com/1/statuses/user_timeline.json?stale=1#x")));
    request.setHttpMethod(KQOAuthRequest::GET);
    request.setConsumerKey(ConsumerKey);
    request.setConsumerSecretKey(ConsumerSecret);
    request.setToken(Token);
    request.setTokenSecret(TokenSecret);
    // Before any parameter is set, both "?stale=1" and "#x" must be gone already, not merely
    // replaced later by the new query.
    QCOMPARE(request.requestUrl().toEncoded(), QByteArray("http://api.example.com/1/statuses/user_timeline.json"));

    QMultiMap<QString, QString> additional;
    additional.insert(QStringLiteral("count"), QStringLiteral("131"));
    request.setAdditionalParameters(additional);
    QCOMPARE(request.requestUrl().toEncoded(),
             QByteArray("http://api.example.com/1/statuses/user_timeline.json?count=131"));

    request.setNonceAndTimestamp(FixedNonce, FixedTimestamp);
    const QList<QByteArray> items = request.requestParameters();
    const ParameterList signedParameters = ParameterList{{"count", "131"}} + signedProtocolParameters(items);
    // requestUrl carries "?count=131" here, yet count is not signed twice: the base string takes
    // only scheme, host, port and path from the URL, and the parameters come from the list alone.
    // Had the request signed "stale" as well, the two signatures would differ.
    QCOMPARE(itemValue(items, QStringLiteral("oauth_signature")).toLatin1(),
             oauth1::hmacSha1Signature("GET", request.requestUrl(), signedParameters, ConsumerSecret, TokenSecret));
}

void TestOAuthSigning::headerItems_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("verifier");

    // This is the name of the signature method item, not of the signature itself, which each row
    // spells out at its end.
    const QString sig = QStringLiteral("oauth_signature_method");
    // The names stand in the order in which the header must carry them. There is no token at this
    // stage, so oauth_token must be absent altogether and not present with an empty value.
    QTest::newRow("temporary credentials")
        << int(KQOAuthRequest::TemporaryCredentials) << int(KQOAuthRequest::POST)
        << QStringList{"oauth_consumer_key", "oauth_callback", sig, "oauth_timestamp", "oauth_nonce",
                       "oauth_version",      "oauth_signature"}
        << QString() << QString();
    // Token and verifier contain characters that need escaping. The verifier also begins and ends
    // with a space, so it only comes back unchanged if nothing on the way trims it.
    QTest::newRow("access token") << int(KQOAuthRequest::AccessToken) << int(KQOAuthRequest::POST)
                                  << QStringList{"oauth_consumer_key", "oauth_token",
                                                 "oauth_verifier",     sig,
                                                 "oauth_timestamp",    "oauth_nonce",
                                                 "oauth_version",      "oauth_signature"}
                                  << QStringLiteral("tmp+Tok/1") << QStringLiteral(" 12 34&5 ");
    QTest::newRow("authorized request") << int(KQOAuthRequest::AuthorizedRequest) << int(KQOAuthRequest::GET)
                                        << QStringList{"oauth_consumer_key", "oauth_token", sig,
                                                       "oauth_timestamp",    "oauth_nonce", "oauth_version",
                                                       "oauth_signature"}
                                        << QStringLiteral("370773112-Gm=Hx") << QString();
}

void TestOAuthSigning::headerItems()
{
    QFETCH(int, type);
    QFETCH(int, method);
    QFETCH(QStringList, names);
    QFETCH(QString, token);
    QFETCH(QString, verifier);

    KQOAuthRequest request;
    request.initRequest(static_cast<KQOAuthRequest::RequestType>(type),
                        QUrl(QStringLiteral("https://api.example.com/oauth/endpoint")));
    request.setHttpMethod(static_cast<KQOAuthRequest::RequestHttpMethod>(method));
    request.setConsumerKey(QStringLiteral("consumer key+1"));
    request.setConsumerSecretKey(QStringLiteral("consumer secret"));
    request.setToken(token);
    request.setTokenSecret(QStringLiteral("token secret"));
    request.setVerifier(verifier);

    // The request reads the clock itself, so its timestamp can only be bounded. With a single
    // reading the test would fail whenever a second ended between that reading and the call.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QList<QByteArray> items = request.requestParameters();
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    QStringList itemNames;
    for (const QByteArray &item : items) {
        QString name, value;
        // An item that can't be split ends the test at once and is printed. Past this loop every
        // item is known to be well formed, so the later lookups can't miss one for that reason.
        QVERIFY2(splitHeaderItem(item, &name, &value), item.constData());
        itemNames.append(name);
    }
    QCOMPARE(itemNames, names);
    // Checks the raw bytes, since the decoded value would look the same under another escaping.
    // The space has to be "%20" and the plus "%2B".
    QCOMPARE(items.first(), QByteArray("oauth_consumer_key=\"consumer%20key%2B1\""));
    QCOMPARE(itemValue(items, QStringLiteral("oauth_signature_method")), QStringLiteral("HMAC-SHA1"));
    QCOMPARE(itemValue(items, QStringLiteral("oauth_version")), QStringLiteral("1.0"));
    // No callback is set above, so this is the value the request fills in by itself: "oob" stands
    // for out of band, where the user carries the verifier over by hand.
    if (names.contains(QStringLiteral("oauth_callback")))
        QCOMPARE(itemValue(items, QStringLiteral("oauth_callback")), QStringLiteral("oob"));
    // Checked in both forms: the decoded value must be the token that was set, and the raw item
    // must be escaped exactly as percentEncode does it. "tmp+Tok/1" has to appear as
    // "tmp%2BTok%2F1".
    if (names.contains(QStringLiteral("oauth_token"))) {
        QCOMPARE(itemValue(items, QStringLiteral("oauth_token")), token);
        QVERIFY(items.contains("oauth_token=\"" + oauth1::percentEncode(token) + '"'));
    }
    if (names.contains(QStringLiteral("oauth_verifier")))
        QCOMPARE(itemValue(items, QStringLiteral("oauth_verifier")), verifier);

    // The service's validator takes 20 to 30 letters and digits.
    static const QRegularExpression nonceForm(QStringLiteral("^[A-Za-z0-9]{20,30}$"));
    // A missing nonce gives an empty string, which the pattern rejects, so this also proves that
    // the item is there.
    QVERIFY(nonceForm.match(itemValue(items, QStringLiteral("oauth_nonce"))).hasMatch());
    // toLongLong gives 0 for text that is not a number, and 0 lies before any current time, so a
    // malformed timestamp fails the range check below.
    const qint64 timestamp = itemValue(items, QStringLiteral("oauth_timestamp")).toLongLong();
    QVERIFY(timestamp >= before && timestamp <= after);

    // The signature covers these very items (section 3.4.1.3.1).
    const QString signature = itemValue(items, QStringLiteral("oauth_signature"));
    // An HMAC-SHA1 digest has 20 bytes, which Base64 writes as 28 characters with one "=" at the
    // end. A hexadecimal digest encoded in Base64 would decode to 40 bytes and fail.
    QCOMPARE(QByteArray::fromBase64(signature.toLatin1()).size(), 20);
    QCOMPARE(signature.toLatin1(),
             oauth1::hmacSha1Signature(method == KQOAuthRequest::POST ? "POST" : "GET", request.requestEndpoint(),
                                       signedProtocolParameters(items), QStringLiteral("consumer secret"),
                                       QStringLiteral("token secret")));
}

void TestOAuthSigning::freshNonceAndTimestamp()
{
    KQOAuthRequest request;
    request.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(QStringLiteral("http://api.example.com/r")));
    request.setConsumerKey(ConsumerKey);
    request.setConsumerSecretKey(ConsumerSecret);
    request.setToken(Token);
    request.setTokenSecret(TokenSecret);

    QSet<QString> nonces;
    // Each call to requestParameters has to draw a nonce of its own, even on the same request with
    // nothing changed in between. The set drops repeated values, so 20 entries mean that no two
    // calls shared one.
    for (int i = 0; i < 20; ++i)
        nonces.insert(itemValue(request.requestParameters(), QStringLiteral("oauth_nonce")));
    QCOMPARE(nonces.size(), 20);

    // The timestamp lies in 1974, so no clock reading of today can match it by chance, neither
    // here nor in the check for fresh values further down.
    request.setNonceAndTimestamp(FixedNonce, QStringLiteral("137131200"));
    const QList<QByteArray> fixed = request.requestParameters();
    QCOMPARE(itemValue(fixed, QStringLiteral("oauth_nonce")), FixedNonce);
    QCOMPARE(itemValue(fixed, QStringLiteral("oauth_timestamp")), QStringLiteral("137131200"));
    // The fixed values stay in force for further calls and are not used up by the first. With them
    // in place nothing in the header varies, so all items must be the same, the signature
    // included.
    QCOMPARE(request.requestParameters(), fixed);

    // Empty values bring fresh ones back.
    request.setNonceAndTimestamp(QString(), QString());
    const QList<QByteArray> fresh = request.requestParameters();
    QVERIFY(itemValue(fresh, QStringLiteral("oauth_nonce")) != FixedNonce);
    QVERIFY(itemValue(fresh, QStringLiteral("oauth_timestamp")) != QStringLiteral("137131200"));
}

void TestOAuthSigning::initRequestForgetsFixedNonce()
{
    KQOAuthRequest request;
    request.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(QStringLiteral("http://api.example.com/r")));
    request.setConsumerKey(ConsumerKey);
    request.setToken(Token);
    QMultiMap<QString, QString> additional;
    additional.insert(QStringLiteral("count"), QStringLiteral("131"));
    request.setAdditionalParameters(additional);
    request.setNonceAndTimestamp(FixedNonce, FixedTimestamp);

    // The second call uses another type and URL on the same object. What was set for the first
    // request must not leak into it; above all, a nonce that was used before must not be sent
    // again.
    request.initRequest(KQOAuthRequest::TemporaryCredentials, QUrl(QStringLiteral("https://api.example.com/t")));
    QCOMPARE(request.requestType(), KQOAuthRequest::TemporaryCredentials);
    // GET is the method of a request on which setHttpMethod was not called, so code that wants to
    // send a POST has to say so after initRequest.
    QCOMPARE(request.httpMethod(), KQOAuthRequest::GET);
    QVERIFY(request.consumerKey().isEmpty());
    QVERIFY(request.additionalParameters().isEmpty());
    QVERIFY(itemValue(request.requestParameters(), QStringLiteral("oauth_nonce")) != FixedNonce);
}

void TestOAuthSigning::authorizationHeaderJoin_data()
{
    QTest::addColumn<QList<QByteArray>>("items");
    QTest::addColumn<QByteArray>("header");

    // Without items the whole header is empty; the scheme word "OAuth" must not stand alone.
    QTest::newRow("empty") << QList<QByteArray>() << QByteArray();
    QTest::newRow("one") << QList<QByteArray>{"a=\"1\""} << QByteArray("OAuth a=\"1\"");
    // The items are joined with a comma and a space and are not escaped or quoted again. They must
    // therefore arrive finished, as requestParameters delivers them.
    QTest::newRow("three") << QList<QByteArray>{"x", "y", "z"} << QByteArray("OAuth x, y, z");
}

void TestOAuthSigning::authorizationHeaderJoin()
{
    QFETCH(QList<QByteArray>, items);
    QFETCH(QByteArray, header);
    QCOMPARE(oauth1::authorizationHeader(items), header);
}

void TestOAuthSigning::debugOutputHoldsNoSecret()
{
    // Both secrets are words that occur in no other setting of this test, so finding one in the
    // output can only mean that the secret itself was printed.
    const QString consumerSecret = QStringLiteral("ConsumerSecretValue43");
    const QString tokenSecret = QStringLiteral("TokenSecretValue41");
    // One capture covers both passes of the loop, so the order of the passes matters: with debug
    // output enabled first, its lines would still be there when the disabled pass expects none.
    DebugCapture capture(false);
    for (const bool enabled : {false, true}) {
        KQOAuthRequest request;
        request.setEnableDebugOutput(enabled);
        request.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(QStringLiteral("http://api.example.com/r")));
        request.setConsumerKey(ConsumerKey);
        request.setConsumerSecretKey(consumerSecret);
        request.setToken(Token);
        request.setTokenSecret(tokenSecret);
        // The three calls are made for the debug lines they may write while building header, body
        // and URL; their results are not needed.
        request.requestParameters();
        request.requestBody();
        request.requestUrl();
        if (!enabled)
            QVERIFY(capture.lines().isEmpty());
    }
    // Makes the checks below meaningful: a capture without any lines would hold no secret either.
    // It also shows that enabling debug output before initRequest is enough, since initRequest
    // does not switch it off again.
    QVERIFY(!capture.lines().isEmpty());
    QVERIFY(!capture.containsText(consumerSecret));
    QVERIFY(!capture.containsText(tokenSecret));
    QVERIFY(!capture.containsText(QString::fromLatin1(oauth1::percentEncode(consumerSecret))));
}

void TestOAuthSigning::loggingRulesForTheOAuthCategory_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no rule") << QString() << true;
    // The "*" at the end matches every category whose name begins with "skirmish", so this one
    // rule reaches "skirmish.oauth" too.
    QTest::newRow("the rule that silences the whole client") << QStringLiteral("skirmish*.debug=false") << false;
    QTest::newRow("the library's own category") << QStringLiteral("skirmish.oauth.debug=false") << false;
    // Without a wildcard a rule applies to the category of exactly that name. The dot creates no
    // hierarchy in Qt's logging, so "skirmish.oauth" keeps printing.
    QTest::newRow("the client's category alone") << QStringLiteral("skirmish.debug=false") << true;
}

void TestOAuthSigning::loggingRulesForTheOAuthCategory()
{
    QFETCH(QString, rules);
    QFETCH(bool, shown);
    // Filter rules apply to the whole process. A rule that stayed in force after its row would
    // also decide what later rows and tests print, so it is set through a scoped object and not by
    // a direct call.
    ScopedSetting<QString> logging(QLoggingCategory::setFilterRules, QString());
    logging.set(rules);
    DebugCapture capture(false);
    KQOAuthRequest request;
    // Debug output is switched on in every row, so that the rule alone decides whether the line
    // appears.
    request.setEnableDebugOutput(true);
    request.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(QStringLiteral("http://api.example.com/r")));
    request.setConsumerKey(ConsumerKey);
    request.setToken(Token);
    request.requestParameters();
    // The base string is built during signing, so the call to requestParameters above is what
    // triggers this line. Comparing with "shown" tests both directions: a rule must silence the
    // line where it applies and leave it alone where it doesn't.
    QCOMPARE(capture.containsText(QStringLiteral("Signature base string:")), shown);
}

// Creates a QCoreApplication and no GUI application, so the test also runs on machines without a
// display. The moc file has to be included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestOAuthSigning)
#include "tst_oauthsigning.moc"
