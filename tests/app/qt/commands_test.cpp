// The menu commands over real sockets on port 8080 (in the test's own network): turn-on, send,
// exit and close, and the received lines on their way into the field.
#include <gtest/gtest.h>

#include "app/qt/Tarnel_code.h"
#include "app/qt/application.h"
#include "tests/app/qt/gui_test_support.h"
#include "tests/support/loopback.h"
#include "tests/support/poll_until.h"
#include "tests/support/private_network.h"
#include "tests/support/test_network.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {
namespace {

using namespace std::string_literals;

const QString kDefaultAddress = QString::fromUtf16(kDefaultServerAddress);

enum class Messaging { Off, On };

class Commands : public GreetedWindow {
protected:
    // Turn-on with `address` typed over the default and OK.
    void turn_on(const QString& address) {
        script.then(type(address, press("OK")));
        window->N3->trigger();
        expect_state(Messaging::On);
    }

    void expect_state(Messaging state) const {
        const bool on = state == Messaging::On;
        EXPECT_EQ(window->IdTCPServer1.Active(), on);
        EXPECT_EQ(window->IdTCPServer1.BoundPort(), on ? sms_port : 0);
        EXPECT_EQ(window->N3->isEnabled(), !on);
        EXPECT_EQ(window->N4->isEnabled(), on);
        EXPECT_EQ(window->ip1->isEnabled(), on);
        EXPECT_TRUE(window->N9->isEnabled());
        EXPECT_FALSE(window->N6->isEnabled());
        EXPECT_TRUE(window->N7->isEnabled());
        EXPECT_TRUE(window->N8->isEnabled());
        for (const QMenu* title : {window->N1, window->N2, window->N5}) EXPECT_TRUE(title->menuAction()->isEnabled());
    }

    // Every text the received field takes on, in order.
    QStringList& record_received() {
        QObject::connect(window->sms_recieve, &QLineEdit::textChanged, window.get(),
                         [this](const QString& text) { received_.push_back(text); });
        return received_;
    }

    static void send_raw(std::string_view bytes) {
        const UniqueFd peer = connect_loopback(sms_port);
        ASSERT_TRUE(peer.valid());
        ASSERT_TRUE(send_all(peer.get(), bytes));
    }

private:
    QStringList received_;
};

TEST_F(Commands, TheMenuGoesFromOffToOnWithTheTurnOn) {
    expect_state(Messaging::Off);
    turn_on(q("127.0.0.1"));
    EXPECT_EQ(window->IdTCPServer1.DefaultPort, sms_port);
}

struct TurnOnCase {
    const char* what;
    Answer answer;
    std::string stored;  // empty: the default
    bool stores_default;
};

class TurnOnAnswers : public Commands, public ::testing::WithParamInterface<TurnOnCase> {};

TEST_P(TurnOnAnswers, StoreWhatTheBoxGivesAndStartTheReceiver) {
    script.then(GetParam().answer);
    window->N3->trigger();

    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[1].caption, q("Ищем сервер"));
    EXPECT_EQ(script.seen()[1].field_text, kDefaultAddress);
    const std::string expected = GetParam().stores_default ? kDefaultAddress.toStdString() : GetParam().stored;
    EXPECT_EQ(server_ip, expected);
    expect_state(Messaging::On);
}

