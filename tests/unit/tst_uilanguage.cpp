// SPDX-License-Identifier: MIT
// The language the client speaks, from the user's preferred languages.
#include "app/uilanguage.h"

#include <QTranslator>
#include <QtTest>

Q_DECLARE_METATYPE(UiLanguage)

class UiLanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void chosenFromPreferredLanguages_data();
    void chosenFromPreferredLanguages();
    void translationsAreEmbedded();
};

void UiLanguageTest::chosenFromPreferredLanguages_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<UiLanguage>("expected");

    // As QLocale::system().uiLanguages() gives them for LANG and LANGUAGE.
    QTest::newRow("C") << QStringList{"C"} << UiLanguage::SourceTexts;
    QTest::newRow("POSIX") << QStringList{"POSIX"} << UiLanguage::SourceTexts;
    QTest::newRow("none") << QStringList{} << UiLanguage::SourceTexts;
    QTest::newRow("ja_JP") << QStringList{"ja-JP", "ja-Jpan-JP", "ja"} << UiLanguage::Japanese;
    QTest::newRow("en_US") << QStringList{"en-US", "en-Latn-US", "en"} << UiLanguage::English;
    QTest::newRow("de_DE: English") << QStringList{"de-DE", "de-Latn-DE", "de"} << UiLanguage::English;
    QTest::newRow("LANGUAGE=de:ja: Japanese")
        << QStringList{"de", "de-Latn-DE", "ja", "ja-Jpan-JP"} << UiLanguage::Japanese;
    QTest::newRow("LANGUAGE=en:ja: English first") << QStringList{"en", "ja"} << UiLanguage::English;
    QTest::newRow("LANGUAGE=ja with LANG=C") << QStringList{"ja", "ja-Jpan-JP", "ja-JP"} << UiLanguage::Japanese;
    QTest::newRow("underscore form") << QStringList{"ja_JP"} << UiLanguage::Japanese;
    // Only a C or POSIX locale in the first place means no language was chosen.
    QTest::newRow("de, then C: English") << QStringList{"de", "C"} << UiLanguage::English;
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
    QCOMPARE(japanese.translate("Notification", "Service not reached"), QStringLiteral("サービスに届きません"));
    QTranslator english;
    QVERIFY(english.load(translationFile(UiLanguage::English)));
    QCOMPARE(english.translate("Widget", "この手に限る"), QStringLiteral("Never fails"));
}

QTEST_GUILESS_MAIN(UiLanguageTest)
#include "tst_uilanguage.moc"
