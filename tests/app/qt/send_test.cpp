// A send that waits on a peer that never answers: the window lives on meanwhile, nothing the user
// could choose runs, the busy cursor shows once its delay has passed, and the result and a close
// asked for meanwhile come after it, as before. Each send's name lookup is held until the test has
// seen what it waits for, so no check here hangs on the clock; the timings are the benchmark's.
#include <gtest/gtest.h>

#include "app/qt/Tarnel_code.h"
#include "app/qt/application.h"
#include "tests/app/qt/gui_test_support.h"
#include "tests/support/loopback.h"
#include "tests/support/private_network.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <arpa/inet.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tarnel::test {
namespace {

bool busy_cursor_shown() {
    return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

class SendToASilentPeer : public GreetedWindow {
protected:
    void SetUp() override {
        GreetedWindow::SetUp();
        try {
            silent_peer = silent_peer_address();
        } catch (const std::runtime_error& e) {
            GTEST_SKIP() << e.what();
        }
        window->IdTCPClient1.ConnectTimeout = 300ms;
        window->sms_send->setText(q("x"));
    }

    void turn_on(const std::string& address) {
        script.then(enter(QString::fromStdString(address), press("OK")));
        window->N3->trigger();
        ASSERT_TRUE(window->IdTCPServer1.Active());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Turns on with a host name whose lookup, at each send, waits until the test lets it go and
    // then gives the silent peer.
    void turn_on_with_held_lookup() {
        turn_on("peer-computer");
        window->IdTCPClient1.Resolver = [held = lookup, peer = silent_peer](const std::string&) {
            EXPECT_TRUE(held->hold(20s)) << "the lookup was never let go";
            in_addr address{};
            ::inet_pton(AF_INET, peer.c_str(), &address);
            return NameLookup{0, ntohl(address.s_addr)};
        };
    }

    // Chooses the send command. Once its lookup waits, `at_start` runs; then `let_go` is asked at
    // each tick of a 10 ms timer on this thread, in the send's own wait, until it holds, and the
    // lookup goes on. Returns when the command has ended, its box answered.
    void send_held_until(const std::function<void()>& at_start, const std::function<bool()>& let_go) {
        bool started = false;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!window->SendUnderWay()) return;
            if (!started) {
                started = true;
                if (!lookup->wait_entered(10s)) return ADD_FAILURE() << "the send never reached its lookup";
                at_start();
            } else if (let_go()) {
                lookup->release();
            }
        });
        ticker.start();
        window->N4->trigger();
        EXPECT_TRUE(started) << "the timer never ticked during the send";
        lookup->release();
    }

    void TearDown() override { lookup->release(); }

    std::string silent_peer;
    const std::shared_ptr<HeldHandler> lookup = std::make_shared<HeldHandler>();
};

