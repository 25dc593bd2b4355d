// SPDX-License-Identifier: MIT
#include "window/firstpaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Waits for a window's first paint through an event filter, with two timers as fallbacks;
// whichever reaches run() first takes the action, and later calls find it empty. The watch is a
// child of the window, so destroying the window ends the wait.
class FirstPaintWatch : public QObject
{
public:
    FirstPaintWatch(QWidget *window, std::function<void()> action, int latestMs)
        : QObject(window),
          window(window),
          action(std::move(action))
    {
        window->installEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            if (!this->window->isVisible())
                run();
        });
        QTimer::singleShot(latestMs, this, &FirstPaintWatch::run);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && event->type() == QEvent::Paint && !painted) {
            painted = true;
            // The filter sees the event before the window does, so running now would delay the
            // paint.
            QTimer::singleShot(0, this, &FirstPaintWatch::run);
        }
        return false;
    }

private:
    void run()
    {
        if (!action)
            return;
        window->removeEventFilter(this);
        const std::function<void()> once = std::move(action);
        // A moved-from std::function has an unspecified value, so the check above needs this.
        action = nullptr;
        deleteLater();
        once();
    }

    QWidget *window;
    std::function<void()> action;
    bool painted = false;
};

} // namespace

void whenFirstPainted(QWidget *window, std::function<void()> action, int latestMs)
{
    new FirstPaintWatch(window, std::move(action), latestMs);
}
