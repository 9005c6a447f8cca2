#include "app/qt/bus_probe.h"

#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace tarnel {

namespace {

// A NUL, then the authentication protocol's request for the mechanisms on offer: every bus
// answers it with a line (REJECTED and its list) before anything else.
constexpr char kRequest[] = "\0AUTH\r\n";

}  // namespace

std::optional<QByteArray> bus_socket_path(const QString& addresses) {
    for (const QString& address : addresses.split(u';', Qt::SkipEmptyParts)) {
        if (!address.startsWith(QLatin1String("unix:"))) continue;
        for (const QString& pair : address.mid(5).split(u',', Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(u'=');
            if (equals < 0) continue;
            const QString key = pair.left(equals);
            const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(equals + 1).toUtf8());
            if (key == QLatin1String("path")) return value;
            if (key == QLatin1String("abstract")) return QByteArray(1, '\0') + value;
        }
    }
    return std::nullopt;
}

BusProbe::BusProbe(QObject* parent) : QObject(parent) {
    patience_.setSingleShot(true);
    connect(&patience_, &QTimer::timeout, this, [this] { end(Outcome::silent); });
}

void BusProbe::start(const QByteArray& socket_path, std::chrono::milliseconds patience) {
    writable_.reset();
    readable_.reset();
    socket_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!socket_ || socket_path.isEmpty() || static_cast<std::size_t>(socket_path.size()) >= sizeof address.sun_path) {
        end(Outcome::absent);
        return;
    }
    std::memcpy(address.sun_path, socket_path.constData(), static_cast<std::size_t>(socket_path.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(socket_path.size()) +
                                               (socket_path.front() == '\0' ? 0 : 1));
    patience_.start(patience);
    if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EINPROGRESS ||
        errno == EAGAIN) {
        // A full backlog (EAGAIN) is a bus too busy to take us: it may yet, within the patience.
        writable_ = std::make_unique<QSocketNotifier>(socket_.get(), QSocketNotifier::Write);
        connect(writable_.get(), &QSocketNotifier::activated, this, &BusProbe::on_writable);
        return;
    }
    end(Outcome::absent);
}

void BusProbe::on_writable() {
    writable_->setEnabled(false);
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0 ||
        ::send(socket_.get(), kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kRequest - 1)) {
        end(Outcome::absent);
        return;
    }
    readable_ = std::make_unique<QSocketNotifier>(socket_.get(), QSocketNotifier::Read);
    connect(readable_.get(), &QSocketNotifier::activated, this, &BusProbe::on_readable);
}

void BusProbe::on_readable() {
    char reply[256];
    const ssize_t got = ::recv(socket_.get(), reply, sizeof reply, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Any reply at all is a bus at work; the end of the stream or an error, none.
    end(got > 0 ? Outcome::answers : Outcome::absent);
}

void BusProbe::end(Outcome outcome) {
    patience_.stop();
    // Notifiers before the socket they watch.
    if (writable_) writable_->setEnabled(false);
    if (readable_) readable_->setEnabled(false);
    // Maybe from within one of their own signals.
    if (writable_) writable_.release()->deleteLater();
    if (readable_) readable_.release()->deleteLater();
    socket_.reset();
    Q_EMIT finished(outcome);
}

}  // namespace tarnel
