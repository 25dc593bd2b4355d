// SPDX-License-Identifier: MIT
#pragma once

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QWidget>

// The window's controls by what they are for. Tests, benchmarks and the
// installed-copy driver reach a control only through these, so the form's
// object names (fixed by the form, not by what the controls do) are written
// here once. The comment gives the label the window shows on or beside the
// control. A window without the control is a broken form: the program stops
// with the name it missed.

namespace windowcontrols {
template <typename T>
T *named(const QWidget &window, const char *objectName)
{
    T *found = window.findChild<T *>(QLatin1String(objectName));
    if (!found)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), objectName);
    return found;
}
} // namespace windowcontrols

// The consumer-pair panel: "コンシューマキー", "コンシューマシークレットキー", "設定してくれ、頼む！"
inline QLineEdit *consumerKeyField(const QWidget &window)
{
    return windowcontrols::named<QLineEdit>(window, "consumerKeyLineEdit");
}
inline QLineEdit *consumerSecretField(const QWidget &window)
{
    return windowcontrols::named<QLineEdit>(window, "consumerSecretKeyLineEdit");
}
inline QPushButton *consumerPairButton(const QWidget &window)
{
    return windowcontrols::named<QPushButton>(window, "pushButton_6");
}

// The authorization panel: "認証しろこのポンコツが！ しろってんだよ！" asks for the
// authorization page; the PIN goes into the field beside "この手に限る", which submits it.
inline QPushButton *authorizeButton(const QWidget &window)
{
    return windowcontrols::named<QPushButton>(window, "pushButton");
}
inline QLineEdit *pinField(const QWidget &window)
{
    return windowcontrols::named<QLineEdit>(window, "lineEdit");
}
inline QPushButton *pinSubmitButton(const QWidget &window)
{
    return windowcontrols::named<QPushButton>(window, "pushButton_3");
}

// The proxy panel: "ホスト", "ポート", "ユーザ", "パスワード", "プロキシ抜きをしろ"
inline QLineEdit *proxyHostField(const QWidget &window)
{
    return windowcontrols::named<QLineEdit>(window, "proxyHostNameLineEdit");
}
inline QLineEdit *proxyPortField(const QWidget &window)
{
    return windowcontrols::named<QLineEdit>(window, "proxyPortLineEdit");
}
inline QLineEdit *proxyUserField(const QWidget &window)
{
    return windowcontrols::named<QLineEdit>(window, "proxyUserLineEdit");
}
inline QLineEdit *proxyPasswordField(const QWidget &window)
{
    return windowcontrols::named<QLineEdit>(window, "proxyPasswordLineEdit");
}
inline QPushButton *proxyButton(const QWidget &window)
{
    return windowcontrols::named<QPushButton>(window, "pushButton_5");
}

// The own posts: the texts under "Latest 10", the times under "Latest 130".
inline QTableWidget *latestTextsTable(const QWidget &window)
{
    return windowcontrols::named<QTableWidget>(window, "tableWidget");
}
inline QTableWidget *latestTimesTable(const QWidget &window)
{
    return windowcontrols::named<QTableWidget>(window, "tableWidget_2");
}

// The stream: "通信隊に連絡して自分とフォロワーの#skirmishを残らず傍受させろ" opens it;
// the list below shows its messages.
inline QPushButton *streamButton(const QWidget &window)
{
    return windowcontrols::named<QPushButton>(window, "pushButton_2");
}
inline QListWidget *timelineList(const QWidget &window)
{
    return windowcontrols::named<QListWidget>(window, "listWidget");
}

// Posting: the composer (no label) and "POST Ctrl+Enter" beside it; the five
// template fields below them fill the placeholders 1 to 5, left to right.
inline QPlainTextEdit *composer(const QWidget &window)
{
    return windowcontrols::named<QPlainTextEdit>(window, "plainTextEdit");
}
inline QPushButton *postButton(const QWidget &window)
{
    return windowcontrols::named<QPushButton>(window, "pushButton_4");
}
inline QLineEdit *templateField(const QWidget &window, int number)
{
    static const char *const names[] = {"lineEdit_2", "lineEdit_3", "lineEdit_4", "lineEdit_5", "lineEdit_6"};
    return number >= 1 && number <= 5 ? windowcontrols::named<QLineEdit>(window, names[number - 1]) : nullptr;
}

// The command buttons from "key.txt": the box "ctrl+", its scroll area, the
// widget the buttons stand on, and their grid.
inline QGroupBox *commandBox(const QWidget &window)
{
    return windowcontrols::named<QGroupBox>(window, "groupBox");
}
inline QScrollArea *commandScrollArea(const QWidget &window)
{
    return windowcontrols::named<QScrollArea>(window, "scrollArea");
}
inline QWidget *commandButtonsHolder(const QWidget &window)
{
    return windowcontrols::named<QWidget>(window, "scrollAreaWidgetContents");
}
inline QGridLayout *commandButtonsGrid(const QWidget &window)
{
    return windowcontrols::named<QGridLayout>(window, "buttonsGridLayout");
}
