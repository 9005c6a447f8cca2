#include "app/qt/running_send.h"

#include "app/core/held_input.h"
#include "messaging/unique_fd.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

namespace tarnel {

// On X11 Qt takes the window manager's close request for input, so the send's wait holds it
// back like a key; after a failed send it then reaches the error box's modal loop, where Qt drops
// a close for a window behind a modal box. The request is taken here as it leaves the display's
// queue instead, and held by the rules like any other close during a send.
class RunningSend::HeldDesktopCloses final : public QAbstractNativeEventFilter {
public:
    HeldDesktopCloses(xcb_connection_t* connection, const QWidget& window, SendRules& rules)
        : window_(window), rules_(rules), protocols_(atom(connection, "WM_PROTOCOLS")),
          delete_window_(atom(connection, "WM_DELETE_WINDOW")) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~HeldDesktopCloses() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    HeldDesktopCloses(const HeldDesktopCloses&) = delete;
    HeldDesktopCloses& operator=(const HeldDesktopCloses&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
        if (!rules_.holds_closes() || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* request = static_cast<const xcb_client_message_event_t*>(message);
        if (request->format != 32 || request->type != protocols_ || request->data.data32[0] != delete_window_ ||
            request->window != window_.internalWinId())
            return false;
        rules_.close_goes_ahead();  // held: the rules hold every close now
        return true;                // and Qt does not see it
    }

private:
    static xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    }

    const QWidget& window_;
    SendRules& rules_;
    xcb_atom_t protocols_;
    xcb_atom_t delete_window_;
};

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

// Keys, clicks and the rest of the user's input, as Qt hands them to windows and widgets.
bool is_user_input(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: return true;
    default: return false;
    }
}

// Swallows every input event sent while it lives.
class InputSwallowed final : public QObject {
public:
    InputSwallowed() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputSwallowed() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputSwallowed(const InputSwallowed&) = delete;
    InputSwallowed& operator=(const InputSwallowed&) = delete;

    bool eventFilter(QObject* /*receiver*/, QEvent* event) override { return is_user_input(event->type()); }
};

// Qt holds the input that comes during the wait in its own queue, read off the display's
// connection, in order; it reaches the window once the wait has returned. Dropping it is
// delivering it now with every input event swallowed. What else waits goes its usual way: a
// close from the desktop that Qt queued as input (Wayland, with Qt 6.7.1 and later) reaches the
// window now, while the send's rules still hold it, instead of the error box's modal loop, which
// would drop it.
void drop_held_input() {
    const InputSwallowed swallowed;
    QCoreApplication::processEvents();
}

// Runs `work` on a new thread while this one handles every event but input; the error it raised.
std::exception_ptr wait_off_ui_thread(const std::function<void()>& work, std::chrono::milliseconds busy_cursor_delay) {
    std::exception_ptr failure;
    QEventLoop loop;
    BusyCursor cursor;
    QTimer cursor_timer;
    cursor_timer.setSingleShot(true);
    QObject::connect(&cursor_timer, &QTimer::timeout, [&cursor] { cursor.show(); });
    cursor_timer.start(busy_cursor_delay);
    // The work's end comes back through an eventfd, watched on this thread: the thread checker
    // follows a write and a read of one fd, where it cannot see into Qt's own hand-over of a
    // queued call. Without an fd to be had, the queued call does the same.
    const UniqueFd ended(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::optional<QSocketNotifier> watch;
    if (ended) {
        watch.emplace(ended.get(), QSocketNotifier::Read);
        QObject::connect(&*watch, &QSocketNotifier::activated, &loop, [&] {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(ended.get(), &count, sizeof count);
            loop.quit();
        });
    }
    {
        // Declared after the loop and the fd, so it is joined before they go: what it hands back
        // can never reach a loop or an fd that is gone.
        std::jthread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            const std::uint64_t one = 1;
            if (!ended || ::write(ended.get(), &one, sizeof one) != sizeof one)
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // Returns when the work has ended, or early when the whole program's loop is ended; the
        // join then waits for the work.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return failure;  // read after the join, which orders it after the worker's write
}

}  // namespace

RunningSend::RunningSend(QWidget& window) : window_(window) {
    // Only on a display connection: the offscreen platform may offer the interface without one.
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection())
        desktop_closes_ = std::make_unique<HeldDesktopCloses>(x11->connection(), window_, rules_);
}

RunningSend::~RunningSend() = default;

void RunningSend::run_command(const std::function<void()>& command) {
    // Input waits while a send runs, but a choice can still come another way (accessibility,
    // a program's own trigger): no command runs during a send.
    if (rules_.run_command(command)) window_.close();
}

void RunningSend::run_off_ui_thread(const std::function<void()>& work) {
    // Held input reaches the window once this returns; after a failure, none does.
    end_send_wait(wait_off_ui_thread(work, busy_cursor_delay), [] {}, drop_held_input);
}

}  // namespace tarnel
