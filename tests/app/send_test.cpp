// A send that waits on a peer that never answers: the window lives on meanwhile, nothing the user
// could choose runs, and the result and a close asked for meanwhile come after it, as before.
#include <gtest/gtest.h>

#include "app/Tarnel_code.h"
#include "app/application.h"
#include "tests/app/gui_test_support.h"
#include "tests/support/loopback.h"
#include "tests/support/private_network.h"

#include <QAction>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace tarnel::test {
namespace {

constexpr auto kConnectWait = 1500ms;

class SendToASilentPeer : public GreetedWindow {
protected:
    void SetUp() override {
        GreetedWindow::SetUp();
        std::string peer;
        try {
            peer = silent_peer_address();
        } catch (const std::runtime_error& e) {
            GTEST_SKIP() << e.what();
        }
        script.then(type(QString::fromStdString(peer), press("OK")));
        window->N3->trigger();
        ASSERT_TRUE(window->IdTCPServer1.Active());
        window->IdTCPClient1.ConnectTimeout = kConnectWait;
        window->sms_send->setText(q("x"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

// What the user-interface thread saw while the send waited.
struct DuringTheSend {
    int ticks = 0;
    qint64 worst_gap_ms = 0;
    bool line_shown = false;
    bool busy_cursor_early = false;  // before a moment had passed
    bool busy_cursor_later = false;
};

TEST_F(SendToASilentPeer, TheWindowLivesOnAndTheTimeOutAndACloseAskedMeanwhileComeAfter) {
    DuringTheSend seen;
    QElapsedTimer since_start;
    qint64 last_tick = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!window->SendUnderWay()) return;
        const qint64 now = since_start.elapsed();
        seen.worst_gap_ms = std::max(seen.worst_gap_ms, now - last_tick);
        last_tick = now;
        ++seen.ticks;
        if (window->sms_recieve->text() == q("during the send")) seen.line_shown = true;
        const bool busy = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        if (now < 150) seen.busy_cursor_early |= busy;
        if (now > 600) seen.busy_cursor_later |= busy;
    });

    // Well into the send: a line from a peer, every command chosen again, and a close.
    bool under_way_then = false;
    QTimer::singleShot(100, window.get(), [&] {
        under_way_then = window->SendUnderWay();
        const UniqueFd peer = connect_loopback(sms_port);
        EXPECT_TRUE(peer.valid() && send_all(peer.get(), "during the send\r\n"));
        for (QAction* command : {window->N4, window->N9, window->N3}) command->trigger();
        window->close();
    });

    struct AtTheBox {
        bool terminated = true;
        bool receiver_active = false;
        bool busy_cursor = true;
    } at_box;
    script.then([&](QDialog& box) {
        at_box = {Application->Terminated(), window->IdTCPServer1.Active(), QGuiApplication::overrideCursor() != nullptr};
        press("OK")(box);
    });

    since_start.start();
    ticker.start();
    window->N4->trigger();
    const qint64 took = since_start.elapsed();

    EXPECT_TRUE(under_way_then);
    EXPECT_GE(took, 1400);  // the whole connect wait, with timer rounding
    EXPECT_LT(took, 2 * 1500) << "a second send ran";
    // The timer went on firing all through the wait, with no gap near its length.
    EXPECT_GE(seen.ticks, 20);
    EXPECT_LT(seen.worst_gap_ms, 750);
    EXPECT_TRUE(seen.line_shown) << "a received line reached the field during the send";
    EXPECT_FALSE(seen.busy_cursor_early);
    EXPECT_TRUE(seen.busy_cursor_later);

    // The time-out's box as before, with no command and no close run before it.
    ASSERT_EQ(script.seen().size(), 3u);
    const SeenBox& box = script.seen()[2];
    EXPECT_EQ(box.caption, q("Tarnel"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text.split(u'\n'), QStringList({q("Socket Error # 10060"), q("Connection timed out.")}));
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

TEST_F(SendToASilentPeer, TheNextSendStartsAfreshAndACloseAfterItTakesEffectAtOnce) {
    window->IdTCPClient1.ConnectTimeout = 200ms;
    for (int send = 0; send < 2; ++send) {
        script.then(press("OK"));
        window->N4->trigger();
        ASSERT_EQ(script.seen().size(), 3u + send);
        EXPECT_EQ(script.seen().back().text.split(u'\n').front(), q("Socket Error # 10060"));
        EXPECT_FALSE(window->SendUnderWay());
        EXPECT_FALSE(Application->Terminated());
    }
    QTimer::singleShot(0, window.get(), [&] { window->close(); });
    EXPECT_EQ(run_loop_until_end(), 0);
    EXPECT_FALSE(window->IdTCPServer1.Active());
}

}  // namespace
}  // namespace tarnel::test
