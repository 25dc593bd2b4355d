// SPDX-License-Identifier: MIT
#include "window/commands/extrapushbutton.h"
#include "base/logging.h"

#include "commands/commandtext.h"

#include <QDebug>
#include <QEnterEvent>

ExtraPushButton::ExtraPushButton(const QString &shortcutKey, const QString &tweet, QWidget *parent)
    : QPushButton(commandButtonLabel(shortcutKey, tweet), parent),
      m_shortcutKey(shortcutKey),
      m_tweet(tweet)
{
    setMinimumSize(130, 23);
    setMaximumSize(130, 23);
    // The label cuts the text off; a screen reader gets the key name a chord
    // spells and the whole text the button posts.
    setAccessibleName(shortcutKey);
    setAccessibleDescription(tweet);
}

QString ExtraPushButton::shortcutKey() const
{
    return m_shortcutKey;
}

QString ExtraPushButton::tweet() const
{
    return m_tweet;
}

void ExtraPushButton::click()
{
    emit clicked(m_tweet);
}

void ExtraPushButton::enterEvent(QEnterEvent *event)
{
    if (event->type() != QEvent::Enter)
        return;
    if (toolTip().isEmpty()) {
        qCDebug(lcSkirmish) << "Tool Tip of Button Error";
        return;
    }
    // A chord that filled the composer disables the buttons, so passing over
    // them then must not overwrite what the user is filling in. The composer
    // gets the whole text; the tool tip of a long one is cut.
    if (isEnabled())
        emit showingToolTip(m_tweet);
}
