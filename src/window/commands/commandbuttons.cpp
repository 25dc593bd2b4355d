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
#include <algorithm>

void Widget::loadCommandButtons()
{
    // Qt 6 reads INI files as UTF-8, so key.txt needs no codec of its own.
    const QList<CommandEntry> entries = readCommandEntries(*keySettings);
    for (const CommandEntry &entry : entries) {
        if (entry.isList)
            qCDebug(lcSkirmish) << "key.txt entry" << entry.key
                                << "is a list (an unquoted comma), so its button posts nothing:"
                                   " put the text in double quotes.";
    }
    // What the file says otherwise than its author meant is told once, with
    // the line and the fix; a text too long for a button gets none.
    const CommandFileScan scan = scanCommandFile(readCommandFileContent(*keySettings));
    QList<CommandFileFault> faults = scan.faults;
    int column = 0;
    for (const CommandEntry &entry : entries) {
        if (entry.text.size() > maximumCommandTextLength) {
            faults.append({CommandFileFault::TooLong, scan.lineOfKey.value(entry.key), entry.key});
            continue;
        }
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
    }
    std::stable_sort(faults.begin(), faults.end(),
                     [](const CommandFileFault &a, const CommandFileFault &b) { return a.line < b.line; });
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
