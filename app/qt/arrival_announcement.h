#pragma once
// A received line spoken by a screen reader without moving the focus.

#include <QString>

class QWidget;

namespace tarnel {

// Whether this build of Qt can ask a screen reader to speak a text (Qt 6.8 and later).
bool arrival_announcements_supported();

// Asks screen readers, politely (after what they are saying), to speak `text`, which arrived
// in `field`. Where Qt cannot (before 6.8) it does nothing: the field's own text-change event
// is all a screen reader gets.
void announce_arrival(QWidget& field, const QString& text);

}  // namespace tarnel
