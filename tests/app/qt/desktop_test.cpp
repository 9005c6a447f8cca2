// The window on an X display with a window manager, where a user meets it: the attention asked
// for by a line that arrives while another window is active, and keys and a close from the
// desktop during a send that waits, and during one that fails, whose error box then takes only
// keys pressed once it is up.
#include <gtest/gtest.h>

#include "app/qt/Tarnel_code.h"
#include "app/qt/application.h"
#include "tests/app/qt/gui_test_support.h"
#include "tests/support/loopback.h"
#include "tests/support/private_network.h"

#include <QAction>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnel::test {
namespace {

// Qt's own connection to the X server.
xcb_connection_t* x_connection() {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(const char* name) {
    xcb_connection_t* c = x_connection();
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// A reply from the server: everything it sent before, input events included, is in this process.
void round_trip() { std::free(xcb_get_input_focus_reply(x_connection(), xcb_get_input_focus(x_connection()), nullptr)); }

// The states the window manager holds for a window.
bool has_wm_state(const QWidget& window, const char* state) {
    xcb_connection_t* c = x_connection();
    const xcb_atom_t wanted = atom(state);
    const auto cookie = xcb_get_property(c, 0, static_cast<xcb_window_t>(window.winId()), atom("_NET_WM_STATE"),
                                         XCB_ATOM_ATOM, 0, 64);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                                &std::free);
    if (!reply) return false;
    const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / static_cast<int>(sizeof(xcb_atom_t));
    return std::find(states, states + count, wanted) != states + count;
}

// Asks the window manager to add a state to a window, as a pager would.
void ask_for_wm_state(const QWidget& window, const char* state) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = atom("_NET_WM_STATE");
    message.data.data32[0] = 1;  // add
    message.data.data32[1] = atom(state);
    message.data.data32[3] = 2;  // from a pager
    xcb_connection_t* c = x_connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

// Waits as the window does during a send: handling every event but input, which stays queued.
bool wait_leaving_input_queued(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.hasExpired(timeout.count())) return condition();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// What a window manager sends for the close button or its close key: a delete request.
void ask_to_close(const QWidget& window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x_connection(), 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(x_connection());
}

// Counts the delete requests for a window as they are taken from the display's queue, before Qt
// (or the program) acts on them.
class DeleteRequestsTaken final : public QAbstractNativeEventFilter {
public:
    explicit DeleteRequestsTaken(const QWidget& window)
        : window_(static_cast<xcb_window_t>(window.winId())), protocols_(atom("WM_PROTOCOLS")),
          delete_window_(atom("WM_DELETE_WINDOW")) {
        qApp->installNativeEventFilter(this);
    }
    ~DeleteRequestsTaken() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->window == window_ && client->type == protocols_ && client->data.data32[0] == delete_window_) ++taken;
        return false;
    }

    int taken = 0;

private:
    xcb_window_t window_;
    xcb_atom_t protocols_;
    xcb_atom_t delete_window_;
};

// Runs xdotool with `args` and returns at once; its end is awaited later.
void start_xdotool(QProcess& xdotool, const QStringList& args) {
    xdotool.setProcessChannelMode(QProcess::ForwardedChannels);
    xdotool.start(QStringLiteral("xdotool"), args);
}

// The key presses that reach a window of the program, as they reach it, each with whether a box
// was up; those the program drops (for a window behind a modal box) never reach one.
class KeysThatReachAWindow final : public QObject {
public:
    struct Press {
        int key;
        bool box_up;
        bool operator==(const Press&) const = default;
        friend void PrintTo(const Press& press, std::ostream* out) {
            *out << QKeySequence(press.key).toString().toStdString() << (press.box_up ? " to the box" : " with no box");
        }
    };

