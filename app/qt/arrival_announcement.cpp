/*
 * The same compile-time Qt version test gives the support query its answer and decides whether the
 * announcement is built in, so the two agree.
 */
#include "app/qt/arrival_announcement.h"

#include <QAccessible>
#include <QWidget>
#include <QtGlobal>

namespace tarnel {

bool arrival_announcements_supported() { return QT_VERSION >= QT_VERSION_CHECK(6, 8, 0); }

void announce_arrival([[maybe_unused]] QWidget& field, [[maybe_unused]] const QString& text) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // On the stack: updateAccessibility() does not take ownership of the event.
    QAccessibleAnnouncementEvent event(&field, text);
    event.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&event);
#endif
}

}  // namespace tarnel
