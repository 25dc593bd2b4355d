// SPDX-License-Identifier: MIT
// A Qt generic plugin that lets a test drive a started client from outside,
// the way a user would, without touching the program: loaded into any Qt
// program through QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=skirmishwindowdriver.
// It reads one command per line on standard input and answers each on
// standard output:
//   click BUTTON       clicks the button (authorize, pinSubmit, stream, post,
//                      proxy, consumerPair)
//   type FIELD TEXT    types TEXT into the line edit (pin, proxyHost,
//                      proxyPort, proxyUser, proxyPassword, consumerKey,
//                      consumerSecret)
//   resize W H         resizes the window
//   size               answers "size W H"
//   count CLASS        answers "count N", the widgets of that class
//   application        answers "application NAME DESKTOP-FILE-NAME ICON", ICON
//                      being 1 when the window has an icon that draws
//   grid               answers "grid COLUMNS RIGHT ROOM NEXT": the columns of
//                      the command-button grid's first row, the right edge
//                      of its last button, the width the buttons can use
//                      without scrolling sideways, and where one more button
//                      of the first's width would end
//   pid                answers "pid N", the program's process id
//   close              closes the window (the program then ends)
// Controls are named by what they are for, as in support/windowcontrols.h.
// Once the window is shown it writes "shown". When its standard input ends
// (the test that drives it is gone, however it ended) the program quits.
#include "support/windowcontrols.h"

#include <QApplication>
#include <QGenericPlugin>
#include <QGridLayout>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

QWidget *shownWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            return window;
    return nullptr;
}

QPushButton *button(const QWidget &window, const QString &name)
{
    static const QHash<QString, QPushButton *(*)(const QWidget &)> buttons{
        {QStringLiteral("authorize"), authorizeButton}, {QStringLiteral("pinSubmit"), pinSubmitButton},
        {QStringLiteral("stream"), streamButton},       {QStringLiteral("post"), postButton},
        {QStringLiteral("proxy"), proxyButton},         {QStringLiteral("consumerPair"), consumerPairButton}};
    const auto found = buttons.constFind(name);
    return found == buttons.constEnd() ? nullptr : (*found)(window);
}

QLineEdit *field(const QWidget &window, const QString &name)
{
    static const QHash<QString, QLineEdit *(*)(const QWidget &)> fields{
        {QStringLiteral("pin"), pinField},
        {QStringLiteral("proxyHost"), proxyHostField},
        {QStringLiteral("proxyPort"), proxyPortField},
        {QStringLiteral("proxyUser"), proxyUserField},
        {QStringLiteral("proxyPassword"), proxyPasswordField},
        {QStringLiteral("consumerKey"), consumerKeyField},
        {QStringLiteral("consumerSecret"), consumerSecretField}};
    const auto found = fields.constFind(name);
    return found == fields.constEnd() ? nullptr : (*found)(window);
}

QByteArray gridFigures(QWidget *window)
{
    QGridLayout *grid = commandButtonsGrid(*window);
    QScrollArea *scrollArea = commandScrollArea(*window);
    if (grid->count() == 0)
        return "grid none";
    int columns = 0;
    QWidget *last = nullptr;
    for (int i = 0; i < grid->count(); ++i) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        if (row == 0) {
            ++columns;
            last = grid->itemAt(i)->widget();
        }
    }
    const QWidget *first = grid->itemAt(0)->widget();
    const QLayout *contents = scrollArea->widget()->layout();
    const int room = scrollArea->viewport()->width() - grid->contentsMargins().right()
        - (contents ? contents->contentsMargins().right() : 0);
    const int right = last->geometry().x() + last->geometry().width();
    return "grid " + QByteArray::number(columns) + ' ' + QByteArray::number(right) + ' ' + QByteArray::number(room)
        + ' ' + QByteArray::number(right + grid->horizontalSpacing() + first->width());
}

void answer(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class WindowDriver : public QObject
{
public:
    WindowDriver() : input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&input, &QSocketNotifier::activated, this, &WindowDriver::readInput);
        connect(&watch, &QTimer::timeout, this, [this] {
            if (shownWindow()) {
                watch.stop();
                answer("shown");
            }
        });
        watch.start(50);
    }

private:
    void readInput()
    {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(3);
            return;
        }
        pending.append(chunk, int(got));
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            run(QString::fromUtf8(line));
        }
    }

    void run(const QString &line)
    {
        const QStringList words = line.split(QLatin1Char(' '));
        const QString command = words.value(0);
        QWidget *window = shownWindow();
        if (!window) {
            answer("error no window");
            return;
        }
        if (command == QLatin1String("click")) {
            QPushButton *target = button(*window, words.value(1));
            if (!target || !target->isEnabled())
                return answer("error no enabled button " + words.value(1).toUtf8());
            target->click();
        } else if (command == QLatin1String("type")) {
            QLineEdit *target = field(*window, words.value(1));
            if (!target)
                return answer("error no field " + words.value(1).toUtf8());
            target->setText(words.mid(2).join(QLatin1Char(' ')));
        } else if (command == QLatin1String("resize")) {
            window->resize(words.value(1).toInt(), words.value(2).toInt());
        } else if (command == QLatin1String("size")) {
            return answer("size " + QByteArray::number(window->width()) + ' ' + QByteArray::number(window->height()));
        } else if (command == QLatin1String("count")) {
            int count = 0;
            for (QWidget *child : window->findChildren<QWidget *>())
                count += child->metaObject()->className() == words.value(1);
            return answer("count " + QByteArray::number(count));
        } else if (command == QLatin1String("application")) {
            const bool drawsIcon = !window->windowIcon().pixmap(32, 32).isNull();
            return answer("application " + QApplication::applicationName().toUtf8() + ' '
                          + QGuiApplication::desktopFileName().toUtf8() + ' ' + (drawsIcon ? '1' : '0'));
        } else if (command == QLatin1String("grid")) {
            return answer(gridFigures(window));
        } else if (command == QLatin1String("pid")) {
            return answer("pid " + QByteArray::number(QCoreApplication::applicationPid()));
        } else if (command == QLatin1String("close")) {
            answer("ok close");
            window->close();
            return;
        } else {
            return answer("error unknown command");
        }
        answer("ok " + command.toUtf8());
    }

    QSocketNotifier input;
    QTimer watch;
    QByteArray pending;
};

class WindowDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowdriver.json")

public:
    QObject *create(const QString &, const QString &) override { return new WindowDriver; }
};

} // namespace

#include "windowdriver.moc"
