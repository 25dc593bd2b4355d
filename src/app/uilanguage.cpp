// SPDX-License-Identifier: MIT
#include "app/uilanguage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

UiLanguage chooseUiLanguage(const QStringList &uiLanguages)
{
    for (int i = 0; i < uiLanguages.size(); ++i) {
        const QString &tag = uiLanguages.at(i);
        if (i == 0 && (tag.isEmpty() || tag == QLatin1String("C") || tag == QLatin1String("POSIX")))
            return UiLanguage::SourceTexts;
        // "ja", "ja-JP", "ja_JP.UTF-8": the language is the part before the
        // first separator.
        const QString language = tag.section(QLatin1Char('-'), 0, 0)
                                     .section(QLatin1Char('_'), 0, 0)
                                     .section(QLatin1Char('.'), 0, 0)
                                     .toLower();
        if (language == QLatin1String("ja"))
            return UiLanguage::Japanese;
        if (language == QLatin1String("en"))
            return UiLanguage::English;
    }
    return uiLanguages.isEmpty() ? UiLanguage::SourceTexts : UiLanguage::English;
}

QString translationFile(UiLanguage language)
{
    switch (language) {
    case UiLanguage::SourceTexts:
        break;
    case UiLanguage::Japanese:
        return QStringLiteral(":/i18n/skirmish_ja.qm");
    case UiLanguage::English:
        return QStringLiteral(":/i18n/skirmish_en.qm");
    }
    return QString();
}

UiLanguage installUiLanguage(QCoreApplication &application)
{
    const UiLanguage language = chooseUiLanguage(QLocale::system().uiLanguages());
    const QString file = translationFile(language);
    if (file.isEmpty())
        return language;
    auto *translator = new QTranslator(&application);
    if (translator->load(file))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    return language;
}
