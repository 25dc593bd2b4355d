// SPDX-License-Identifier: MIT
// The window's form: widget tree, texts, initial states, layout positions and tab order.
#include "support/appfiles.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QtTest>

// Builds a real Widget for each check and reads its state through Qt's own accessors, without
// showing it or sending it input. Widgets are reached either by object name with findChild, which
// ties the form's object names to these tests, or through the helpers of windowcontrols.h. The
// _data methods fill tables whose rows each run the method of the same name once, with a new
// window every time. Application files are removed around every run, so that one window can't pass
// state to the next.
class FormTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test method and again before each data row, so each Widget
    // is constructed after the removal.
    void init() { removeAppFiles(); }
    // Runs after a failed check too, since a failing macro only returns from the test method.
    void cleanup() { removeAppFiles(); }

    void widgetsHaveTheirClassTextAndState_data();
    void widgetsHaveTheirClassTextAndState();
    void secretsAreMasked();
    void tablesHaveTheirShape_data();
    void tablesHaveTheirShape();
    void composerRowStandsInItsGrid_data();
    void composerRowStandsInItsGrid();
    void splittersNestAsDesigned();
    void tabOrderRunsThroughTheAuthorizationPanel();
    void commandGridStartsEmptyInsideTheScrollArea();
};

void FormTest::widgetsHaveTheirClassTextAndState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("focusPolicy");

    // Marks rows whose focus policy isn't compared. Qt::NoFocus is 0, so a negative number can't
    // be mistaken for a real policy.
    const int noCheck = -1;
    QTest::newRow("consumer key label") << "label_7"
                                        << "QLabel" << QString::fromUtf8("コンシューマキー") << true << noCheck;
    QTest::newRow("consumer secret label")
        << "label_8"
        << "QLabel" << QString::fromUtf8("コンシューマシークレットキー") << true << noCheck;
    QTest::newRow("consumer save") << "pushButton_6"
                                   << "QPushButton" << QString::fromUtf8("設定してくれ、頼む！") << true << noCheck;
    // Values must match their column's type when streamed, so the policy is cast to the int that
    // the column declares. The text includes its line break, which is compared as well.
    QTest::newRow("authorize") << "pushButton"
                               << "QPushButton" << QString::fromUtf8("認証しろこのポンコツが！\nしろってんだよ！")
                               << true << int(Qt::ClickFocus);
    QTest::newRow("number field") << "lineEdit"
                                  << "QLineEdit" << QString() << false << int(Qt::ClickFocus);
    QTest::newRow("number submit") << "pushButton_3"
                                   << "QPushButton" << QString::fromUtf8("この手に限る") << false
                                   << int(Qt::ClickFocus);
    QTest::newRow("host label") << "label_3"
                                << "QLabel" << QString::fromUtf8("ホスト") << true << noCheck;
    QTest::newRow("port label") << "label_4"
                                << "QLabel" << QString::fromUtf8("ポート") << true << noCheck;
    QTest::newRow("user label") << "label_5"
                                << "QLabel" << QString::fromUtf8("ユーザ") << true << noCheck;
    QTest::newRow("password label") << "label_6"
                                    << "QLabel" << QString::fromUtf8("パスワード") << true << noCheck;
    QTest::newRow("proxy save") << "pushButton_5"
                                << "QPushButton" << QString::fromUtf8("プロキシ抜きをしろ") << true << noCheck;
    QTest::newRow("latest 130") << "label"
                                << "QLabel"
                                << "Latest 130" << true << noCheck;
    QTest::newRow("latest 10") << "label_2"
                               << "QLabel"
                               << "Latest 10" << true << noCheck;
    QTest::newRow("stream button") << "pushButton_2"
                                   << "QPushButton"
                                   << QString::fromUtf8("通信隊に連絡して自分とフォロワーの#skirmishを残らず傍受させろ")
                                   << true << noCheck;
    QTest::newRow("post button") << "pushButton_4"
                                 << "QPushButton"
                                 << "POST\nCtrl+Enter" << true << noCheck;
    // The composer starts disabled and empty; its text is read with toPlainText().
    QTest::newRow("composer") << "plainTextEdit"
                              << "QPlainTextEdit" << QString() << false << noCheck;
    QTest::newRow("first template field") << "lineEdit_2"
                                          << "QLineEdit" << QString() << true << int(Qt::ClickFocus);
    QTest::newRow("last template field") << "lineEdit_6"
                                         << "QLineEdit" << QString() << true << int(Qt::StrongFocus);
    // A list has no text of its own: no cast in the test matches it, so the string stays empty and
    // equals the QString() given here.
    QTest::newRow("timeline") << "listWidget"
                              << "QListWidget" << QString() << true << noCheck;
    QTest::newRow("group box") << "groupBox"
                               << "QGroupBox"
                               << "ctrl+" << true << noCheck;
}

