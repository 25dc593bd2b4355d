// SPDX-License-Identifier: MIT
// The window in each language at the first-start size and maximized: a
// translation cuts no text that the source texts leave whole. With
// SKIRMISH_SCREENSHOT_DIR set, the window is also saved there as
// window-<language>-<size>.png, and the README's picture as screenshot.png.
#include "app/uilanguage.h"
#include "support/appfiles.h"
#include "window/commands/extrapushbutton.h"
#include "window/widget.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QTranslator>
#include <QtTest>

// Measures which widget texts are too wide or too high for their place, and fails when a
// translated window has such texts that the untranslated one lacks. Each data row builds the
// window twice through cutTextsIn, first with the source texts as a baseline and then in the row's
// language, and compares the names that cutTexts reports. The two builds share the process's
// application files and its installed translators, so each build has to set these up before its
// window exists and undo them after it is gone. A separate test fills one window with fixed posts
// and commands and can save its picture.
Q_DECLARE_METATYPE(UiLanguage)

namespace {

// Texts that do not fit their widget, by object name.
QStringList cutTexts(const Widget &window)
{
    QStringList cut;
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        // The size hint is the room the button asks for with its current text and font; the layout
        // may have given it less in either direction.
        const QSize needed = button->sizeHint();
        if (button->isVisible() && (needed.width() > button->width() || needed.height() > button->height()))
            cut << button->objectName();
    }
    // Only the width counts here. A label without word wrap needs its whole text as minimum width,
    // while a wrapped one asks for less and may run on to more lines.
    for (const QLabel *label : window.findChildren<QLabel *>())
        if (label->isVisible() && label->minimumSizeHint().width() > label->width())
            cut << label->objectName();
    // Header texts are measured per column, since a section can be narrower than its title while
    // the table itself fits. Every column needs a header item: horizontalHeaderItem returns null
    // for a column without one, and the text is read straight from it.
    for (const QTableWidget *table : window.findChildren<QTableWidget *>()) {
        const QHeaderView *header = table->horizontalHeader();
        for (int column = 0; column < table->columnCount(); ++column)
            if (header->fontMetrics().horizontalAdvance(table->horizontalHeaderItem(column)->text())
                > header->sectionSize(column))
                cut << QStringLiteral("%1 column %2").arg(table->objectName()).arg(column);
    }
    for (const QGroupBox *box : window.findChildren<QGroupBox *>())
        if (box->fontMetrics().horizontalAdvance(box->title()) > box->width())
            cut << box->objectName();
    cut.sort();
    return cut;
}

enum class WindowSize { FirstStart, Maximized };

QStringList cutTextsIn(UiLanguage language, WindowSize size, const QString &screenshotName)
{
    // Leftovers of a run that returned early are cleared here, as the early returns below skip the
    // removal at the end.
    removeAppFiles();
    writeAppFile(QStringLiteral("key.txt"), "gm=Good morning\nlunch=\"Lunch at (1:the usual place)\"\nn=Busy now\n");
    // The translator is installed before the window is built, so that texts translated during
    // construction already find it.
    QTranslator translator;
    if (language != UiLanguage::SourceTexts) {
        // The returned text stands in for a widget name. The baseline never loads a translation
        // and so never holds it, which makes a failed load show up as a newly cut text.
        if (!translator.load(translationFile(language)))
            return {QStringLiteral("no translation")};
        QCoreApplication::installTranslator(&translator);
    }
    QStringList cut;
    {
        // The inner scope destroys the window before the translator and the files are removed, so
        // it never sees a language change or missing files.
        Widget window;
        if (size == WindowSize::Maximized)
            window.showMaximized();
        else
            window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {QStringLiteral("window not shown")};
        // Lets pending layout and paint events run, so that the sizes measured next are the
        // settled ones.
        QTest::qWait(50);
        cut = cutTexts(window);
        const QString folder = qEnvironmentVariable("SKIRMISH_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            window.grab().save(folder + QLatin1Char('/') + screenshotName);
    }
    // For the source texts nothing was installed, and removing the translator then does nothing.
    QCoreApplication::removeTranslator(&translator);
    removeAppFiles();
    return cut;
}

} // namespace

class TranslatedLabelsTest : public QObject
{
    Q_OBJECT

private slots:
    void translationCutsNothingNew_data();
    void translationCutsNothingNew();
    void readmeScreenshot();
};

void TranslatedLabelsTest::translationCutsNothingNew_data()
{
    QTest::addColumn<UiLanguage>("language");
    // The size travels as int, so only UiLanguage needs a metatype declaration; the test casts it
    // back.
    QTest::addColumn<int>("size");
    QTest::newRow("English, first start") << UiLanguage::English << int(WindowSize::FirstStart);
    QTest::newRow("English, maximized") << UiLanguage::English << int(WindowSize::Maximized);
    QTest::newRow("Japanese, first start") << UiLanguage::Japanese << int(WindowSize::FirstStart);
    QTest::newRow("Japanese, maximized") << UiLanguage::Japanese << int(WindowSize::Maximized);
}