    KeysThatReachAWindow() { qApp->installEventFilter(this); }
    ~KeysThatReachAWindow() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && event->spontaneous() && receiver->isWindowType())
            presses.push_back({static_cast<QKeyEvent*>(event)->key(), QApplication::activeModalWidget() != nullptr});
        return false;
    }

    std::vector<Press> presses;
};

const char* const kDemandsAttention = "_NET_WM_STATE_DEMANDS_ATTENTION";

class OnTheDesktop : public GreetedWindow {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the xcb platform on an X display, not " << QGuiApplication::platformName().toStdString();
        GreetedWindow::SetUp();
    }

    void turn_on(const QString& address) {
        script.then(type(address, press("OK")));
        window->N3->trigger();
        ASSERT_TRUE(window->IdTCPServer1.Active());
    }

    static void activate(QWidget& widget) {
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        widget.activateWindow();
        ASSERT_TRUE(wait_until([&] { return QApplication::activeWindow() == &widget; }, 10s)) << "never became active";
    }

    // The silent peer's address; empty, with `why`, where this network has none.
    static std::string silent_peer(std::string& why) {
        try {
            return silent_peer_address();
        } catch (const std::runtime_error& e) {
            why = e.what();
            return {};
        }
    }

    void line_arrives(const std::string& text) {
        const UniqueFd peer = connect_loopback(sms_port);
        ASSERT_TRUE(peer.valid());
        ASSERT_TRUE(send_all(peer.get(), text + "\r\n"));
        ASSERT_TRUE(wait_until([&] { return window->sms_recieve->text() == QString::fromStdString(text); }));
    }
};

TEST_F(OnTheDesktop, ALineAsksForAttentionOnlyWhileAnotherWindowIsActiveAndTheMarkStaysUntilActivation) {
    turn_on(q("127.0.0.1"));
    QWidget other;
    other.setWindowTitle(q("another program"));
    other.resize(200, 100);
    activate(other);
    activate(*window);

    line_arrives("while active");
    // The window manager takes requests in order: once this later one is applied, an attention
    // request made with the line would have been applied too.
    ask_for_wm_state(other, "_NET_WM_STATE_SKIP_PAGER");
    ASSERT_TRUE(wait_until([&] { return has_wm_state(other, "_NET_WM_STATE_SKIP_PAGER"); }, 10s));
    EXPECT_FALSE(has_wm_state(*window, kDemandsAttention));

    activate(other);
    line_arrives("while behind");
    EXPECT_TRUE(wait_until([&] { return has_wm_state(*window, kDemandsAttention); }, 10s));
    // Still marked while the other window stays active...
    line_arrives("again behind");
    EXPECT_TRUE(has_wm_state(*window, kDemandsAttention));
    // ...until the user comes to the window.
    activate(*window);
    EXPECT_TRUE(wait_until([&] { return !has_wm_state(*window, kDemandsAttention); }, 10s));
}

// A send whose name lookup waits until the test lets it go; it then goes to this copy's own
// receiver, so it succeeds, unless a test makes the lookup find another address.
class SendThatWaits : public OnTheDesktop {
protected:
    void SetUp() override {
        OnTheDesktop::SetUp();
        if (IsSkipped()) return;
        turn_on(q("peer-computer"));
        window->IdTCPClient1.Resolver = [held = lookup, answer = lookup_answer](const std::string&) {
            EXPECT_TRUE(held->hold(20s)) << "the lookup was never let go";
            return NameLookup{0, ntohl(answer->s_addr)};
        };
        window->sms_send->setText(q("x"));
        activate(*window);
        ASSERT_TRUE(window->sms_send->hasFocus());
    }

    void TearDown() override { lookup->release(); }

    // The send as `xdotool args`, run while its lookup waits, found it; the lookup then goes on.
    struct During {
        bool under_way = false;
        bool typed = false;
        QString text_when_released;
    };
    During desktop_does_during_lookup(const QStringList& args) {
        During during;
        if (!lookup->wait_entered(10s)) {
            ADD_FAILURE() << "the send never reached its name lookup";
            return during;
        }
        during.under_way = window->SendUnderWay();
        during.typed = desktop_does(args);
        round_trip();  // the keys have reached this process, and wait there
        during.text_when_released = window->sms_send->text();
        lookup->release();
        return during;
    }

