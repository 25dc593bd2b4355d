// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;

// The languages the window and the notifications speak. The source texts are
// what a client with no language chosen shows: Japanese window texts and
// English notifications.
enum class UiLanguage { SourceTexts, Japanese, English };

// The language for a user whose preferred languages are uiLanguages (as
// QLocale::system().uiLanguages() gives them, most preferred first): the first
// of Japanese and English in that list; English when neither is in it; the
// source texts when the C or POSIX locale comes first (no language chosen).
UiLanguage chooseUiLanguage(const QStringList &uiLanguages);

// The embedded translation file of a language; empty for the source texts.
QString translationFile(UiLanguage language);

// Installs the translation of a language on the application and returns it
// (owned by the application; null when none could be loaded). With the source
// texts it holds only the English singular and plural of the notifications'
// counted texts ("1 post was not sent.").
QTranslator *installTranslation(QCoreApplication &application, UiLanguage language);

// Installs the translation of the system locale's language. Returns the
// language in use.
UiLanguage installUiLanguage(QCoreApplication &application);
