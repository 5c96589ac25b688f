/*
 * Gives the process one notifier and the colours that mark who changed a line; a name is hashed
 * straight to its index, with nothing stored.
 */
#include "NoteActivity.h"

NoteActivity &NoteActivity::shared()
{
    // Never deleted, so a late post still finds it.
    static NoteActivity *instance = new NoteActivity(nullptr);
    return *instance;
}

const QList<QColor> &NoteActivity::palette()
{
    static const QList<QColor> colors = {QColor::fromRgbF(0.98f, 0.62f, 0.10f), QColor::fromRgbF(0.20f, 0.66f, 0.96f),
                                         QColor::fromRgbF(0.92f, 0.33f, 0.55f), QColor::fromRgbF(0.30f, 0.78f, 0.45f),
                                         QColor::fromRgbF(0.62f, 0.45f, 0.96f), QColor::fromRgbF(0.10f, 0.75f, 0.75f),
                                         QColor::fromRgbF(0.85f, 0.47f, 0.34f), QColor::fromRgbF(0.45f, 0.52f, 0.62f)};
    return colors;
}

int NoteActivity::colorIndex(const QString &name)
{
    quint32 hash = 2166136261u;
    for (const char byte : name.toUtf8()) {
        // The cast stops bytes above 127 from being sign-extended, which would change the colour.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return int(hash % peopleColors);
}