    // Runs xdotool with `args` while the send waits; true once it has ended well.
    bool desktop_does(const QStringList& args) {
        QProcess xdotool;
        start_xdotool(xdotool, args);
        if (!xdotool.waitForStarted(10000)) {
            ADD_FAILURE() << "xdotool does not start";
            return false;
        }
        // Its end is not input, so it comes while the send waits.
        const bool ended = wait_leaving_input_queued([&] { return xdotool.state() == QProcess::NotRunning; }, 10s);
        return ended && xdotool.exitCode() == 0;
    }

    const std::shared_ptr<HeldHandler> lookup = std::make_shared<HeldHandler>();
    // What the lookup finds: this copy's own receiver unless a test says otherwise.
    const std::shared_ptr<in_addr> lookup_answer = std::make_shared<in_addr>(in_addr{htonl(INADDR_LOOPBACK)});
};

TEST_F(SendThatWaits, KeysTypedDuringTheSendAreAppliedAfterItInOrder) {
    During during;
    QTimer::singleShot(0, window.get(), [&] {
        during = desktop_does_during_lookup(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("abc")});
    });
    window->N4->trigger();

    EXPECT_TRUE(during.under_way);
    EXPECT_TRUE(during.typed);
    EXPECT_EQ(during.text_when_released, q("x"));
    EXPECT_TRUE(wait_until([&] { return window->sms_send->text() == q("xabc"); }, 10s)) << window->sms_send->text().toStdString();
    EXPECT_TRUE(wait_until([&] { return window->sms_recieve->text() == q("x"); }));  // the send itself went through
}

TEST_F(SendThatWaits, ACloseFromTheWindowManagerDuringTheSendTakesEffectAfterIt) {
    struct AtRelease {
        bool receiver_active = false;
        bool terminated = true;
    } at_release;
    QTimer::singleShot(0, window.get(), [&] {
        QTimer::singleShot(0, window.get(), [&] {
            if (!lookup->wait_entered(10s)) return ADD_FAILURE() << "the send never reached its name lookup";
            ask_to_close(*window);
            round_trip();  // the request has reached this process
            at_release.receiver_active = window->IdTCPServer1.Active();
            at_release.terminated = Application->Terminated();
            lookup->release();
        });
        window->N4->trigger();
    });
    EXPECT_EQ(run_loop_until_end(), 0);

    EXPECT_TRUE(at_release.receiver_active);
    EXPECT_FALSE(at_release.terminated);
    EXPECT_FALSE(window->IdTCPServer1.Active());  // the close handler ran, after the send
    // The send itself went through: the script fails on any box, an error box too.
}

// A send to a peer that never answers, so that it ends in the connect's time-out and its box.
class SendThatTimesOut : public OnTheDesktop {
protected:
    void SetUp() override {
        OnTheDesktop::SetUp();
        if (IsSkipped()) return;
        std::string why;
        const std::string peer = silent_peer(why);
        if (peer.empty()) GTEST_SKIP() << why;
        turn_on(QString::fromStdString(peer));
        window->IdTCPClient1.ConnectTimeout = 1s;
        window->sms_send->setText(q("x"));
        activate(*window);
    }
};

