#pragma once
// The desktop notification of a received line, through the desktop's notification server on the
// session bus (org.freedesktop.Notifications): shown only while the window is not active, one at
// a time, withdrawn once the user comes to the window. Every call is asynchronous and every
// failure silent, so a desktop without a server or without a bus loses only the popup.

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QWidget;

namespace tarnel {

// The body a notification server shows as `text`: with its markup on, every character that
// markup gives a meaning (& < > " ') escaped; either way, control characters, which would make
// the body unreadable to the server, shown as U+FFFD.
QString notification_body(const QString& text, bool server_reads_markup);

class ArrivalNotification final : public QObject {
    Q_OBJECT
public:
    // Later lines wait this long after the last popup before they replace it.
    static constexpr std::chrono::milliseconds kDebounce{1000};

    // The bus to notify on, or nothing where there is none to be had.
    using BusConnector = std::optional<QDBusConnection> (*)();

    // The session bus, where its address can be known (DBUS_SESSION_BUS_ADDRESS, or the user's
    // bus socket in XDG_RUNTIME_DIR); nothing otherwise, so that Qt starts no thread for a bus
    // that cannot be there.
    static std::optional<QDBusConnection> session_bus();

    // Watches `window` for its activation; raises it on the popup's default action. The bus is
    // `connect_bus`'s, taken when the first popup is due.
    explicit ArrivalNotification(QWidget& window, BusConnector connect_bus = &ArrivalNotification::session_bus);
    // Withdraws a popup still shown: nobody is left to answer it.
    ~ArrivalNotification() override;
    ArrivalNotification(const ArrivalNotification&) = delete;
    ArrivalNotification& operator=(const ArrivalNotification&) = delete;

    // The text the window now shows for a received line. Returns at once.
    void line_arrived(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void on_action_invoked(const QDBusMessage& signal);
    void on_activation_token(const QDBusMessage& signal);
    void on_closed(const QDBusMessage& signal);

private:
    // Connects to the bus the first time; whether it is there.
    bool on_the_bus();
    void send_when_due();
    void send_pending();
    void ask_capabilities();
    void notify();
    void on_notify_answered(QDBusPendingCallWatcher* call);
    void withdraw();
    void bring_window_up();
    // Another server, or none: what the last one said and showed is gone with it.
    void forget_server(const QString& service, const QString& old_owner, const QString& new_owner);
    // Whether a signal comes from the server that shows our popup and is about it.
    bool ours(const QDBusMessage& signal) const;

    QWidget& window_;
    const BusConnector connect_bus_;
    std::optional<QDBusConnection> bus_;
    bool bus_tried_ = false;
    QDBusServiceWatcher server_watch_;
    QTimer due_;
    QElapsedTimer since_last_call_;
    std::optional<QString> pending_;        // the newest line not shown yet
    std::optional<bool> reads_markup_;      // once the server has said
    bool call_under_way_ = false;           // one call at a time, so each replacement has its id
    bool withdraw_when_answered_ = false;   // the window came up while a Notify was under way
    uint shown_id_ = 0;                     // the popup on screen, to replace or withdraw
    uint last_id_ = 0;                      // the popup whose action still brings the window up
    QString server_;                        // the server's unique name on the bus
    QString activation_token_;
};

}  // namespace tarnel
