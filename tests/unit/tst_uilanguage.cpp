// SPDX-License-Identifier: MIT
// The language the client speaks, from the user's preferred languages.
#include "app/uilanguage.h"

#include <QTranslator>
#include <QtTest>

#include <memory>

// Tests how a list of preferred languages becomes one UiLanguage, and that the translation
// belonging to it delivers its texts. The path goes from chooseUiLanguage through translationFile
// to a loaded QTranslator, and finally through installTranslation to QCoreApplication::translate.
// The declaration lets QVariant carry UiLanguage, which the columns of the test tables and QFETCH
// rely on.
Q_DECLARE_METATYPE(UiLanguage)

class UiLanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void chosenFromPreferredLanguages_data();
    void chosenFromPreferredLanguages();
    void translationsAreEmbedded();
    void countedTextsHaveTheirFormsInEveryLanguage_data();
    void countedTextsHaveTheirFormsInEveryLanguage();
};

void UiLanguageTest::chosenFromPreferredLanguages_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<UiLanguage>("expected");

    // As QLocale::system().uiLanguages() gives them for LANG and LANGUAGE.
    QTest::newRow("C") << QStringList{"C"} << UiLanguage::SourceTexts;
    QTest::newRow("POSIX") << QStringList{"POSIX"} << UiLanguage::SourceTexts;
    // An empty list counts as no choice, just like C, so code that looks at the first entry must
    // cope with there being none.
    QTest::newRow("none") << QStringList{} << UiLanguage::SourceTexts;
    QTest::newRow("ja_JP") << QStringList{"ja-JP", "ja-Jpan-JP", "ja"} << UiLanguage::Japanese;
    QTest::newRow("en_US") << QStringList{"en-US", "en-Latn-US", "en"} << UiLanguage::English;
    // A language was chosen, but it is neither Japanese nor English: the result is English, not
    // the source texts, some of which are Japanese.
    QTest::newRow("de_DE: English") << QStringList{"de-DE", "de-Latn-DE", "de"} << UiLanguage::English;
    // An unsupported first entry does not settle the matter: de and de-Latn-DE are passed over and
    // ja decides. English as a fallback comes only after the whole list was searched.
    QTest::newRow("LANGUAGE=de:ja: Japanese")
        << QStringList{"de", "de-Latn-DE", "ja", "ja-Jpan-JP"} << UiLanguage::Japanese;
    QTest::newRow("LANGUAGE=en:ja: English first") << QStringList{"en", "ja"} << UiLanguage::English;
    QTest::newRow("LANGUAGE=ja with LANG=C") << QStringList{"ja", "ja-Jpan-JP", "ja-JP"} << UiLanguage::Japanese;
    QTest::newRow("underscore form") << QStringList{"ja_JP"} << UiLanguage::Japanese;
    // Only a C or POSIX locale in the first place means no language was chosen.
    QTest::newRow("de, then C: English") << QStringList{"de", "C"} << UiLanguage::English;
    // POSIX behind another language is passed over and does not end the search.
    QTest::newRow("de, then POSIX, then ja: Japanese") << QStringList{"de", "POSIX", "ja"} << UiLanguage::Japanese;
    // "jav" (Javanese) is not Japanese.
    QTest::newRow("jav") << QStringList{"jv", "jav"} << UiLanguage::English;
}

void UiLanguageTest::chosenFromPreferredLanguages()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(UiLanguage, expected);
    QCOMPARE(chooseUiLanguage(uiLanguages), expected);
}

void UiLanguageTest::translationsAreEmbedded()
{
    QVERIFY(translationFile(UiLanguage::SourceTexts).isEmpty());
    QTranslator japanese;
    QVERIFY(japanese.load(translationFile(UiLanguage::Japanese)));
    // Source texts are English in the Notification context and Japanese in Widget, so both
    // translators are asked for a text that differs from its source; an untranslated one could not
    // pass.
    QCOMPARE(japanese.translate("Notification", "Service not reached"), QStringLiteral("サービスに届きません"));
    QTranslator english;
    QVERIFY(english.load(translationFile(UiLanguage::English)));
    QCOMPARE(english.translate("Widget", "この手に限る"), QStringLiteral("Never fails"));
}

void UiLanguageTest::countedTextsHaveTheirFormsInEveryLanguage_data()
{
    QTest::addColumn<UiLanguage>("language");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("counted");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("uncounted");

    // With no language chosen the window keeps its Japanese labels and the
    // notifications their English source texts, but a count still takes the
    // singular or the plural.
    QTest::newRow("source texts, one") << UiLanguage::SourceTexts << 1 << "1 post was not sent."
                                       << "この手に限る"
                                       << "Service not reached";
    QTest::newRow("source texts, two") << UiLanguage::SourceTexts << 2 << "2 posts were not sent."
                                       << "この手に限る"
                                       << "Service not reached";
    QTest::newRow("English, one") << UiLanguage::English << 1 << "1 post was not sent."
                                  << "Never fails"
                                  << "Service not reached";
    QTest::newRow("English, two") << UiLanguage::English << 2 << "2 posts were not sent."
                                  << "Never fails"
                                  << "Service not reached";
    QTest::newRow("Japanese, one") << UiLanguage::Japanese << 1 << QString::fromUtf8("1件のポストが送れませんでした。")
                                   << "この手に限る" << QString::fromUtf8("サービスに届きません");
}

void UiLanguageTest::countedTextsHaveTheirFormsInEveryLanguage()
{
    QFETCH(UiLanguage, language);
    QFETCH(int, count);
    QFETCH(QString, counted);
    QFETCH(QString, label);
    QFETCH(QString, uncounted);

    // The pointer keeps the translator alive for the lookups below. Its destruction at the end of
    // the row also takes it out of the application, even when a comparison fails and returns
    // early, so rows do not influence one another.
    std::unique_ptr<QTranslator> installed(installTranslation(*QCoreApplication::instance(), language));
    // A translator is expected for the source texts too: without one, a count of 1 would give "1
    // posts were not sent."
    QVERIFY(installed);
    // The count both picks the form and replaces %n.
    QCOMPARE(QCoreApplication::translate("Notification", "%n posts were not sent.", nullptr, count), counted);
    QCOMPARE(QCoreApplication::translate("Widget", "この手に限る"), label);
    QCOMPARE(QCoreApplication::translate("Notification", "Service not reached"), uncounted);
}

QTEST_GUILESS_MAIN(UiLanguageTest)
#include "tst_uilanguage.moc"
