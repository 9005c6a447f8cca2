// The desktop notification of a received line, against a notification server of the test's own
// on a session bus of the test's own, and the screen-reader announcement of each shown line.
#include <gtest/gtest.h>

#include "app/qt/Tarnel_code.h"
#include "app/qt/arrival_announcement.h"
#include "app/qt/arrival_notification.h"
#include "tests/app/qt/gui_test_support.h"
#include "tests/support/loopback.h"
#include "tests/support/silent_bus.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {
namespace {

// The fake server as a child process: every call it took, in order.
class NotificationServer {
public:
    explicit NotificationServer(const QStringList& options = {}) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read_records(); });
        process_.start(QStringLiteral(TARNEL_FAKE_NOTIFICATION_SERVER), options);
        ready_ = wait_until([this] { return !events_.isEmpty() && events_.front() == QLatin1String("ready"); }, 20s);
    }
    ~NotificationServer() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    bool ready() const { return ready_; }
    bool saw(const QString& event) const { return events_.contains(event); }

    std::vector<QJsonObject> calls(const QString& method) const {
        std::vector<QJsonObject> found;
        for (const QJsonObject& call : calls_)
            if (call[QLatin1String("call")].toString() == method) found.push_back(call);
        return found;
    }
    std::vector<QJsonObject> notifies() const { return calls(QStringLiteral("Notify")); }

    // Emits the action (after the token, when there is one), as a click on the popup does.
    bool invoke(qint64 id, const QString& action, const QString& token = {}) {
        const qsizetype before = events_.size();
        QString command = QStringLiteral("invoke %1 %2").arg(id).arg(action);
        if (!token.isEmpty()) command += u' ' + token;
        process_.write((command + u'\n').toUtf8());
        return wait_until([&] { return events_.size() > before && events_.back() == QLatin1String("invoked"); }, 10s);
    }

private:
    void read_records() {
        while (process_.canReadLine()) {
            const QJsonObject record = QJsonDocument::fromJson(process_.readLine()).object();
            if (record.contains(QLatin1String("event")))
                events_ << record[QLatin1String("event")].toString();
            else
                calls_.push_back(record);
        }
    }

    QProcess process_;
    QStringList events_;
    std::vector<QJsonObject> calls_;
    bool ready_ = false;
};

QString body_of(const QJsonObject& notify) { return notify[QLatin1String("body")].toString(); }

class ArrivalOnTheDesktop : public GreetedWindow {
protected:
    void SetUp() override {
        GreetedWindow::SetUp();
        // The address is never sent to: only the receiver counts here. Nothing is typed, as
        // typed keys crash Qt 6.4's Wayland plugin on a compositor with no keyboard.
        script.then(press("OK"));
        window->N3->trigger();
        ASSERT_TRUE(window->IdTCPServer1.Active());
        other.setWindowTitle(q("another program"));
        other.resize(200, 100);
        activate(*window);
    }

    static void activate(QWidget& widget) {
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        widget.activateWindow();
        ASSERT_TRUE(wait_until([&] { return QApplication::activeWindow() == &widget; }, 10s)) << "never became active";
    }

    void go_behind() { activate(other); }

    // A line from a peer, once the field shows it as `shown`.
    void line_arrives(const std::string& text, const QString& shown) {
        const UniqueFd peer = connect_loopback(sms_port);
        ASSERT_TRUE(peer.valid());
        ASSERT_TRUE(send_all(peer.get(), text + "\r\n"));
        ASSERT_TRUE(wait_until([&] { return window->sms_recieve->text() == shown; })) << window->sms_recieve->text().toStdString();
    }
    void line_arrives(const char* ascii) { line_arrives(ascii, QString::fromLatin1(ascii)); }

    QWidget other;
};

struct ServerKind {
    const char* name;
    QStringList options;
    QString body;  // what it is given for kMarkedUpLine
};

// Markup characters, a control character, and Cyrillic in Windows-1251 ("привет").
const std::string kMarkedUpLine = "<a href=\"http://x/\">&'</a>\x01 \xEF\xF0\xE8\xE2\xE5\xF2";
const QString kMarkedUpLineShown = q("<a href=\"http://x/\">&'</a>\x01 привет");