TEST_F(SendThatTimesOut, ACloseFromTheWindowManagerDuringTheSendTakesEffectAfterTheErrorBox) {
    const DeleteRequestsTaken requests(*window);
    bool asked_during_send = false;
    QTimer::singleShot(0, window.get(), [&] {
        QTimer::singleShot(0, window.get(), [&] {
            ask_to_close(*window);
            round_trip();  // the request has reached this process, and waits there as input does
            asked_during_send = window->SendUnderWay();
        });
        window->N4->trigger();
    });
    // OK once the request held during the send has been taken in the box's own loop, as when
    // the user reads the box before pressing it.
    script.then(when([&] { return requests.taken > 0; }, press("OK")));
    // The close handler ran after OK on the box, and the program ended as a close ends it.
    EXPECT_EQ(run_loop_until_end(10s), 0);

    EXPECT_TRUE(asked_during_send);
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[2].text.split(u'\n'), QStringList({q("Socket Error # 10060"), q("Connection timed out.")}));
    EXPECT_FALSE(window->IdTCPServer1.Active());
}

// Keys pressed during a send that fails, in a table: none of them may answer its error box, which
// stays up until a key pressed once it shows. They are dropped, not typed into the window
// afterwards: the box came first.
struct KeysCase {
    const char* name;
    QStringList xdotool;  // its arguments
    friend void PrintTo(const KeysCase& keys, std::ostream* out) { *out << keys.name; }
};

// The lookup waits until the keys are in; the connect then fails after its short time-out,
// unanswered.
class KeysDuringASendThatFails : public SendThatWaits, public ::testing::WithParamInterface<KeysCase> {
protected:
    void SetUp() override {
        SendThatWaits::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        const std::string peer = silent_peer(why);
        if (peer.empty()) GTEST_SKIP() << why;
        ::inet_pton(AF_INET, peer.c_str(), lookup_answer.get());
        window->IdTCPClient1.ConnectTimeout = 300ms;
    }
};

TEST_P(KeysDuringASendThatFails, LeaveItsErrorBoxUpUntilAKeyPressedOnceItShows) {
    const KeysThatReachAWindow reached;
    During during;
    QTimer::singleShot(0, window.get(), [&] { during = desktop_does_during_lookup(GetParam().xdotool); });
    // The box is answered by a fresh Return from the desktop, once it is the active window, as
    // when the user has read it.
    bool box_answered = false;
    QProcess fresh_ok;
    script.then(when([] { return QApplication::activeModalWidget() &&
                                 QApplication::activeWindow() == QApplication::activeModalWidget(); },
                     [&](QDialog& box) {
                         box_answered = box.isVisible();
                         start_xdotool(fresh_ok, {QStringLiteral("key"), QStringLiteral("Return")});
                     }));
    window->N4->trigger();
    fresh_ok.waitForFinished(10000);

    EXPECT_TRUE(during.under_way);
    EXPECT_TRUE(during.typed);
    EXPECT_EQ(during.text_when_released, q("x"));
    EXPECT_TRUE(box_answered) << "the box went before a key pressed while it was up";
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[2].text.split(u'\n'), QStringList({q("Socket Error # 10060"), q("Connection timed out.")}));
    // Only the fresh Return reached a window, the box, and nothing reaches the window after it:
    // whatever the display sent is in this process, and handled.
    QCoreApplication::processEvents();
    round_trip();
    QCoreApplication::processEvents();
    EXPECT_EQ(reached.presses, (std::vector<KeysThatReachAWindow::Press>{{Qt::Key_Return, true}}));
    EXPECT_EQ(window->sms_send->text(), q("x"));
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(window->IdTCPServer1.Active());
}

QStringList keys(std::initializer_list<const char*> names) {
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
    for (const char* name : names) args.push_back(QString::fromLatin1(name));
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, KeysDuringASendThatFails,
    ::testing::Values(KeysCase{"Return", keys({"Return"})}, KeysCase{"Space", keys({"space"})},
                      KeysCase{"TypedWithASpace", {QStringLiteral("type"), QStringLiteral("--delay"),
                                                   QStringLiteral("30"), QStringLiteral("ab cd")}},
                      KeysCase{"ExitFromTheMenuByKeys", keys({"F10", "Down", "Down", "Down", "Return"})}),
    [](const ::testing::TestParamInfo<KeysCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnel::test
