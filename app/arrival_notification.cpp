#include "app/arrival_notification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <utility>

namespace tarnel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kProgramName = QStringLiteral("Tarnel");
const QString kDefaultAction = QStringLiteral("default");
const QString kDefaultActionLabel = QStringLiteral("Открыть");
// A server that has not answered by then is taken as gone; the next line tries again.
constexpr int kCallTimeoutMs = 10000;
constexpr int kServerDecidesExpiry = -1;

QDBusMessage call_to_server(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

QString notification_body(const QString& text, bool server_reads_markup) {
    QString body;
    body.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F) {
            body += QChar(0xFFFD);
        } else if (!server_reads_markup) {
            body += c;
        } else if (u == u'&') {
            body += QLatin1String("&amp;");
        } else if (u == u'<') {
            body += QLatin1String("&lt;");
        } else if (u == u'>') {
            body += QLatin1String("&gt;");
        } else if (u == u'"') {
            body += QLatin1String("&quot;");
        } else if (u == u'\'') {
            body += QLatin1String("&#39;");
        } else {
            body += c;
        }
    }
    return body;
}

ArrivalNotification::ArrivalNotification(QWidget& window, BusConnector connect_bus)
    : window_(window), connect_bus_(connect_bus) {
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &ArrivalNotification::send_pending);
    window_.installEventFilter(this);
}

ArrivalNotification::~ArrivalNotification() {
    if (shown_id_ != 0 && bus_) bus_->send(call_to_server(QStringLiteral("CloseNotification")) << shown_id_);
}

std::optional<QDBusConnection> ArrivalNotification::session_bus() {
    const QByteArray runtime_dir = qgetenv("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime_dir.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(runtime_dir) + QStringLiteral("/bus"))))
        return std::nullopt;
    return QDBusConnection::sessionBus();
}

bool ArrivalNotification::on_the_bus() {
    if (bus_) return bus_->isConnected();
    // Only once a popup is due: a window that never needs one leaves the bus, and Qt's thread
    // for it, alone. Tried once: without a bus then, there is none for this run.
    if (std::exchange(bus_tried_, true)) return false;
    bus_ = connect_bus_();
    if (!bus_ || !bus_->isConnected()) return false;
    // From any sender: each signal is checked against the server's name. Naming the service here
    // would have Qt ask the bus for its owner and wait.
    bus_->connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(on_action_invoked(QDBusMessage)));
    bus_->connect(QString(), kPath, kInterface, QStringLiteral("ActivationToken"), this,
                  SLOT(on_activation_token(QDBusMessage)));
    bus_->connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(on_closed(QDBusMessage)));
    server_watch_.setConnection(*bus_);
    server_watch_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    server_watch_.setWatchedServices({kService});
    connect(&server_watch_, &QDBusServiceWatcher::serviceOwnerChanged, this, &ArrivalNotification::forget_server);
    return true;
}

void ArrivalNotification::line_arrived(const QString& text) {
    // A hidden window is not behind others: it has not been shown yet, or is going.
    if (!window_.isVisible() || window_.isActiveWindow() || !on_the_bus()) return;
    pending_ = text;
    send_when_due();
}

void ArrivalNotification::send_when_due() {
    // An answer still awaited, or a replacement already timed: that one takes the newest line.
    if (!pending_ || call_under_way_ || due_.isActive()) return;
    const auto since = std::chrono::milliseconds(since_last_call_.isValid() ? since_last_call_.elapsed() : kDebounce.count());
    if (since >= kDebounce)
        send_pending();
    else
        due_.start(kDebounce - since);
}

void ArrivalNotification::send_pending() {
    if (!pending_ || call_under_way_) return;
    if (reads_markup_)
        notify();
    else
        ask_capabilities();
}

