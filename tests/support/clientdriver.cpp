// SPDX-License-Identifier: MIT
#include "support/clientdriver.h"

#include "support/appfiles.h"
#include "support/sandboxservice.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

// Takes a window through authorization and judges success by what is stored on disk, not by what
// the window displays. The service setup clears old files first, then starts the service and runs
// the PIN flow. That flow ends by polling this check until both halves of the token pair are
// there.
bool storedTokensPresent()
{
    QSettings stored(appFilePath(QStringLiteral("verification.ini")), QSettings::IniFormat);
    return !stored.value(QStringLiteral("oauth_token")).toString().isEmpty()
        && !stored.value(QStringLiteral("oauth_token_secret")).toString().isEmpty();
}

bool authorizeThroughWindow(Widget &window, SandboxBrowser &browser)
{
    // A PIN left from an earlier round would end the wait below at once, before the new one
    // arrived.
    browser.pin.clear();
    authorizeButton(window)->click();
    if (!QTest::qWaitFor([&] { return !browser.pin.isEmpty() || !browser.failure.isEmpty(); }, 20000))
        return false;
    if (browser.pin.isEmpty())
        return false;
    auto *number = pinField(window);
    number->clear();
    QTest::keyClicks(number, browser.pin);
    pinSubmitButton(window)->click();
    return QTest::qWaitFor([] { return storedTokensPresent(); }, 20000);
}

QString cellText(QTableWidget *table, int row, int column)
{
    // A cell that was never given an item yields null, which reads here as empty text.
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

QStringList listTexts(Widget &window)
{
    QStringList texts;
    auto *list = timelineList(window);
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

bool startAuthorizedService(SandboxService &service, QString *failure)
{
    // Stored tokens from an earlier run would make storedTokensPresent() true before this one had
    // authorized anything.
    removeAppFiles();
    if (!service.start()) {
        *failure = QStringLiteral("the sandbox service did not start");
        return false;
    }
    service.pointClientHere();
    service.writeVeriCer();
    SandboxBrowser browser;
    Widget window;
    if (!authorizeThroughWindow(window, browser)) {
        *failure = QStringLiteral("authorization failed: ") + browser.failure;
        return false;
    }
    return true;
}
