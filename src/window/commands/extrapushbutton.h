// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>
#include <QString>

class QEnterEvent;

// One command of "key.txt" as a button: a click posts its text, the mouse
// entering it shows the text in the composer.
class ExtraPushButton : public QPushButton
{
    Q_OBJECT

public:
    ExtraPushButton(const QString &shortcutKey, const QString &tweet, QWidget *parent = nullptr);

    QString shortcutKey() const;
    QString tweet() const;

signals:
    // Overloads the base class's clicked(); carries the command text.
    void clicked(QString string);
    void showingToolTip(QString toolTipString);

public slots:
    // Hides QAbstractButton::click() in string-based connections: emits
    // clicked(QString) with the command text and nothing else, so the base
    // clicked() can be connected to it without looping.
    void click();

protected:
    void enterEvent(QEnterEvent *event) override;

private:
    QString m_shortcutKey;
    QString m_tweet;
};
