/*
 * Looks up what an alarm sound is called, how it is grouped and which file it plays, from one
 * constant table indexed by the sound's id. The stored choice goes from text through
 * fromRawValue() to an id, with chime as the fallback. From there fileName(), fileLocation() and
 * notificationSound() each build on the one before, and an absent file passes down that chain as
 * no value, then as an empty string.
 */
#include "AlarmSound.h"

#include "platform/Defaults.h"
#include "platform/SoundClip.h"
#include "theme/Prefs.h"

namespace {
struct Row
{
    const char *raw;
    const char *title;
    AlarmSound::Family family;
    bool calm;
};

using F = AlarmSound::Family;
// In declaration order of AlarmSound::Id.
constexpr Row kRows[] = {
    {"chime", "Chime", F::classic, false},
    {"beeps", "Beeps", F::classic, false},
    {"starship", "Red Alert", F::sciFi, false},
    {"transmission", "Transmission", F::sciFi, false},
    {"hyperdrive", "Hyperdrive", F::sciFi, false},
    {"harp", "Harp", F::fantasy, false},
    {"fairy", "Fairy Dust", F::fantasy, false},
    {"horn", "Horn Call", F::fantasy, false},
    {"morning", "Morning", F::classic, true},
    {"softbell", "Soft Bell", F::classic, true},
    {"orbit", "Orbit", F::sciFi, true},
    {"nebula", "Nebula", F::sciFi, true},
    {"musicbox", "Music Box", F::fantasy, true},
    {"windchimes", "Wind Chimes", F::fantasy, true},
    {"system", "System Sound", F::classic, false},
};
// Lookups index the table by id without a check, so a sound added to the enum needs its row here.
// This compares just the counts: two rows in the wrong order still compile and swap names. system
// must stay last, since the loops below end at it.
static_assert(std::size(kRows) == AlarmSound::system + 1);
} // namespace

const QList<AlarmSound> &AlarmSound::allCases()
{
    static const QList<AlarmSound> all = [] {
        QList<AlarmSound> list;
        for (int i = 0; i <= system; ++i)
            list.append(AlarmSound(Id(i)));
        return list;
    }();
    return all;
}

std::optional<AlarmSound> AlarmSound::fromRawValue(const QString &raw)
{
    for (int i = 0; i <= system; ++i) {
        if (raw == QLatin1String(kRows[i].raw))
            return AlarmSound(Id(i));
    }
    return std::nullopt;
}

AlarmSound AlarmSound::current()
{
    return current(Defaults::standard());
}

AlarmSound AlarmSound::current(const Defaults &defaults)
{
    const std::optional<QString> raw = defaults.string(Prefs::alarmSound);
    // A stored name that matches no row, such as "Chime" with a capital, falls back like a missing
    // one.
    return raw ? fromRawValue(*raw).value_or(defaultSound()) : defaultSound();
}

QString AlarmSound::rawValue() const
{
    return QString::fromLatin1(kRows[m_id].raw);
}

QString AlarmSound::title() const
{
    return QString::fromLatin1(kRows[m_id].title);
}

AlarmSound::Family AlarmSound::family() const
{
    return kRows[m_id].family;
}

bool AlarmSound::calm() const
{
    return kRows[m_id].calm;
}

std::optional<QString> AlarmSound::fileName() const
{
    if (m_id == system)
        return std::nullopt;
    return QStringLiteral("Alarm-") + rawValue() + QStringLiteral(".wav");
}

std::optional<QString> AlarmSound::fileLocation() const
{
    const auto name = fileName();
    if (!name)
        return std::nullopt;
    const QString resource = QStringLiteral(":/sounds/") + *name;
    // A missing resource reads the same as the system sound, so AlarmPlayer beeps rather than
    // staying silent.
    return SoundClip::exists(resource) ? std::optional(resource) : std::nullopt;
}

QString AlarmSound::notificationSound() const
{
    const auto location = fileLocation();
    // Empty both when there is no resource and when SoundClip gives no file for it.
    return location ? SoundClip::fileFor(*location).value_or(QString()) : QString();
}

const QList<AlarmSound::Family> &AlarmSound::families()
{
    static const QList<Family> all{Family::classic, Family::sciFi, Family::fantasy};
    return all;
}

QString AlarmSound::rawValue(Family family)
{
    switch (family) {
    case Family::classic: return QStringLiteral("Classic");
    case Family::sciFi: return QStringLiteral("Sci-Fi");
    case Family::fantasy: return QStringLiteral("Fantasy");
    }
    return {};
}

std::optional<AlarmSound::Family> AlarmSound::familyFromRawValue(const QString &raw)
{
    for (Family f : families()) {
        if (rawValue(f) == raw)
            return f;
    }
    return std::nullopt;
}

// Calm sounds are left out here and returned by calmSounds(), so the two lists share no sound:
// classic gives chime, beeps and system here, morning and softbell there.
QList<AlarmSound> AlarmSound::sounds(Family family)
{
    QList<AlarmSound> out;
    for (AlarmSound s : allCases()) {
        if (s.family() == family && !s.calm())
            out.append(s);
    }
    return out;
}

QList<AlarmSound> AlarmSound::calmSounds(Family family)
{
    QList<AlarmSound> out;
    for (AlarmSound s : allCases()) {
        if (s.family() == family && s.calm())
            out.append(s);
    }
    return out;
}