void TranslatedLabelsTest::translationCutsNothingNew()
{
    QFETCH(UiLanguage, language);
    QFETCH(int, size);
    const auto windowSize = WindowSize(size);
    const QString sizeName =
        windowSize == WindowSize::Maximized ? QStringLiteral("maximized") : QStringLiteral("first-start");
    // Whatever is not English is named "ja", which holds for the two languages in the rows; a
    // third needs its own name, or its pictures overwrite the Japanese ones.
    const QString languageName = language == UiLanguage::English ? QStringLiteral("en") : QStringLiteral("ja");

    const QStringList cutBefore =
        cutTextsIn(UiLanguage::SourceTexts, windowSize, QStringLiteral("window-source-%1.png").arg(sizeName));
    const QStringList cutNow =
        cutTextsIn(language, windowSize, QStringLiteral("window-%1-%2.png").arg(languageName, sizeName));
    qInfo() << "cut with the source texts:" << cutBefore << "with the translation:" << cutNow;
    // Only the difference counts: with "a" cut before and "a", "b" cut now, just "b" fails the
    // row.
    QStringList newlyCut;
    for (const QString &name : cutNow)
        if (!cutBefore.contains(name))
            newlyCut << name;
    QVERIFY2(newlyCut.isEmpty(),
             qPrintable(QStringLiteral("cut only in the translation: ") + newlyCut.join(QLatin1String(", "))));
}

// The README's picture: the window as a user sees it, with the example
// commands of the documentation and a few more, posts in the timeline and in
// both tables, emoji among them.
void TranslatedLabelsTest::readmeScreenshot()
{
    removeAppFiles();
    QFile example(qEnvironmentVariable("SKIRMISH_SOURCE_DIR") + QStringLiteral("/docs/key.txt.example"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    // The example has to end with a line break, or the first added command would join its last
    // line. Five commands are added, so the button count of 9 below depends on four from the
    // example.
    const QByteArray commands = example.readAll()
        + "tea=\"Tea break \xe2\x98\x95 back in ten\"\nrain=Raining again \xf0\x9f\x8c\xa7\xef\xb8\x8f\n"
          "ok=Sounds good \xf0\x9f\x91\x8d\nlate=\"Running late, sorry\"\nbye=Good night \xf0\x9f\x8c\x99\n";
    writeAppFile(QStringLiteral("key.txt"), commands);
    const QStringList posts{
        QString::fromUtf8("\xe6\xa1\x9c\xe3\x81\x8c\xe3\x82\x82\xe3\x81\x86\xe3\x81\x99\xe3\x81\x90\xe5\x92\xb2\xe3\x81"
                          "\x8d\xe3\x81\x9d\xe3\x81\x86 \xf0\x9f\x8c\xb8 #skirmish"),
        QStringLiteral("The train is late again, 15 minutes and counting #skirmish"),
        QString::fromUtf8("Tea break \xe2\x98\x95 back in ten #skirmish"),
        QStringLiteral("Weekend plans: nothing at all, and it will be great #skirmish"),
    };
    // The stream data is one compact JSON object per line, each ended by "\r\n"; the own posts go
    // into a single JSON array instead.
    QByteArray stream;
    QJsonArray ownPosts;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString &post : posts)
        stream += QJsonDocument(QJsonObject{{QStringLiteral("text"), post}}).toJson(QJsonDocument::Compact) + "\r\n";
    // More own posts than "Latest 10" has rows, newest first.
    for (int i = 0; i < 12; ++i) {
        // The four posts repeat with a number before the hashtag to tell them apart: i = 0 gives
        // "(12)" and i = 11 gives "(1)".
        QString text = posts.at(i % posts.size());
        text.insert(text.lastIndexOf(QLatin1Char(' ')), QStringLiteral(" (%1)").arg(12 - i));
        // The times run from 10 minutes ago for i = 0 to two hours ago for i = 11. The C locale
        // keeps day and month names English on any machine, and the fixed "+0000" is right because
        // the time is UTC.
        const QString createdAt =
            QLocale::c().toString(now.addSecs(-600 * (i + 1)), QStringLiteral("ddd MMM dd HH:mm:ss +0000 yyyy"));
        ownPosts.append(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("created_at"), createdAt}});
    }
    {
        Widget window;
        window.resize(1060, 780);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The slots are called by name, so a renamed slot or changed parameter compiles but makes
        // invokeMethod return false, which fails here.
        QVERIFY(QMetaObject::invokeMethod(&window, "onRequestReadyOwnPosts",
                                          Q_ARG(QByteArray, QJsonDocument(ownPosts).toJson())));
        QVERIFY(QMetaObject::invokeMethod(&window, "onRequestReadyTimeline", Q_ARG(QByteArray, stream)));
        // Every command of the file has its button, and the posts are listed.
        QCOMPARE(window.findChildren<ExtraPushButton *>().size(), 9);
        // Polls for the count, so the list may also fill after the slot has returned.
        QTRY_COMPARE(window.findChild<QListWidget *>(QStringLiteral("listWidget"))->count(), posts.size());
        const QString folder = qEnvironmentVariable("SKIRMISH_SCREENSHOT_DIR");
        // The font is required only when a picture is saved; other runs pass without it.
        if (!folder.isEmpty()) {
            // Without a colour emoji font the picture would show empty boxes.
            const QStringList families = QFontDatabase::families();
            QVERIFY2(std::any_of(families.cbegin(), families.cend(),
                                 [](const QString &family) { return family.contains(QLatin1String("Emoji")); }),
                     "no emoji font: install fonts-noto-color-emoji");
            QTest::qWait(50);
            QVERIFY(window.grab().save(folder + QStringLiteral("/screenshot.png")));
        }
    }
    removeAppFiles();
}

QTEST_MAIN(TranslatedLabelsTest)
#include "tst_translatedlabels.moc"