INSTANTIATE_TEST_SUITE_P(
    Box, TurnOnAnswers,
    ::testing::Values(TurnOnCase{"Cancel", press("Cancel"), {}, true},
                      TurnOnCase{"Esc", key(Qt::Key_Escape), {}, true},
                      TurnOnCase{"CloseButton", close_box(), {}, true},
                      TurnOnCase{"OkUntouched", press("OK"), {}, true},
                      TurnOnCase{"Typed", type(q("127.0.0.1"), press("OK")), "127.0.0.1", false},
                      TurnOnCase{"BlanksKept", type(q(" 127.0.0.1 "), key(Qt::Key_Return)), " 127.0.0.1 ", false},
                      TurnOnCase{"Cleared", clear(press("OK")), "", false},
                      TurnOnCase{"CyrillicName", type(q("сервер"), press("OK")), "\xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80", false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(DefaultAddress, IsADottedPrivateNetworkIPv4Address) {
    const QStringList fields = QString::fromUtf16(kDefaultServerAddress).split(u'.');
    ASSERT_EQ(fields.size(), 4);
    int octet[4];
    for (int i = 0; i < 4; ++i) {
        bool number = false;
        octet[i] = fields[i].toInt(&number);
        ASSERT_TRUE(number && octet[i] >= 0 && octet[i] <= 255 && fields[i] == QString::number(octet[i]));
    }
    EXPECT_TRUE(octet[0] == 10 || (octet[0] == 172 && octet[1] >= 16 && octet[1] <= 31) ||
                (octet[0] == 192 && octet[1] == 168));
}

class PortTaken : public Commands, public ::testing::WithParamInterface<const char*> {};

TEST_P(PortTaken, TurnOnShowsTheBindErrorUnchangedStaysOffAndWorksOnceThePortIsFree) {
    UniqueFd other_listener = listen_loopback(sms_port, 15, GetParam());
    ASSERT_TRUE(other_listener.valid());

    script.then(type(q("127.0.0.1"), press("OK"))).then(press("OK"));
    window->N3->trigger();
    ASSERT_EQ(script.seen().size(), 3u);
    const SeenBox& box = script.seen()[2];
    EXPECT_EQ(box.caption, q("Tarnel"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList{q("OK")});
    EXPECT_EQ(box.text, q("Could not bind socket. Address and port are already in use."));
    expect_state(Messaging::Off);
    EXPECT_EQ(server_ip, "127.0.0.1");  // stored before the start failed
    EXPECT_EQ(window->IdTCPServer1.DefaultPort, sms_port);

    other_listener.reset();
    script.then(type(q("127.0.0.1"), press("OK")));
    window->N3->trigger();
    ASSERT_EQ(script.seen().size(), 4u);
    EXPECT_EQ(script.seen()[3].field_text, kDefaultAddress);  // the default again, not the last entry
    expect_state(Messaging::On);
}

INSTANTIATE_TEST_SUITE_P(ByAnotherListener, PortTaken, ::testing::Values("0.0.0.0", "127.0.0.1"),
                         [](const auto& info) { return info.index == 0 ? "OnAllAddresses"s : "OnLoopback"s; });

TEST_F(Commands, ASendShowsTheTextInThisCopysReceivedFieldAndLeavesTheOutgoingFieldAlone) {
    turn_on(q("127.0.0.1"));
    const QStringList& received = record_received();
    // One at a time: lines of different connections show in the order their workers queue them.
    for (const QString& text : {q("Привет"), q("   "), q("Привет, мир!")}) {
        window->sms_send->setText(text);
        window->N4->trigger();
        EXPECT_EQ(window->sms_send->text(), text);
        if (!text.trimmed().isEmpty()) {
            ASSERT_TRUE(wait_until([&] { return window->sms_recieve->text() == text; }));
        }
    }
    EXPECT_EQ(received, QStringList({q("Привет"), q("Привет, мир!")}));  // the blank line shows nothing
    expect_state(Messaging::On);
}

// The address as typed goes to the lookup in Unicode: a computer named in Cyrillic, which the
// tests' own hosts file maps to this copy's receiver, gets the line.
TEST_F(Commands, ASendToAComputerNamedInCyrillicArrives) {
    if (!hosts_file_of_private_network()) GTEST_SKIP() << "the tests' own hosts file is not in use here";
    turn_on(QString::fromUtf8(kCyrillicPeerName));
    window->sms_send->setText(q("Привет"));
    window->N4->trigger();
    EXPECT_EQ(script.seen().size(), 2u);  // the greeting, the input box: no error box
    EXPECT_TRUE(wait_until([&] { return window->sms_recieve->text() == q("Привет"); }));
}

struct SendCase {
    const char* what;
    const char* text;
    bool error_dialog;
};

class SendToAListener : public Commands, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendToAListener, SendsTheFieldAsOneLineUnlessItIsEmpty) {
    turn_on(q("127.0.0.1"));
    window->IdTCPServer1.SetActive(false);  // the test listens on the port instead
    const UniqueFd listener = listen_loopback(sms_port, 15);
    ASSERT_TRUE(listener.valid());

    const QString text = q(GetParam().text);
    window->sms_send->setText(text);
    if (GetParam().error_dialog) script.then(press("OK"));
    window->N4->trigger();

    if (GetParam().error_dialog) {
        ASSERT_EQ(script.seen().size(), 3u);  // the greeting, the input box, this one
        const SeenBox& box = script.seen()[2];
        EXPECT_EQ(box.caption, q("Error"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.text, q("Ваше сообщение должно содержать хотябы один символ"));
        EXPECT_EQ(box.buttons, QStringList{q("OK")});
        EXPECT_FALSE(connection_pending(listener.get()));  // the send is synchronous: none was tried
    } else {
        ASSERT_TRUE(connection_pending(listener.get()));
        const UniqueFd connection(::accept(listener.get(), nullptr, nullptr));
        std::string bytes;
        ASSERT_TRUE(wait_for_end(connection.get(), 10s, &bytes));
        EXPECT_EQ(bytes, GetParam().text + "\r\n"s);
    }
    EXPECT_EQ(window->sms_send->text(), text);
    EXPECT_EQ(server_ip, "127.0.0.1");
    EXPECT_TRUE(window->N4->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Field, SendToAListener,
                         ::testing::Values(SendCase{"Empty", "", true}, SendCase{"Letter", "x", false},
                                           SendCase{"OnlyBlanks", "   ", false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Commands, ARefusedSendShowsTheSocketErrorAndTheStateStaysOn) {
    turn_on(q("127.0.0.1"));
    window->IdTCPServer1.SetActive(false);  // nobody listens on the port now
    window->sms_send->setText(q("x"));
    for (int attempt = 0; attempt < 2; ++attempt) {  // each send starts from nothing
        script.then(press("OK"));
        window->N4->trigger();
        const SeenBox& box = script.seen().back();
        EXPECT_EQ(box.caption, q("Tarnel"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.text.split(u'\n'), QStringList({q("Socket Error # 10061"), q("Connection refused.")}));
    }
    EXPECT_EQ(window->sms_send->text(), q("x"));
    EXPECT_EQ(server_ip, "127.0.0.1");
    EXPECT_TRUE(window->N4->isEnabled());
    EXPECT_FALSE(window->N3->isEnabled());
}

struct PeerCase {
    const char* what;
    std::string bytes;
    QStringList lines;  // the texts of the lines, in order
};

// Whether `shown` holds lines of `lines` only, in their order, and ends with the last of them.
bool in_order_ending_with_the_last(const QStringList& shown, const QStringList& lines) {
    if (shown.isEmpty() || shown.back() != lines.back()) return false;
    qsizetype next = 0;
    for (const QString& text : shown) {
        next = lines.indexOf(text, next);
        if (next < 0) return false;
        ++next;
    }
    return true;
}

class LinesFromAPeer : public Commands, public ::testing::WithParamInterface<PeerCase> {};

// Lines that come together show together: the field may skip to the last of them, but never
// shows them out of their order.
TEST_P(LinesFromAPeer, ReplaceTheReceivedFieldsTextInTheirOrderEndingWithTheLast) {
    turn_on(q("127.0.0.1"));
    const QStringList& received = record_received();
    send_raw(GetParam().bytes);
    ASSERT_TRUE(wait_until([&] { return window->sms_recieve->text() == GetParam().lines.back(); }));
    EXPECT_TRUE(in_order_ending_with_the_last(received, GetParam().lines)) << received.join(u'|').toStdString();
}

TEST_F(Commands, ALongReceivedLineShowsFromItsFirstCharacter) {
    turn_on(q("127.0.0.1"));
    const std::string line = "start " + std::string(16000, 'x') + " end";
    send_raw(line + "\r\n");
    ASSERT_TRUE(wait_until([&] { return window->sms_recieve->text().size() == qsizetype(line.size()); }));
    EXPECT_EQ(window->sms_recieve->cursorPosition(), 0);
    // What is drawn: the start of the text at the field's left edge.
    QLineEdit& field = *window->sms_recieve;
    EXPECT_LT(field.cursorPositionAt(QPoint(field.width() / 4, field.height() / 2)), 100) << "a character near the start is drawn there";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LinesFromAPeer,
    ::testing::Values(PeerCase{"Plain", "abc\r\n", {q("abc")}},
                      PeerCase{"Windows1251", "\xCF\xF0\xE8\xE2\xE5\xF2\r\n", {q("Привет")}},
                      PeerCase{"NulInside", "ab\0cd\r\n"s, {q("ab")}},
                      // what `echo привет | nc -N HOST 8080` sends from a UTF-8 terminal
                      PeerCase{"Utf8AsEchoAndNcSendIt", "привет\n", {q("привет")}},
                      PeerCase{"Windows1251ThenUtf8EachReadAsItCame", "\xB8\xEB\xEA\xE0\r\nЁлка\r\n",
                               {q("ёлка"), q("Ёлка")}},
                      PeerCase{"Utf8WithoutItsDirectionOverride", "\u202Eпривет\r\n", {q("привет")}},
                      PeerCase{"ThreeInOrder", "one\r\ntwo\r\nthree\r\n", {q("one"), q("two"), q("three")}},
                      PeerCase{"BlankLinesSkippedAndTrimmed", "\r\n   \r\n  last \r\n", {q("last")}}),
    [](const auto& info) { return std::string(info.param.what); });

// What is still on its way when the window goes is dropped; the sanitizer builds watch that
// nothing touches the window after it has gone.
TEST_F(Commands, AWindowThatGoesWithLinesOnTheirWayDropsThem) {
    turn_on(q("127.0.0.1"));
    const QPointer<QLineEdit> field = window->sms_recieve;
    std::vector<UniqueFd> peers;
    for (int i = 0; i < 8; ++i) {
        peers.push_back(connect_loopback(sms_port));
        ASSERT_TRUE(peers.back().valid());
        ASSERT_TRUE(send_all(peers.back().get(), "late " + std::to_string(i) + "\r\n"));
    }
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field.isNull());
}

TEST_F(Commands, LinesReachTheReceivedFieldWhileABoxIsOpen) {
    turn_on(q("127.0.0.1"));
    script.then([this](QDialog& box) {
        send_raw("during the box\r\n");
        when([this] { return window->sms_recieve->text() == q("during the box"); }, press("OK"))(box);
    });
    window->N4->trigger();  // the empty field's error dialog
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[2].caption, q("Error"));
    EXPECT_EQ(window->sms_recieve->text(), q("during the box"));
}

// Counts the close events the window is sent.
class CloseCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) ++count;
        return false;
    }
};

enum class Way { Exit, Close };

struct EndCase {
    const char* what;
    bool turned_on;
    Way way;
};

class EndOfProgram : public Commands, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndOfProgram, EndsTheLoopAndStopsTheReceiverOnlyTheCloseRunsTheCloseHandler) {
    if (GetParam().turned_on) turn_on(q("127.0.0.1"));
    CloseCounter closes;
    window->installEventFilter(&closes);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    QTimer::singleShot(0, window.get(), [&] {
        if (GetParam().way == Way::Exit)
            window->N9->trigger();
        else
            window->close();
    });
    EXPECT_EQ(run_loop_until_end(), 0);
    EXPECT_EQ(closes.count, GetParam().way == Way::Close ? 1 : 0);
    EXPECT_FALSE(window->IdTCPServer1.Active());
    EXPECT_TRUE(window->isVisible());  // not hidden: it goes when it is destroyed
    window->removeEventFilter(&closes);
}

INSTANTIATE_TEST_SUITE_P(Ways, EndOfProgram,
                         ::testing::Values(EndCase{"ExitWhenOff", false, Way::Exit}, EndCase{"ExitWhenOn", true, Way::Exit},
                                           EndCase{"CloseWhenOff", false, Way::Close},
                                           EndCase{"CloseWhenOn", true, Way::Close}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Commands, AfterTheExitCommandAClosingWindowRunsNoCloseHandler) {
    turn_on(q("127.0.0.1"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTimer::singleShot(0, window.get(), [&] {
        window->N9->trigger();
        window->IdTCPServer1.SetActive(true);  // a close handler that ran would stop it again
        window->close();
    });
    EXPECT_EQ(run_loop_until_end(), 0);
    EXPECT_TRUE(window->IdTCPServer1.Active());
}

class StopTimesOut : public Commands, public ::testing::WithParamInterface<Way> {};

TEST_P(StopTimesOut, ShowsTheErrorWithAFullStopAndTheProgramRunsOnUntilAStopSucceeds) {
    // Shared with the worker, and let go before the window goes, however the test ends.
    const auto held = std::make_shared<HeldHandler>();
    const std::unique_ptr<HeldHandler, void (*)(HeldHandler*)> let_go(held.get(), [](HeldHandler* h) { h->release(); });
    window->IdTCPServer1.OnExecute = [held](TIdPeerThread&) { held->hold(); };
    window->IdTCPServer1.TerminateWaitTime = 500;
    turn_on(q("127.0.0.1"));
    const UniqueFd peer = connect_loopback(sms_port);
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(held->wait_entered());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    script.then(press("OK"));
    bool ran_on = false;
    QTimer::singleShot(0, window.get(), [&] {
        if (GetParam() == Way::Exit)
            window->N9->trigger();
        else
            window->close();
        ran_on = !Application->Terminated() && window->isVisible() && window->N4->isEnabled();
        held->release();
        EXPECT_TRUE(wait_until([&] { return window->IdTCPServer1.WorkerCount() == 0; }));
        window->N9->trigger();  // the stop now succeeds, and the program ends
    });
    EXPECT_EQ(run_loop_until_end(), 0);
    EXPECT_TRUE(ran_on);
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[2].caption, q("Tarnel"));
    EXPECT_EQ(script.seen()[2].icon, QMessageBox::Critical);
    EXPECT_EQ(script.seen()[2].text, q("Terminate Thread Timeout."));
    EXPECT_FALSE(window->IdTCPServer1.Active());
}

INSTANTIATE_TEST_SUITE_P(Ways, StopTimesOut, ::testing::Values(Way::Exit, Way::Close),
                         [](const auto& info) { return info.param == Way::Exit ? "Exit"s : "Close"s; });

TEST_F(Commands, AFloodThatFillsTheQueueNeitherLosesLinesNorHoldsUpTheExit) {
    turn_on(q("127.0.0.1"));
    QStringList& received = record_received();
    // More lines than the hand-off holds, sent while the window handles no event: the worker
    // waits for room, and the peer's writes wait behind it.
    constexpr int kLines = 3000;
    std::string bytes;
    for (int i = 1; i <= kLines; ++i) bytes += std::to_string(i) + "\r\n";
    const UniqueFd flood = connect_loopback(sms_port);
    ASSERT_TRUE(flood.valid());
    ASSERT_TRUE(send_all(flood.get(), bytes));

    // Every line is handed over; the field shows them in their order, one per batch, and ends
    // with the last.
    const LineHandOff& queue = window->ReceivedLines();
    ASSERT_TRUE(wait_until([&] { return queue.delivered() == kLines; }));
    ASSERT_FALSE(received.isEmpty());
    for (qsizetype i = 1; i < received.size(); ++i) ASSERT_LT(received[i - 1].toInt(), received[i].toInt());
    EXPECT_EQ(received.back(), QString::number(kLines));

    // Again, far more than the socket buffers hold, and the exit's stop comes while the worker
    // waits for room and the peer's writes wait behind it: the stop must end that wait, not
    // time out (a timed-out stop would show a box the script does not answer).
    std::string more;
    for (int i = 1; i <= 200000; ++i) more += std::to_string(i) + "\r\n";
    const UniqueFd second = connect_loopback(sms_port);
    ASSERT_TRUE(second.valid());
    std::thread second_writer([&] { send_all(second.get(), more); });
    // Without handling any event, so the queue cannot drain.
    ASSERT_TRUE(poll_until([&] { return queue.waiting() == queue.capacity(); }, 20s)) << "the worker now waits for room";
    window->N9->trigger();
    second_writer.join();  // the stop shut the connection: the peer's write fails and ends
    EXPECT_FALSE(window->IdTCPServer1.Active()) << "the stop ended the waiting worker";
    EXPECT_EQ(run_loop_until_end(), 0) << "and the program ends";
}

}  // namespace
}  // namespace tarnel::test
