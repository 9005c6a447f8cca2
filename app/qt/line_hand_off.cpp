#include "app/qt/line_hand_off.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <memory>
#include <utility>

namespace tarnel {

namespace {

const QEvent::Type kDeliveryDue = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

LineHandOff::LineHandOff(std::size_t capacity) : queue_(capacity) {
    held_back_.setSingleShot(true);
    held_back_.setTimerType(Qt::PreciseTimer);
    connect(&held_back_, &QTimer::timeout, this, &LineHandOff::deliver);
}

bool LineHandOff::push(std::string line, const std::stop_token& stop) {
    // One posted delivery serves every line queued until it runs. Its event is made under the
    // queue's lock, which the delivery takes before Qt deletes the event: the thread checkers
    // cannot see Qt's own queue locks, and this way they see the event go from thread to thread.
    std::unique_ptr<QEvent> delivery_due;
    const bool queued = queue_.push(std::move(line), stop,
                                    [&delivery_due] { delivery_due = std::make_unique<QEvent>(kDeliveryDue); });
    if (delivery_due) QCoreApplication::postEvent(this, delivery_due.release());  // Qt's queue owns it now
    return queued;
}

// The only custom event this object gets is the one that push posts. It is not read: that would
// happen before the delivery takes the queue's lock.
void LineHandOff::customEvent(QEvent*) {
    // Right after a delivery that took long, the rest of its pause on a timer; no further
    // delivery is posted meanwhile.
    const auto wait = queue_.held_back();
    if (wait > LineQueue::Clock::duration::zero()) {
        queue_.synchronise();  // before Qt deletes the event, as the delivery would
        held_back_.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
        return;
    }
    deliver();
}

}  // namespace tarnel
