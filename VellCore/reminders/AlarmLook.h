#pragma once

#include <QColor>
#include <QList>
#include <QString>

class Defaults;

// The alarm's colours, taken from the chosen theme, and a signature that changes whenever the
// alarm sound, the theme choice or those colours change. Read afresh on every call.
namespace AlarmLook {

// Editor background, text, muted and accent of the light variant, then of the dark one, 0xRRGGBB.
QList<quint32> colors(const Defaults &defaults);
QList<quint32> colors();
// The dark variant's accent: what the alarm panel draws on black with.
QColor accentOnBlack(const Defaults &defaults);
QColor accentOnBlack();
// The sound's identifier followed by the eight colours in lower-case hexadecimal joined by ".".
QString signature(const Defaults &defaults);
QString signature();

} // namespace AlarmLook
