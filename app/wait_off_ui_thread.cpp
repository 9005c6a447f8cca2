#include "app/wait_off_ui_thread.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QTimer>

#include <thread>

namespace tarnel {
namespace {

// The wait cursor over every window of the program, from show() until this goes.
class BusyCursor {
public:
    BusyCursor() = default;
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    ~BusyCursor() {
        if (shown_) QGuiApplication::restoreOverrideCursor();
    }

    void show() {
        if (shown_) return;
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        shown_ = true;
    }

private:
    bool shown_ = false;
};

}  // namespace

std::exception_ptr wait_off_ui_thread(const std::function<void()>& work, std::chrono::milliseconds busy_cursor_delay) {
    std::exception_ptr failure;
    QEventLoop loop;
    BusyCursor cursor;
    QTimer cursor_timer;
    cursor_timer.setSingleShot(true);
    QObject::connect(&cursor_timer, &QTimer::timeout, [&cursor] { cursor.show(); });
    cursor_timer.start(busy_cursor_delay);
    {
        // Declared after the loop, so it is joined before the loop goes: the quit it posts can
        // never reach a loop that is gone.
        std::jthread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // Returns when the work has ended, or early when the whole program's loop is ended; the
        // join then waits for the work.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return failure;  // read after the join, which orders it after the worker's write
}

}  // namespace tarnel