void PrintTo(const ServerKind& kind, std::ostream* os) { *os << kind.name; }

class ArrivalToAServer : public ArrivalOnTheDesktop, public ::testing::WithParamInterface<ServerKind> {};

TEST_P(ArrivalToAServer, ALineWhileBehindGivesOneNotifyWithItsTextEscapedForTheServersMarkupAndTheHints) {
    NotificationServer server(GetParam().options);
    ASSERT_TRUE(server.ready());
    go_behind();
    line_arrives(kMarkedUpLine, kMarkedUpLineShown);
    ASSERT_TRUE(wait_until([&] { return !server.notifies().empty(); }, 10s)) << "no Notify";
    const QJsonObject notify = server.notifies().front();
    EXPECT_EQ(body_of(notify), GetParam().body);
    EXPECT_EQ(notify[QLatin1String("summary")].toString(), q("Tarnel"));
    EXPECT_EQ(notify[QLatin1String("app_name")].toString(), q("Tarnel"));
    EXPECT_EQ(notify[QLatin1String("replaces_id")].toInteger(), 0);
    const QJsonObject hints = notify[QLatin1String("hints")].toObject();
    EXPECT_EQ(hints[QLatin1String("desktop-entry")].toString(), q("tarnel"));
    EXPECT_EQ(hints[QLatin1String("category")].toString(), q("im.received"));
    EXPECT_EQ(hints[QLatin1String("sound-name")].toString(), q("message-new-instant"));
    EXPECT_TRUE(notify[QLatin1String("actions")].toArray().contains(q("default")));
    EXPECT_EQ(server.notifies().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ArrivalToAServer,
    ::testing::Values(ServerKind{"WithMarkup", {}, q("&lt;a href=&quot;http://x/&quot;&gt;&amp;&#39;&lt;/a&gt;\uFFFD привет")},
                      ServerKind{"WithoutMarkup", {QStringLiteral("--no-markup")}, q("<a href=\"http://x/\">&'</a>\uFFFD привет")}),
    [](const ::testing::TestParamInfo<ServerKind>& kind) { return std::string(kind.param.name); });

TEST_F(ArrivalOnTheDesktop, ALineWhileTheWindowIsActiveGivesNoNotify) {
    NotificationServer server;
    ASSERT_TRUE(server.ready());
    line_arrives("seen at once");
    go_behind();
    line_arrives("missed");
    // The server takes calls in order: had the first line made one, it would be first.
    ASSERT_TRUE(wait_until([&] { return !server.notifies().empty(); }, 10s));
    EXPECT_EQ(body_of(server.notifies().front()), q("missed"));
}

TEST_F(ArrivalOnTheDesktop, ABurstReplacesOnePopupAFewTimesEndingOnItsLastLine) {
    NotificationServer server;
    ASSERT_TRUE(server.ready());
    go_behind();
    constexpr int kLines = 50;
    const UniqueFd peer = connect_loopback(sms_port);
    ASSERT_TRUE(peer.valid());
    {
        // 50 lines over one second.
        const std::jthread burst([&peer] {
            for (int n = 1; n <= kLines; ++n) {
                if (!send_all(peer.get(), "line " + std::to_string(n) + "\r\n")) return;
                std::this_thread::sleep_for(20ms);
            }
        });
        ASSERT_TRUE(wait_until([&] { return window->sms_recieve->text() == q("line 50"); }));
    }
    ASSERT_TRUE(wait_until([&] { return !server.notifies().empty() && body_of(server.notifies().back()) == q("line 50"); }, 10s))
        << "the last line never reached the popup";
    // Nothing is left to show: no further call comes after the one with the last line.
    QTest::qWait(static_cast<int>(2 * ArrivalNotification::kDebounce.count()));
    const std::vector<QJsonObject> notifies = server.notifies();
    EXPECT_LE(notifies.size(), 3u);
    EXPECT_EQ(body_of(notifies.back()), q("line 50"));
    EXPECT_EQ(notifies.front()[QLatin1String("replaces_id")].toInteger(), 0);
    const qint64 id = notifies.front()[QLatin1String("id")].toInteger();
    for (std::size_t n = 1; n < notifies.size(); ++n)
        EXPECT_EQ(notifies[n][QLatin1String("replaces_id")].toInteger(), id) << "call " << n + 1 << " stacked a popup";
}

TEST_F(ArrivalOnTheDesktop, ComingToTheWindowWithdrawsThePopup) {
    NotificationServer server;
    ASSERT_TRUE(server.ready());
    go_behind();
    line_arrives("to be withdrawn");
    ASSERT_TRUE(wait_until([&] { return !server.notifies().empty(); }, 10s));
    const qint64 id = server.notifies().front()[QLatin1String("id")].toInteger();
    EXPECT_TRUE(server.calls(QStringLiteral("CloseNotification")).empty());
    activate(*window);
    ASSERT_TRUE(wait_until([&] { return !server.calls(QStringLiteral("CloseNotification")).empty(); }, 10s));
    EXPECT_EQ(server.calls(QStringLiteral("CloseNotification")).front()[QLatin1String("id")].toInteger(), id);
}

// The user comes back while the server has not answered yet, with a server slow enough to see it.
TEST_F(ArrivalOnTheDesktop, ComingBackBeforeTheServerAnswersShowsNothingOrWithdrawsItOnceAnswered) {
    constexpr int kReplyDelayMs = 1500;
    NotificationServer server({QStringLiteral("--reply-delay-ms"), QString::number(kReplyDelayMs)});
    ASSERT_TRUE(server.ready());

    // While the server is still asked what it can show: no popup at all.
    go_behind();
    line_arrives("back at once");
    ASSERT_TRUE(wait_until([&] { return !server.calls(QStringLiteral("GetCapabilities")).empty(); }, 10s));
    activate(*window);
    QTest::qWait(2 * kReplyDelayMs);
    EXPECT_TRUE(server.notifies().empty());

    // The next line behind shows and stays.
    go_behind();
    line_arrives("stays");
    ASSERT_TRUE(wait_until([&] { return !server.notifies().empty(); }, 10s));
    QTest::qWait(2 * kReplyDelayMs);
    EXPECT_TRUE(server.calls(QStringLiteral("CloseNotification")).empty());

    // While the popup's own call waits for its answer: withdrawn once the answer names it.
    line_arrives("back soon");
    ASSERT_TRUE(wait_until([&] { return server.notifies().size() == 2; }, 10s));
    activate(*window);
    ASSERT_TRUE(wait_until([&] { return !server.calls(QStringLiteral("CloseNotification")).empty(); }, 10s));
    EXPECT_EQ(server.calls(QStringLiteral("CloseNotification")).front()[QLatin1String("id")].toInteger(),
              server.notifies().front()[QLatin1String("id")].toInteger());
}

// A box of the program's own up means the user is at the program.
TEST_F(ArrivalOnTheDesktop, ALineWhileABoxOfTheProgramIsUpGivesNoNotify) {
    NotificationServer server;
    ASSERT_TRUE(server.ready());
    QMessageBox box(QMessageBox::Critical, q("Error"), q("a box of the program's"));
    box.setWindowModality(Qt::ApplicationModal);  // as every box of the program is, run by exec()
    activate(box);
    line_arrives("seen with the box up");
    box.hide();
    go_behind();
    line_arrives("missed");
    ASSERT_TRUE(wait_until([&] { return !server.notifies().empty(); }, 10s));
    EXPECT_EQ(body_of(server.notifies().front()), q("missed"));
}

// The user comes to the window while a popup's call waits for its answer, and leaves again; a
// line that arrives before the answer is still shown.
TEST_F(ArrivalOnTheDesktop, ALineAfterAQuickVisitDuringACallIsShown) {
    NotificationServer server({QStringLiteral("--reply-delay-ms"), QStringLiteral("1500")});
    ASSERT_TRUE(server.ready());
    go_behind();
    line_arrives("before the visit");
    ASSERT_TRUE(wait_until([&] { return server.notifies().size() == 1; }, 10s));
    activate(*window);
    go_behind();
    line_arrives("after the visit");
    EXPECT_TRUE(wait_until([&] { return !server.notifies().empty() && body_of(server.notifies().back()) == q("after the visit"); }, 10s))
        << "the line after the visit never reached a popup";
}

// A server that answers a Notify after the window stopped waiting still shows its popup: the
// next line replaces that one instead of stacking a second.
TEST_F(ArrivalOnTheDesktop, APopupAnsweredLateIsReplacedByTheNextLine) {
    const auto late = ArrivalNotification::kCallPatience + 1s;
    NotificationServer server({QStringLiteral("--notify-delay-ms"), QString::number(late.count())});
    ASSERT_TRUE(server.ready());
    go_behind();
    line_arrives("answered late");
    ASSERT_TRUE(wait_until([&] { return server.notifies().size() == 1; }, 10s));
    ASSERT_TRUE(wait_until([&] { return server.saw(q("answered Notify")); }, late + 10s));
    QTest::qWait(100);  // the answer's way over the bus, far shorter than the line's below
    line_arrives("the next line");
    ASSERT_TRUE(wait_until([&] { return server.notifies().size() == 2; }, 10s));
    EXPECT_EQ(server.notifies()[1][QLatin1String("replaces_id")].toInteger(), server.notifies()[0][QLatin1String("id")].toInteger())
        << "a second popup stacked on the late one";
}

TEST_F(ArrivalOnTheDesktop, ThePopupsDefaultActionBringsTheWindowUpAndTheOtherActionsDoNot) {
    NotificationServer server;
    ASSERT_TRUE(server.ready());
    go_behind();
    line_arrives("click me");
    ASSERT_TRUE(wait_until([&] { return !server.notifies().empty(); }, 10s));
    const qint64 id = server.notifies().front()[QLatin1String("id")].toInteger();

    ASSERT_TRUE(server.invoke(id + 1, q("default")));  // another program's popup
    ASSERT_TRUE(server.invoke(id, q("other")));
    // Signals come in order: had either of those raised the window, it would be active by now.
    ASSERT_TRUE(server.invoke(id, q("nothing")));
    EXPECT_NE(QApplication::activeWindow(), window.get());

    ASSERT_TRUE(server.invoke(id, q("default"), q("token-from-the-server")));
    EXPECT_TRUE(wait_until([&] { return QApplication::activeWindow() == window.get(); }, 10s)) << "the window stayed behind";
    EXPECT_TRUE(wait_until([&] { return !server.calls(QStringLiteral("CloseNotification")).empty(); }, 10s));
}

TEST_F(ArrivalOnTheDesktop, WithNoServerLinesAreShownAndTheNextServerGetsTheNextLine) {
    go_behind();
    for (const char* line : {"first, to nobody", "second, to nobody"}) line_arrives(line);
    activate(*window);  // the window still answers the desktop
    go_behind();
    NotificationServer server;
    ASSERT_TRUE(server.ready());
    // Past the pause after the last try, so this line goes at once.
    QTest::qWait(static_cast<int>(ArrivalNotification::kDebounce.count()));
    line_arrives("third, to a server");
    ASSERT_TRUE(wait_until([&] { return !server.notifies().empty(); }, 10s));
    EXPECT_EQ(body_of(server.notifies().back()), q("third, to a server"));
}

// A window of the test's own behind another.
struct WindowBehind {
    QWidget window;
    QWidget other;
    bool shown() {
        window.show();
        other.show();
        other.activateWindow();
        return wait_until([&] { return QApplication::activeWindow() == &other; }, 10s);
    }
};

TEST(ArrivalNotificationWithoutABus, TakesLinesAndGoesWithoutACall) {
    WindowBehind behind;
    ASSERT_TRUE(behind.shown());
    QWidget& window = behind.window;
    static int connects = 0;
    {
        ArrivalNotification notification(window, []() -> std::optional<QDBusConnection> {
            ++connects;
            return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
        });
        notification.line_arrived(q("nobody hears"));
        // Once the session bus has answered.
        ASSERT_TRUE(wait_until([] { return connects > 0; }, 10s));
        for (int n = 0; n < 3; ++n) notification.line_arrived(q("nobody hears"));
        QTest::qWait(100);
    }
    EXPECT_EQ(connects, 1);  // tried once, then left alone
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

// Ends the test process, as a failure, unless disarmed in time: a window held for good would
// hold the test with it.
class Watchdog {
public:
    Watchdog(std::chrono::seconds patience, const char* what)
        : thread_([this, patience, what] {
              const auto until = std::chrono::steady_clock::now() + patience;
              while (!disarmed_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
              if (disarmed_) return;
              std::fprintf(stderr, "FAILED: %s\n", what);
              std::_Exit(1);
          }) {}
    void disarm() { disarmed_ = true; }

private:
    std::atomic<bool> disarmed_{false};
    std::jthread thread_;
};

TEST(ArrivalNotificationOnASilentBus, NeverHoldsTheWindow) {
    const SilentBus bus;
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.address()));
    WindowBehind behind;
    ASSERT_TRUE(behind.shown());
    Watchdog watchdog(20s, "a line held the window on a bus that never answers");
    {
        ArrivalNotification notification(behind.window);
        notification.line_arrived(q("to a bus that never answers"));
        // Past the bus's time to answer: the window's loop still turns, and later lines return.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(10ms);
        QTest::qWait(static_cast<int>((ArrivalNotification::kProbePatience + 500ms).count()));
        EXPECT_GT(ticks, 0);
        for (int n = 0; n < 3; ++n) notification.line_arrived(q("and again"));
    }
    watchdog.disarm();
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

// Where no session bus can be found, none is asked for: Qt would start a thread of its own for it.
TEST(ArrivalNotificationWithoutABus, NoSessionBusIsTakenWhereNoAddressCanBeKnown) {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime_dir = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir empty_runtime_dir;
    ASSERT_TRUE(empty_runtime_dir.isValid());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", empty_runtime_dir.path().toLocal8Bit());
    const bool taken = ArrivalNotification::session_bus().has_value();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_RUNTIME_DIR", runtime_dir);
    if (address.isEmpty()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (runtime_dir.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(taken);
}

// The announcements made for the field while the test runs, with " (not polite)" where one
// would interrupt the screen reader.
std::vector<QString> announced;
QObject* watched_field = nullptr;

void record_announcement([[maybe_unused]] QAccessibleEvent* event) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (event->object() != watched_field || event->type() != QAccessible::Announcement) return;
    const auto* announcement = static_cast<QAccessibleAnnouncementEvent*>(event);
    QString text = announcement->message();
    if (announcement->politeness() != QAccessible::AnnouncementPoliteness::Polite) text += q(" (not polite)");
    announced.push_back(text);
#endif
}

TEST_F(ArrivalOnTheDesktop, EachDeliveredBatchIsAnnouncedOncePolitelyWithItsLine) {
    if (!arrival_announcements_supported())
        GTEST_SKIP() << "Qt " << qVersion() << " has no announcement event: a screen reader gets only the field's own text change";
    // Qt passes accessibility events on only while its bridge to screen readers is up; on xcb it
    // comes up on the accessibility bus this test's entry names.
    if (!QAccessible::isActive()) GTEST_SKIP() << "no accessibility bridge on " << QGuiApplication::platformName().toStdString();
    watched_field = window->sms_recieve;
    announced.clear();
    QAccessible::installUpdateHandler(record_announcement);
    line_arrives("heard");
    go_behind();
    line_arrives("heard behind");
    QAccessible::installUpdateHandler(nullptr);
    watched_field = nullptr;
    EXPECT_EQ(announced, (std::vector<QString>{q("heard"), q("heard behind")}));
}

}  // namespace
}  // namespace tarnel::test
