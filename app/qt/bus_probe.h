#pragma once
// Whether a D-Bus bus answers at all, asked without ever holding the user-interface thread: a
// connection to its socket of our own, one authentication request, and a bounded wait for any
// line in reply. Qt connects to a bus with blocking calls, so a bus whose socket takes
// connections but never answers (a stopped daemon, a socket-activated bus whose service fails)
// would hold the window for good; asked first, such a bus is never connected to.

#include "messaging/unique_fd.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace tarnel {

// The socket of the first unix transport in a D-Bus address list ("unix:path=..." or
// "unix:abstract=...", values %-escaped), as a sockaddr_un path: a leading NUL for an abstract
// one. Nothing when the list has none.
std::optional<QByteArray> bus_socket_path(const QString& addresses);

class BusProbe final : public QObject {
    Q_OBJECT
public:
    enum class Outcome { answers, silent, absent };

    explicit BusProbe(QObject* parent = nullptr);

    // Asks the bus at `socket_path` (bus_socket_path()); finished() comes once it has answered,
    // refused, or kept silent for `patience`. Returns at once; a probe under way is dropped.
    void start(const QByteArray& socket_path, std::chrono::milliseconds patience);
    bool under_way() const { return socket_.valid(); }

Q_SIGNALS:
    void finished(tarnel::BusProbe::Outcome outcome);

private:
    void on_writable();
    void on_readable();
    void end(Outcome outcome);

    UniqueFd socket_;
    std::unique_ptr<QSocketNotifier> writable_;
    std::unique_ptr<QSocketNotifier> readable_;
    QTimer patience_;
};

}  // namespace tarnel
