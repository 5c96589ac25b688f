#pragma once

#include <QList>
#include <QString>
#include <optional>

class Defaults;

// The 15 alarm sounds a reminder can ring with, and the user's choice ("alarmSound").
class AlarmSound
{
public:
    enum Id {
        chime,
        beeps,
        starship,
        transmission,
        hyperdrive,
        harp,
        fairy,
        horn,
        morning,
        softbell,
        orbit,
        nebula,
        musicbox,
        windchimes,
        system
    };
    enum class Family { classic, sciFi, fantasy };

    constexpr AlarmSound(Id id = chime) : m_id(id) { }

    static const QList<AlarmSound> &allCases();
    // Exactly one of the identifiers, case included.
    static std::optional<AlarmSound> fromRawValue(const QString &raw);
    static AlarmSound defaultSound() { return chime; }
    // The stored choice; chime when nothing or no identifier is stored.
    static AlarmSound current();
    static AlarmSound current(const Defaults &defaults);

    Id value() const { return m_id; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    Family family() const;
    bool calm() const;
    // "Alarm-" + identifier + ".wav"; none for the system sound (the bundled beep).
    std::optional<QString> fileName() const;
    // The bundled resource; none for the system sound or when the build lacks it.
    std::optional<QString> fileLocation() const;
    // The file the notification server plays; empty for the server's own sound.
    QString notificationSound() const;

    static const QList<Family> &families();
    static QString rawValue(Family family); // "Classic", "Sci-Fi", "Fantasy"
    static std::optional<Family> familyFromRawValue(const QString &raw);
    static QList<AlarmSound> sounds(Family family);
    static QList<AlarmSound> calmSounds(Family family);

    friend bool operator==(AlarmSound a, AlarmSound b) { return a.m_id == b.m_id; }
    friend bool operator!=(AlarmSound a, AlarmSound b) { return a.m_id != b.m_id; }

private:
    Id m_id;
};