// The box of the connect's time-out, as the uncaught-error box shows it.
void expect_time_out_box(const SeenBox& box) {
    EXPECT_EQ(box.caption, q("Tarnel"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text.split(u'\n'), QStringList({q("Socket Error # 10060"), q("Connection timed out.")}));
}

TEST_F(SendToASilentPeer, TheWindowLivesOnAndTheTimeOutAndACloseAskedMeanwhileComeAfter) {
    turn_on_with_held_lookup();
    // Long enough that it never passes here: no busy cursor before its delay.
    window->SetBusyCursorDelay(std::chrono::hours(1));

    struct During {
        int ticks = 0;
        bool line_shown = false;
        bool busy_cursor = false;
    } during;
    struct AtTheBox {
        bool terminated = true;
        bool receiver_active = false;
        bool busy_cursor = true;
    } at_box;
    script.then([&](QDialog& box) {
        at_box = {Application->Terminated(), window->IdTCPServer1.Active(), QGuiApplication::overrideCursor() != nullptr};
        press("OK")(box);
    });

    send_held_until(
        [&] {
            // A line from a peer, every command chosen again (a second send would show a second
            // box, which the script would fail), and a close.
            const UniqueFd peer = connect_loopback(sms_port);
            EXPECT_TRUE(peer.valid() && send_all(peer.get(), "during the send\r\n"));
            for (QAction* command : {window->N4, window->N9, window->N3}) command->trigger();
            window->close();
        },
        [&] {
            // The timer goes on firing, and the line reaches the field, all in the send's wait.
            ++during.ticks;
            during.line_shown |= window->sms_recieve->text() == q("during the send");
            during.busy_cursor |= busy_cursor_shown();
            return during.ticks >= 20 && during.line_shown;
        });

    EXPECT_GE(during.ticks, 20);
    EXPECT_TRUE(during.line_shown) << "a received line reached the field during the send";
    EXPECT_FALSE(during.busy_cursor);

    // The time-out's box as before, with no command and no close run before it.
    ASSERT_EQ(script.seen().size(), 3u);
    expect_time_out_box(script.seen()[2]);
    EXPECT_FALSE(at_box.terminated);
    EXPECT_TRUE(at_box.receiver_active);
    EXPECT_FALSE(at_box.busy_cursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window->sms_send->text(), q("x"));
    EXPECT_TRUE(window->N4->isEnabled());
    EXPECT_FALSE(window->N3->isEnabled());

    // Then the close: its handler stopped the receiver and the end was asked for.
    EXPECT_FALSE(window->IdTCPServer1.Active());
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(run_loop_until_end(), 0);
}

TEST_F(SendToASilentPeer, TheBusyCursorShowsOnceItsDelayHasPassedAndGoesBeforeTheBox) {
    turn_on_with_held_lookup();
    window->SetBusyCursorDelay(50ms);
    bool busy_at_box = true;
    script.then([&](QDialog& box) {
        busy_at_box = QGuiApplication::overrideCursor() != nullptr;
        press("OK")(box);
    });
    bool shown = false;
    send_held_until([] {}, [&] { return shown = busy_cursor_shown(); });

    EXPECT_TRUE(shown);
    ASSERT_EQ(script.seen().size(), 3u);
    expect_time_out_box(script.seen()[2]);
    EXPECT_FALSE(busy_at_box);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A close that the window system queues during the send, as Qt's Wayland platform queues the
// compositor's close since Qt 6.7.1 (xcb the window manager's): Qt counts it as input, so the
// send's wait leaves it queued, and the error box's modal loop would drop it. It takes effect
// once the box has been answered.
TEST_F(SendToASilentPeer, ACloseQueuedByTheWindowSystemDuringTheSendTakesEffectAfterTheErrorBox) {
    turn_on_with_held_lookup();
    bool queued_during_send = false;
    // OK once what the window system queued has been handled in the box's own loop, as when the
    // user reads the box before pressing it.
    script.then([](QDialog& box) {
        QCoreApplication::processEvents();
        press("OK")(box);
    });
    send_held_until(
        [&] {
            queued_during_send = QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window->windowHandle());
        },
        [] { return true; });

    EXPECT_TRUE(queued_during_send);
    ASSERT_EQ(script.seen().size(), 3u);
    expect_time_out_box(script.seen()[2]);
    // The close handler ran after OK on the box, and the program ends as a close ends it.
    EXPECT_EQ(run_loop_until_end(10s), 0);
    EXPECT_FALSE(window->IdTCPServer1.Active());
}

TEST_F(SendToASilentPeer, TheNextSendStartsAfreshAndACloseAfterItTakesEffectAtOnce) {
    turn_on(silent_peer);
    for (int send = 0; send < 2; ++send) {
        script.then(press("OK"));
        window->N4->trigger();
        ASSERT_EQ(script.seen().size(), 3u + send);
        expect_time_out_box(script.seen().back());
        EXPECT_FALSE(window->SendUnderWay());
        EXPECT_FALSE(Application->Terminated());
    }
    QTimer::singleShot(0, window.get(), [&] { window->close(); });
    EXPECT_EQ(run_loop_until_end(), 0);
    EXPECT_FALSE(window->IdTCPServer1.Active());
}

}  // namespace
}  // namespace tarnel::test