void FormTest::widgetsHaveTheirClassTextAndState()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(int, focusPolicy);

    Widget window;
    // The search covers all descendants, not just direct children. It gives null for an unknown
    // name, and the check after it then leaves the method before the pointer is used.
    QWidget *widget = window.findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // Compares the exact class in the meta-object, so a subclass with its own Q_OBJECT fails here,
    // though the qobject_cast calls below would accept it.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    // isEnabled() is also false when a parent is disabled, so a row expecting true covers the
    // widget's ancestors too.
    QCOMPARE(widget->isEnabled(), enabled);
    if (focusPolicy >= 0)
        QCOMPARE(int(widget->focusPolicy()), focusPolicy);

    // Each widget class keeps its visible text under a different accessor; the first matching cast
    // picks it. A group box, for example, gives its title, "ctrl+".
    QString shown;
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        shown = button->text();
    else if (auto *label = qobject_cast<QLabel *>(widget))
        shown = label->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        shown = edit->text();
    else if (auto *box = qobject_cast<QGroupBox *>(widget))
        shown = box->title();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        shown = plain->toPlainText();
    QCOMPARE(shown, text);
}

void FormTest::secretsAreMasked()
{
    Widget window;
    for (QLineEdit *secret : {consumerSecretField(window), proxyPasswordField(window)})
        QCOMPARE(secret->echoMode(), QLineEdit::Password);
    // The counterpart of the loop above: these fields must stay readable, so masking every field
    // would fail.
    for (QLineEdit *plain :
         {consumerKeyField(window), proxyHostField(window), proxyPortField(window), proxyUserField(window)})
        QCOMPARE(plain->echoMode(), QLineEdit::Normal);
    QCOMPARE(authorizeButton(window)->maximumSize(), QSize(134, 32));
    QCOMPARE(window.focusPolicy(), Qt::ClickFocus);
    // The window names itself for the desktop's task switchers.
    QCOMPARE(window.windowTitle(), QStringLiteral("skirmish"));
}

void FormTest::tablesHaveTheirShape_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("headers");
    // The number of headers is also the expected number of columns: two here, one for the table
    // below.
    QTest::newRow("latest 130") << "tableWidget_2" << 130
                                << QStringList{QString::fromUtf8("日 時刻"), QString::fromUtf8("現時刻との差")};
    QTest::newRow("latest 10") << "tableWidget" << 10 << QStringList{"POST"};
}

void FormTest::tablesHaveTheirShape()
{
    QFETCH(QString, name);
    QFETCH(int, rows);
    QFETCH(QStringList, headers);

    Widget window;
    auto *table = window.findChild<QTableWidget *>(name);
    QVERIFY(table);
    // Has to come before the loop over the rows: item() also gives null outside the table, so a
    // table with too few rows would otherwise pass as empty.
    QCOMPARE(table->rowCount(), rows);
    // Ends the method on a mismatch, so the loop below asks only for columns that exist.
    QCOMPARE(table->columnCount(), headers.size());
    for (int column = 0; column < headers.size(); ++column)
        QCOMPARE(table->horizontalHeaderItem(column)->text(), headers.at(column));
    // A cell has no item until one is set, so null in the first column means that nothing has been
    // filled in yet.
    for (int row = 0; row < rows; ++row)
        QVERIFY(!table->item(row, 0));
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    QCOMPARE(table->focusPolicy(), Qt::NoFocus);
}