void ArrivalNotification::ask_capabilities() {
    call_under_way_ = true;
    since_last_call_.start();  // with no server, a flood asks no more often than it would notify
    // Which program the server is, to know its signals; asked once per server, as the answers
    // to calls do not say it on every Qt.
    const QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"))
                               << kService;
    auto* asked = new QDBusPendingCallWatcher(bus_->asyncCall(owner, kCallTimeoutMs), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        const QDBusPendingReply<QString> name = *answered;
        if (!name.isError()) server_ = name.value();
    });
    auto* call = new QDBusPendingCallWatcher(bus_->asyncCall(call_to_server(QStringLiteral("GetCapabilities")), kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        call_under_way_ = false;
        const QDBusPendingReply<QStringList> capabilities = *answered;
        if (capabilities.isError()) {
            // No server now; the next line asks again.
            pending_.reset();
            withdraw_when_answered_ = false;
            return;
        }
        reads_markup_ = capabilities.value().contains(QStringLiteral("body-markup"));
        if (std::exchange(withdraw_when_answered_, false)) {
            withdraw();  // the window came up meanwhile: nothing to show
            return;
        }
        if (pending_) notify();
    });
}

void ArrivalNotification::notify() {
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarnel"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    QDBusMessage message = call_to_server(QStringLiteral("Notify"));
    message << kProgramName << shown_id_ << QStringLiteral("tarnel") << kProgramName
            << notification_body(*pending_, *reads_markup_) << QStringList{kDefaultAction, kDefaultActionLabel} << hints
            << kServerDecidesExpiry;
    pending_.reset();
    call_under_way_ = true;
    since_last_call_.start();
    auto* call = new QDBusPendingCallWatcher(bus_->asyncCall(message, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &ArrivalNotification::on_notify_answered);
}

void ArrivalNotification::on_notify_answered(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    call_under_way_ = false;
    const QDBusPendingReply<uint> id = *call;
    if (id.isError()) {
        shown_id_ = 0;
        reads_markup_.reset();  // another server may come; it is asked again
    } else {
        shown_id_ = last_id_ = id.value();
    }
    if (std::exchange(withdraw_when_answered_, false)) {
        withdraw();
        return;
    }
    send_when_due();
}

void ArrivalNotification::withdraw() {
    pending_.reset();
    due_.stop();
    if (call_under_way_) {
        withdraw_when_answered_ = true;
        return;
    }
    if (shown_id_ == 0) return;
    bus_->send(call_to_server(QStringLiteral("CloseNotification")) << std::exchange(shown_id_, 0u));
}

bool ArrivalNotification::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::WindowActivate) withdraw();
    return false;
}

bool ArrivalNotification::ours(const QDBusMessage& signal) const {
    const QList<QVariant> arguments = signal.arguments();
    return last_id_ != 0 && signal.service() == server_ && !arguments.isEmpty() && arguments.front().toUInt() == last_id_;
}

void ArrivalNotification::on_action_invoked(const QDBusMessage& signal) {
    if (!ours(signal) || signal.arguments().value(1).toString() != kDefaultAction) return;
    bring_window_up();
}

void ArrivalNotification::on_activation_token(const QDBusMessage& signal) {
    // Sent just before the action it is for.
    if (ours(signal)) activation_token_ = signal.arguments().value(1).toString();
}

void ArrivalNotification::on_closed(const QDBusMessage& signal) {
    if (ours(signal) && shown_id_ == last_id_) shown_id_ = 0;  // a new line makes a new popup
}

void ArrivalNotification::forget_server(const QString& /*service*/, const QString& /*old_owner*/, const QString& new_owner) {
    reads_markup_.reset();
    shown_id_ = last_id_ = 0;
    server_ = new_owner;
}

void ArrivalNotification::bring_window_up() {
    // On Wayland only the compositor's token lets a window take the focus from another program's;
    // Qt passes on the one in XDG_ACTIVATION_TOKEN at its next activation, and clears it.
    const QString token = std::exchange(activation_token_, QString());
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
}

}  // namespace tarnel
