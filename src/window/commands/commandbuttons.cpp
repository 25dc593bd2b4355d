// SPDX-License-Identifier: MIT
#include "base/logging.h"
#include "window/widget.h"

#include "commands/commandtext.h"
#include "commands/widgetdomain.h"
#include "window/commands/extrapushbutton.h"
#include "window/notices.h"
#include "window/widgetform.h"

#include <QGridLayout>

#include <QPlainTextEdit>
#include <QSettings>

void Widget::loadCommandButtons()
{
    // Qt 6 reads INI files as UTF-8, so key.txt needs no codec of its own.
    const QList<CommandEntry> entries = readCommandEntries(*keySettings);
    // What the file says otherwise than its author meant is told once, with
    // the line and the fix; a text too long for a button gets none.
    const CommandFileScan scan = scanCommandFile(readCommandFileContent(*keySettings));
    const QList<CommandFileFault> faults = commandFileFaults(scan, entries);
    int column = 0;
    for (const CommandEntry &entry : entries) {
        if (entry.text.size() > maximumCommandTextLength)
            continue;
        domain->shortcutMap()->insert(entry.key, entry.text);

        auto *button = new ExtraPushButton(entry.key, entry.text, this);
        button->setToolTip(commandToolTip(entry.text));
        // All in the first row; the reflow on resize wraps them to the window.
        ui->buttonsGridLayout->addWidget(button, 0, column++);

        // The base clicked() must land on ExtraPushButton::click(), not on
        // QAbstractButton::click(), which would emit clicked() again forever.
        connect(button, &QAbstractButton::clicked, button, &ExtraPushButton::click);
        connect(button, &ExtraPushButton::clicked, this, &Widget::sendTweet);
        connect(button, &ExtraPushButton::showingToolTip, ui->plainTextEdit, &QPlainTextEdit::setPlainText);
        // A click that posts nothing says why.
        if (entry.text.isEmpty()) {
            const DesktopNotification notice = nothingPostedNotice(entry, scan.lineOfKey.value(entry.key));
            connect(button, &ExtraPushButton::clicked, this, [notice] { showNotification(notice); });
        }
    }
    for (const CommandFileFault &fault : faults)
        qCDebug(lcSkirmish).noquote() << fault.describe();
    showNotification(commandFileFaultsNotice(faults));
}

void Widget::setButtonsEnabled(bool enabled)
{
    QGridLayout *grid = ui->buttonsGridLayout;
    for (int i = 0; i < grid->count(); ++i) {
        QWidget *button = grid->itemAt(i)->widget();
        if (button && button->isEnabled() != enabled)
            button->setEnabled(enabled);
    }
}