void FormTest::composerRowStandsInItsGrid_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("position");
    // Positions are row, column, row span, column span. The composer's {1, 0, 1, 4} covers columns
    // 0 to 3 of row 1, the post button takes column 4, and the rules' span of 5 crosses the full
    // width.
    QTest::newRow("field 1") << "lineEdit_2" << QList<int>{5, 0, 1, 1};
    QTest::newRow("field 2") << "lineEdit_3" << QList<int>{5, 1, 1, 1};
    QTest::newRow("field 5") << "lineEdit_6" << QList<int>{5, 4, 1, 1};
    QTest::newRow("composer") << "plainTextEdit" << QList<int>{1, 0, 1, 4};
    QTest::newRow("post") << "pushButton_4" << QList<int>{1, 4, 1, 1};
    QTest::newRow("upper rule") << "line_2" << QList<int>{0, 0, 1, 5};
    QTest::newRow("lower rule") << "line_3" << QList<int>{6, 0, 1, 5};
}

void FormTest::composerRowStandsInItsGrid()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, position);

    Widget window;
    auto *grid = window.findChild<QGridLayout *>("gridLayout_2");
    QVERIFY(grid);
    // indexOf() looks only at the grid's direct items and gives -1 for others, so a widget moved
    // into a nested layout fails the next check.
    const int index = grid->indexOf(window.findChild<QWidget *>(name));
    QVERIFY(index >= 0);
    // Left unset because getItemPosition() fills all four for a valid index, which the check above
    // has ensured.
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    QCOMPARE((QList<int>{row, column, rowSpan, columnSpan}), position);
    QCOMPARE(grid->sizeConstraint(), QLayout::SetMaximumSize);
}

void FormTest::splittersNestAsDesigned()
{
    Widget window;
    // Walks from the outside in: splitter_3 holds splitter_2, which holds splitter. The index
    // given to widget() is the order on screen, so swapping two panes fails even if the nesting is
    // unchanged.
    auto *outer = window.findChild<QSplitter *>("splitter_3");
    QCOMPARE(outer->orientation(), Qt::Vertical);
    QCOMPARE(outer->count(), 3);
    QCOMPARE(outer->widget(0)->objectName(), QString("splitter_2"));
    QCOMPARE(outer->widget(1)->objectName(), QString("layoutWidget3"));
    QCOMPARE(outer->widget(2)->objectName(), QString("groupBox"));
    auto *middle = window.findChild<QSplitter *>("splitter_2");
    QCOMPARE(middle->orientation(), Qt::Horizontal);
    QCOMPARE(middle->widget(0)->objectName(), QString("splitter"));
    QCOMPARE(middle->widget(1)->objectName(), QString("layoutWidget2"));
    auto *inner = window.findChild<QSplitter *>("splitter");
    QCOMPARE(inner->orientation(), Qt::Vertical);
    QCOMPARE(inner->widget(0)->objectName(), QString("layoutWidget"));
    QCOMPARE(inner->widget(1)->objectName(), QString("layoutWidget1"));
    QCOMPARE(window.layout()->objectName(), QString("gridLayout"));
    QCOMPARE(window.layout()->sizeConstraint(), QLayout::SetNoConstraint);
}

void FormTest::tabOrderRunsThroughTheAuthorizationPanel()
{
    Widget window;
    QWidget *authorize = authorizeButton(window);
    // The focus chain also holds widgets that Tab would skip, such as the number field and its
    // button, which start disabled. Each step must be the direct successor, so a widget inserted
    // between them breaks the test.
    QCOMPARE(authorize->nextInFocusChain()->objectName(), QString("lineEdit"));
    QCOMPARE(authorize->nextInFocusChain()->nextInFocusChain()->objectName(), QString("pushButton_3"));
    QCOMPARE(authorize->nextInFocusChain()->nextInFocusChain()->nextInFocusChain()->objectName(),
             QString("listWidget"));
}

void FormTest::commandGridStartsEmptyInsideTheScrollArea()
{
    Widget window;
    auto *scrollArea = commandScrollArea(window);
    // With this set, the scroll area resizes its contents widget to the space available instead of
    // leaving it at its own size.
    QVERIFY(scrollArea->widgetResizable());
    QCOMPARE(scrollArea->widget()->objectName(), QString("scrollAreaWidgetContents"));
    auto *buttons = commandButtonsGrid(window);
    QVERIFY(buttons);
    // Counts every layout item, so a leftover spacer would fail as a button would.
    QCOMPARE(buttons->count(), 0);
    auto *box = commandBox(window);
    QCOMPARE(box->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(box->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(FormTest)
#include "tst_form.moc"
