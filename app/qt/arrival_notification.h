#pragma once
// The desktop notification of a received line, through the desktop's notification server on the
// session bus (org.freedesktop.Notifications): shown only while the program is not active, one
// at a time, withdrawn once the user comes back to the program. When, and with which line,
// follows the rules both windows share (app/core/arrival_notices.h). Nothing here waits: the bus
// is asked whether it answers before Qt connects to it, every call is asynchronous, and every
// failure silent, so a desktop without a server or with a bus that never answers loses only the
// popup.

#include "app/qt/bus_probe.h"
#include "app/core/arrival_notices.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QWidget;
class QWindow;

namespace tarnel {

// The body a notification server shows as `text`: with its markup on, every character that
// markup gives a meaning (& < > " ') escaped; either way, control characters, which would make
// the body unreadable to the server, shown as U+FFFD.
QString notification_body(const QString& text, bool server_reads_markup);

class ArrivalNotification final : public QObject {
    Q_OBJECT
public:
    // Later lines wait this long after the last popup before they replace it.
    static constexpr std::chrono::milliseconds kDebounce = ArrivalNotices::kPause;
    // A server that has not answered a call by then is taken as gone for now, and the next line
    // may go; an answer that still comes (up to kLateAnswer) is kept, so its popup is replaced or
    // withdrawn, never left behind.
    static constexpr std::chrono::milliseconds kCallPatience{10000};
    static constexpr std::chrono::milliseconds kLateAnswer{120000};
    // How long the bus has to answer before it is taken as silent, and how long after that (or
    // after finding no bus) a line may ask again.
    static constexpr std::chrono::milliseconds kProbePatience{3000};
    static constexpr std::chrono::milliseconds kProbeAgain{30000};

    // The bus to notify on, or nothing where there is none to be had.
    using BusConnector = std::optional<QDBusConnection> (*)();

    // The session bus's address: DBUS_SESSION_BUS_ADDRESS, or the user's bus socket in
    // XDG_RUNTIME_DIR; nothing where neither is there.
    static std::optional<QString> session_bus_address();
    // The session bus, where its address can be known; nothing otherwise, so that Qt starts no
    // thread for a bus that cannot be there.
    static std::optional<QDBusConnection> session_bus();

    // Whether the user is at the program: the window or a modal box of the program's own has
    // the focus.
    bool user_at_program() const;

    // Raises `window` on the popup's default action. The bus is `connect_bus`'s, taken when the
    // first popup is due and the session bus has answered.
    explicit ArrivalNotification(QWidget& window, BusConnector connect_bus = &ArrivalNotification::session_bus);
    // Withdraws a popup still shown: nobody is left to answer it.
    ~ArrivalNotification() override;
    ArrivalNotification(const ArrivalNotification&) = delete;
    ArrivalNotification& operator=(const ArrivalNotification&) = delete;

    // The text the window now shows for a received line. Returns at once.
    void line_arrived(const QString& text);

private Q_SLOTS:
    void on_action_invoked(const QDBusMessage& signal);
    void on_activation_token(const QDBusMessage& signal);
    void on_closed(const QDBusMessage& signal);

private:
    // Whether the bus is there to call; asks whether it answers, or connects, when it is time.
    bool on_the_bus();
    void on_probed(BusProbe::Outcome outcome);
    void connect_bus();
    void send_when_due();
    void send_due();
    void ask_capabilities(const std::u16string& text);
    void notify(const std::u16string& text);
    void on_notify_answered(QDBusPendingCallWatcher* call, std::uint64_t serial);
    void on_call_overdue();
    // The call under way has ended, answered or not.
    void call_ended();
    bool user_at(const QWindow* focused) const;
    void user_came_back();
    void close(uint id);
    void bring_window_up();
    // Another server, or none: what the last one said and showed is gone with it.
    void forget_server(const QString& service, const QString& old_owner, const QString& new_owner);
    // Whether a signal comes from the server that shows our popup and is about it.
    bool ours(const QDBusMessage& signal) const;

    QWidget& window_;
    const BusConnector connect_bus_;
    std::optional<QDBusConnection> bus_;
    bool bus_tried_ = false;
    BusProbe probe_;
    QElapsedTimer since_probe_failed_;
    QDBusServiceWatcher server_watch_;
    ArrivalNotices notices_;
    QTimer due_;
    QTimer overdue_;
    std::uint64_t calls_made_ = 0;
    std::uint64_t call_under_way_ = 0;      // the number of the call awaited, one at a time
    bool came_back_during_call_ = false;
    std::optional<bool> reads_markup_;      // once the server has said
    uint shown_id_ = 0;                     // the popup on screen, to replace or withdraw
    uint last_id_ = 0;                      // the popup whose action still brings the window up
    QString server_;                        // the server's unique name on the bus
    QString activation_token_;
};

}  // namespace tarnel
