#pragma once
// The main window: the two message fields, the menu, the receiver and the sender.

#include "app/qt/arrival_notification.h"
#include "app/core/commands.h"
#include "app/core/server_ip.h"
#include "app/qt/line_hand_off.h"
#include "app/qt/running_send.h"
#include "messaging/tcp_client.h"
#include "messaging/tcp_server.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <string>
#include <string_view>

class QAction;
class QCloseEvent;
class QFont;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QShowEvent;

namespace tarnel {

// Where a window of `outer` size is centred on `desktop`, never above or left of its origin.
QPoint desktop_centre(const QRect& desktop, const QSize& outer);

// The window draws and routes; the commands' rules are the core's, and what they ask of the
// window it does as their CommandsUi.
class TTarnel : public QMainWindow, private CommandsUi {
    Q_OBJECT

    // Declared first, so it goes last: it outlives the receiver, whose workers hand lines to it.
    LineHandOff received_lines_;

public:
    TTarnel();
    ~TTarnel() override;

    QMenuBar* MainMenu1 = nullptr;
    QMenu* N1 = nullptr;
    TIdTCPClient IdTCPClient1;
    TIdTCPServer IdTCPServer1;
    QMenu* N2 = nullptr;
    QAction* N3 = nullptr;
    QLineEdit* sms_send = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* sms_recieve = nullptr;
    QLabel* Label3 = nullptr;
    QAction* N4 = nullptr;
    QMenu* N5 = nullptr;
    QAction* ip1 = nullptr;
    QAction* N6 = nullptr;
    QAction* N7 = nullptr;
    QAction* N8 = nullptr;
    QAction* N9 = nullptr;

    void N3Click(QObject* Sender);
    // On a worker of the receiver: never touches a widget, never waits for the window.
    void IdTCPServer1Execute(TIdPeerThread& AThread);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void N4Click(QObject* Sender);
    void N9Click(QObject* Sender);
    void FormCreate(QObject* Sender);

    // Received lines on their way to sms_recieve.
    const LineHandOff& ReceivedLines() const noexcept { return received_lines_; }
    // Whether a send command is waiting for its send to end.
    bool SendUnderWay() const noexcept { return send_.sending(); }
    // How long a send waits before the busy cursor shows.
    void SetBusyCursorDelay(std::chrono::milliseconds delay) noexcept { send_.busy_cursor_delay = delay; }

protected:
    // Qt's ways in for the close handler and the first position.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build_menu(const QFont& font);
    void build_client_area(const QFont& font, int text_height);
    void on_choice(QAction* item, void (TTarnel::*handler)(QObject*));
    void enter_menu_bar();

    // The desktop's popup for a line that arrives while the window is behind others.
    ArrivalNotification arrival_notification_{*this};

    // What the commands ask of this window.
    std::u16string input_box(std::u16string_view caption, std::u16string_view prompt,
                             std::u16string_view default_text) override;
    void show_error_dialog(std::u16string_view text) override;
    std::u16string outgoing_text() override;
    void show_messaging_state(MessagingState state) override;
    void wait_off_ui_thread(const std::function<void()>& work) override;
    void request_end() override;
    bool end_requested() const override;

    bool positioned_ = false;
    // The send's rules: no command during it, a close held until its result has been shown.
    RunningSend send_{*this};
};

}  // namespace tarnel
