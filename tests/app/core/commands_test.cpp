// The commands and the main window's close as the core runs them, against a window, a receiver
// and a sender of the test's own that write down what is asked of them, in order.
#include <gtest/gtest.h>

#include "app/core/commands.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {
namespace {

using Log = std::vector<std::string>;

// Logs a start together with the port held at that moment, so "start on 8080" in a log also proves
// that DefaultPort was set before SetActive(true) was called.
struct FakeReceiver {
    explicit FakeReceiver(Log& log) : log(log) {}
    Log& log;
    int DefaultPort = 0;
    bool active = false;
    bool start_fails = false;
    bool stop_fails = false;

    void SetActive(bool value) {
        // Logged before either throw: a failed attempt leaves its entry too, while `active` keeps
        // the value it had.
        log.push_back(value ? "start on " + std::to_string(DefaultPort) : "stop");
        if (value && start_fails) throw std::runtime_error("Could not bind socket. Address and port are already in use.");
        if (!value && stop_fails) throw std::runtime_error("Terminate Thread Timeout");
        active = value;
    }
};

struct FakeSender {
    FakeSender(Log& log, const SendRules& rules) : log(log), rules(rules) {}
    Log& log;
    const SendRules& rules;
    bool fails = false;
    std::thread::id ran_on;
    bool under_way = false;
};

// Found for FakeSender by argument-dependent lookup, as the real sender's is found for its client.
void deliver_sms(FakeSender& sender, const std::string& host, std::string_view text) {
    // Both are taken during the delivery itself, because neither the thread nor the rules' state
    // can be told from outside once send_message() has returned.
    sender.ran_on = std::this_thread::get_id();
    sender.under_way = sender.rules.sending();
    sender.log.push_back("deliver '" + std::string(text) + "' to '" + host + "'");
    if (sender.fails) throw std::runtime_error("Socket Error # 10061\r\nConnection refused.");
}

// Answers from preset fields and logs what it is asked to do. outgoing_text() and end_requested()
// only read and leave no entry, so the logs expected below never mention them.
class FakeWindow final : public CommandsUi {
public:
    explicit FakeWindow(Log& log) : log_(log) {}

    std::u16string answer = u"127.0.0.1";
    std::u16string outgoing;
    bool ending = false;
    std::u16string asked_caption, asked_prompt, asked_default, error_text;

