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

namespace {

// The source texts of the notifications are English, but a source text holds
// one form for every count ("%n posts were not sent."): the English file
// gives their singular and plural, and nothing else, when no language is
// chosen.
class NotificationPluralForms : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        if (n < 0 || qstrcmp(context, "Notification") != 0)
            return QString();
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }
};

} // namespace

QTranslator *installTranslation(QCoreApplication &application, UiLanguage language)
{
    const bool pluralsOnly = language == UiLanguage::SourceTexts;
    const QString file = translationFile(pluralsOnly ? UiLanguage::English : language);
    QTranslator *translator = pluralsOnly ? new NotificationPluralForms(&application) : new QTranslator(&application);
    if (translator->load(file) && QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

UiLanguage installUiLanguage(QCoreApplication &application)
{
    const UiLanguage language = chooseUiLanguage(QLocale::system().uiLanguages());
    installTranslation(application, language);
    return language;
}