    std::u16string input_box(std::u16string_view caption, std::u16string_view prompt,
                             std::u16string_view default_text) override {
        log_.push_back("input box");
        asked_caption = caption;
        asked_prompt = prompt;
        asked_default = default_text;
        return answer;
    }
    void show_error_dialog(std::u16string_view text) override {
        log_.push_back("error dialog");
        error_text = text;
    }
    std::u16string outgoing_text() override { return outgoing; }
    void show_messaging_state(MessagingState state) override {
        log_.push_back(state == MessagingState::on ? "menu on" : "menu off");
    }
    // Blocks the caller until the work has ended on a thread of its own. An exception that left
    // that thread's function would end the process, so it is carried over in `failure` and thrown
    // again on the calling thread. The join comes before `failure` is read, so it needs no lock.
    void wait_off_ui_thread(const std::function<void()>& work) override {
        log_.push_back("wait");
        std::exception_ptr failure;
        std::jthread([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        }).join();
        if (failure) std::rethrow_exception(failure);
    }
    void request_end() override {
        log_.push_back("end requested");
        // Kept as state besides the log entry, so that a window closed after the exit command
        // finds the end already requested.
        ending = true;
    }
    bool end_requested() const override { return ending; }

private:
    Log& log_;
};

// The log and the rules stand before the fakes that hold references to them, since members are
// built in this order. Each test gets a fixture of its own, so nothing carries over from one test
// to the next.
class Commands : public ::testing::Test {
protected:
    Log log;
    FakeWindow window{log};
    FakeReceiver receiver{log};
    SendRules rules;
    FakeSender sender{log, rules};
    std::string server_ip;
};

TEST_F(Commands, TurnOnStoresTheAnswerAsTypedInUtf8ThenStartsOnTheMessagePortThenSwitchesTheMenuOn) {
    // Some literals in the table are split in two because a hex escape takes every hex digit that
    // follows: "\xb3d" would be read as one escape, not as a byte and the letter d.
    struct Case {
        std::u16string answer;
        std::string stored;
    };
    // Nothing is checked or trimmed: empty, blanks around. A name in Cyrillic, or in letters
    // Windows-1251 has not, keeps every letter for the Unicode lookup.
    const Case cases[] = {{u"127.0.0.1", "127.0.0.1"},
                          {u"", ""},
                          {u" 10.0.0.2 ", " 10.0.0.2 "},
                          {u"Сервер-1", "\xd0\xa1\xd0\xb5\xd1\x80\xd0\xb2\xd0\xb5\xd1\x80-1"},
                          {u"łódź", "\xc5\x82\xc3\xb3" "d\xc5\xba"},
                          {u"пк\U0001F600", "\xd0\xbf\xd0\xba\xf0\x9f\x98\x80"},
                          {u"a\xD800" u"b", "a\xef\xbf\xbd" "b"}};  // a surrogate without its pair
    for (const Case& c : cases) {
        log.clear();
        receiver.active = false;
        window.answer = c.answer;
        turn_on(window, receiver, server_ip);
        EXPECT_EQ(server_ip, c.stored);
        EXPECT_EQ(log, (Log{"input box", "start on 8080", "menu on"}));
        EXPECT_TRUE(receiver.active);
    }
    EXPECT_EQ(window.asked_caption, u"Ищем сервер");
    EXPECT_EQ(window.asked_prompt, u"Введите ip сервера");
    EXPECT_EQ(window.asked_default, u"192.168.0.1");
}

TEST_F(Commands, ATurnOnWhoseStartFailsKeepsTheNewAddressAndLeavesTheMenuOffAndCanBeRepeated) {
    receiver.start_fails = true;
    server_ip = "old";
    window.answer = u"127.0.0.2";
    // The address is stored before the start is tried and so outlives the throw, whereas the menu
    // is switched only after a start that succeeded.
    EXPECT_THROW(turn_on(window, receiver, server_ip), std::runtime_error);
    EXPECT_EQ(server_ip, "127.0.0.2");
    EXPECT_EQ(receiver.DefaultPort, sms_port);
    EXPECT_FALSE(receiver.active);
    EXPECT_EQ(log, (Log{"input box", "start on 8080"}));  // no "menu on": still Off

    // Again: every step from the input box, with the same fixed default.
    window.asked_default.clear();
    receiver.start_fails = false;
    window.answer = u"127.0.0.3";
    turn_on(window, receiver, server_ip);
    EXPECT_EQ(window.asked_default, u"192.168.0.1");
    EXPECT_EQ(server_ip, "127.0.0.3");
    // The log was not cleared in between: the first two entries belong to the failed attempt, the
    // last three to the repeat.
    EXPECT_EQ(log, (Log{"input box", "start on 8080", "input box", "start on 8080", "menu on"}));
}

TEST_F(Commands, AnEmptyFieldIsRefusedWithTheErrorDialogAndNoSend) {
    server_ip = "127.0.0.1";
    window.outgoing.clear();
    rules.run_command([&] { send_message(window, rules, sender, server_ip); });
    // Neither "wait" nor "deliver" is there: the field is checked before any work leaves the UI
    // thread.
    EXPECT_EQ(log, (Log{"error dialog"}));
    EXPECT_EQ(window.error_text, u"Ваше сообщение должно содержать хотябы один символ");
    EXPECT_TRUE(rules.may_run_command());
}

TEST_F(Commands, ASendDeliversTheFieldInWindows1251ToTheAddressOffTheUiThreadWhileMarkedUnderWay) {
    server_ip = "127.0.0.1";
    // Blanks alone are not empty: they are sent too.
    for (const std::u16string text : {u"Привет", u"   "}) {
        log.clear();
        window.outgoing = text;
        // True would mean that a close was asked for while the command ran; none was here.
        const bool close_due = rules.run_command([&] {
            send_message(window, rules, sender, server_ip);
            // Ended, its result not yet shown: still no command and no close.
            EXPECT_FALSE(rules.sending());
            EXPECT_FALSE(rules.may_run_command());
        });
        EXPECT_FALSE(close_due);
        // The text reaches the sender already converted, one byte to a letter: "Привет" is 6
        // bytes, where UTF-8 would take 12.
        EXPECT_EQ(log, (Log{"wait", "deliver '" + to_cp1251(text) + "' to '127.0.0.1'"}));
        EXPECT_NE(sender.ran_on, std::this_thread::get_id());
        // Seen from inside deliver_sms(), while the check straight after send_message() found
        // sending() false: the mark ends with the delivery, before the command does.
        EXPECT_TRUE(sender.under_way);
        EXPECT_TRUE(rules.may_run_command());
        EXPECT_EQ(server_ip, "127.0.0.1");
    }
}

TEST_F(Commands, AFailedSendRaisesItsErrorAndACloseAskedMeanwhileIsDueOnceTheResultHasBeenShown) {
    server_ip = "127.0.0.1";
    window.outgoing = u"text";
    sender.fails = true;
    bool form_close_ran = false;
    // Used twice, during the command and after it, so only the state of the rules can make the two
    // outcomes differ. Its handler leaves the action as preset and reports success, which lets the
    // window go.
    const auto close = [&] {
        close_main_window(window, rules, [&](TCloseAction&) {
            form_close_ran = true;
            return true;
        });
    };
    const bool close_due = rules.run_command([&] {
        EXPECT_THROW(send_message(window, rules, sender, server_ip), std::runtime_error);
        // The close comes while the error box shows: it waits.
        close();
        EXPECT_FALSE(form_close_ran);
        // Nor does another command run meanwhile.
        EXPECT_FALSE(rules.run_command([&] { ADD_FAILURE() << "a command ran while a send's result showed"; }));
    });
    EXPECT_TRUE(close_due);
    // The returned true tells the caller to ask for the close again. With no command running any
    // more, the handler runs this time and the end is requested.
    close();
    EXPECT_TRUE(form_close_ran);
    EXPECT_TRUE(window.ending);
}

TEST_F(Commands, ExitStopsThenRequestsTheEndAndAFailedStopKeepsTheProgramRunning) {
    receiver.active = true;
    receiver.stop_fails = true;
    // The error leaves exit_program() before it gets to request_end(), so the log holds the stop
    // alone.
    EXPECT_THROW(exit_program(window, receiver), std::runtime_error);
    EXPECT_EQ(log, (Log{"stop"}));
    EXPECT_FALSE(window.ending);

    receiver.stop_fails = false;
    exit_program(window, receiver);  // chosen again: the stop is repeated
    EXPECT_EQ(log, (Log{"stop", "stop", "end requested"}));
}

TEST_F(Commands, ClosingRunsTheCloseHandlerAndRequestsTheEndUnlessItFailsOrKeepsTheWindow) {
    // A handler can hold the window in two ways, by returning false or by setting caNone, and each
    // has a case here.
    struct Case {
        const char* what;
        bool handler_ends_well;
        TCloseAction set_action;
        bool end_requested;
    };
    const Case cases[] = {
        {"a close", true, caHide, true},
        {"a close handler that fails", false, caHide, false},
        {"a close handler that keeps the window", true, caNone, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, since an end requested by the first would keep the handler from
        // running in the later ones.
        window.ending = false;
        // Starts at a value other than the expected caHide, so the check below also fails if the
        // handler was never called.
        TCloseAction preset = caFree;
        close_main_window(window, rules, [&](TCloseAction& action) {
            preset = action;
            action = c.set_action;
            return c.handler_ends_well;
        });
        EXPECT_EQ(preset, caHide) << c.what;
        EXPECT_EQ(window.ending, c.end_requested) << c.what;
    }
}

TEST_F(Commands, AfterTheExitCommandAClosedWindowDoesNotRunTheCloseHandler) {
    // The receiver was never started in this test, yet the log below has its "stop": the exit
    // command asks for one whether or not it is active.
    exit_program(window, receiver);
    close_main_window(window, rules, [&](TCloseAction&) {
        ADD_FAILURE() << "the close handler ran after the exit command";
        return true;
    });
    // The close adds nothing to the log, so the end is not requested a second time either.
    EXPECT_EQ(log, (Log{"stop", "end requested"}));
}

TEST_F(Commands, TheCloseHandlerStopsTheReceiverAndLeavesTheAction) {
    receiver.active = true;
    TCloseAction action = caHide;
    form_close(receiver, action);
    EXPECT_FALSE(receiver.active);
    EXPECT_EQ(action, caHide);

    // The first close made it inactive; it is set back so that the failing stop is tried on a
    // running receiver.
    receiver.active = true;
    receiver.stop_fails = true;
    // The stop's error passes through form_close() to its caller instead of being turned into an
    // action that keeps the window.
    EXPECT_THROW(form_close(receiver, action), std::runtime_error);
}

}  // namespace
}  // namespace tarnel::test
