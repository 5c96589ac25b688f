/*
 * Follows an alarm sound from the catalogue to the settings screen: which sounds exist and how a
 * stored choice resolves, what the bundled WAV files hold, how sound and theme shape the panel's
 * look, how rings are counted, and what choosing a sound sets off. Tests that need preferences
 * build their own VolatileDefaults, so no choice carries over between them. Playing is observed
 * through the player's rang signal, whose first argument is the sound, and through a beeper hook
 * on Platform that is shared state and has to be put back.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/SoundClip.h"
#include "platform/SoundClip.h"
#include "platform/VolatileDefaults.h"
#include "reminders/AlarmLook.h"
#include "reminders/AlarmPlayer.h"
#include "reminders/AlarmSound.h"
#include "reminders/ReminderScheduler.h"
#include "reminders/views/ReminderAlertSettingsView.h"
#include "store/NoteStore.h"
#include "theme/Prefs.h"

namespace {
// Comparing ids rather than sounds keeps failure output readable, and list equality checks the
// order as well as the members.
QStringList ids(const QList<AlarmSound> &sounds)
{
    QStringList out;
    for (AlarmSound s : sounds)
        out << s.id();
    return out;
}
} // namespace

TEST(AlarmSound, CatalogueFamiliesAndTheStoredChoice)
{
    EXPECT_EQ(AlarmSound::allCases().size(), 15);
    // The lookup takes the stored id, not the title: "chime" is the id and "Chime" the title. The
    // two can differ entirely, as "starship" and "Red Alert" show.
    EXPECT_FALSE(AlarmSound::fromRawValue("Chime"));
    EXPECT_EQ(AlarmSound::fromRawValue("starship")->title(), "Red Alert");
    EXPECT_EQ(ids(AlarmSound::sounds(AlarmSound::Family::classic)), QStringList({"chime", "beeps", "system"}));
    EXPECT_EQ(ids(AlarmSound::calmSounds(AlarmSound::Family::classic)), QStringList({"morning", "softbell"}));
    EXPECT_EQ(ids(AlarmSound::calmSounds(AlarmSound::Family::fantasy)), QStringList({"musicbox", "windchimes"}));
    EXPECT_EQ(AlarmSound::familyFromRawValue("Sci-Fi"), AlarmSound::Family::sciFi);

    VolatileDefaults defaults;
    EXPECT_EQ(AlarmSound::current(defaults), AlarmSound::chime);
    // An id outside the catalogue resolves like an unset key, to chime.
    defaults.setString(Prefs::alarmSound, "gong");
    EXPECT_EQ(AlarmSound::current(defaults), AlarmSound::chime);
    defaults.setString(Prefs::alarmSound, "nebula");
    EXPECT_EQ(AlarmSound::current(defaults), AlarmSound::nebula);
}

TEST(AlarmSound, EverySoundButTheSystemOneIsBundledAndHandedToTheServerAsAFile)
{
    for (AlarmSound s : AlarmSound::allCases()) {
        SCOPED_TRACE(s.id().toStdString());
        // The system sound has no file of its own, so it has to leave the loop before the
        // assertions that demand one.
        if (s == AlarmSound::system) {
            EXPECT_FALSE(s.fileName());
            EXPECT_TRUE(s.notificationSound().isEmpty());
            continue;
        }
        // Asserted rather than expected, because the next line dereferences the optional.
        ASSERT_TRUE(s.fileLocation());
        QFile wav(*s.fileLocation());
        ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
        const QByteArray bytes = wav.readAll();
        // A WAV file has "RIFF" in bytes 0 to 3, a length in bytes 4 to 7 and "WAVE" in bytes 8 to
        // 11. The size limit that follows works out to 44 + 132300 = 132344 bytes.
        EXPECT_TRUE(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE");
        // Rung every 6 s: each sound must be over well before the next ring.
        EXPECT_LT(bytes.size(), 44 + 22050 * 2 * 3);
        // The path given to the server must lead to a file with exactly the bundled bytes.
        const QString file = s.notificationSound();
        EXPECT_TRUE(file.endsWith("/Alarm-" + s.id() + ".wav"));
        EXPECT_EQ(VellTest::readFile(file), bytes);
    }
    EXPECT_EQ(AlarmSound(AlarmSound::windchimes).fileName(), "Alarm-windchimes.wav");
    EXPECT_TRUE(QFile::exists(":/sounds/Complete.wav"));
    EXPECT_TRUE(QFile::exists(":/sounds/Beep.wav"));
}

TEST(AlarmSound, TheLookFollowsSoundAndTheme)
{
    VolatileDefaults defaults;
    const QString chime = AlarmLook::signature(defaults);
    // The signature is the sound's id followed by eight hex groups joined by seven dots, as many
    // groups as colors() has entries.
    EXPECT_TRUE(QRegularExpression("^chime[0-9a-f]+(\\.[0-9a-f]+){7}$").match(chime).hasMatch()) << chime.toStdString();
    EXPECT_EQ(AlarmLook::colors(defaults).size(), 8);
    // QColor::rgb() carries alpha in its top byte, so it is masked off before comparing with the
    // plain RGB value.
    EXPECT_EQ(AlarmLook::accentOnBlack(defaults).rgb() & 0xFFFFFF, AlarmLook::colors(defaults)[7]);
    defaults.setString(Prefs::alarmSound, "harp");
    EXPECT_TRUE(AlarmLook::signature(defaults).startsWith("harp"));
    // Back to the first sound, so that the theme is the only difference from the saved signature.
    defaults.setString(Prefs::alarmSound, "chime");
    defaults.setString(Prefs::theme, "sepia");
    EXPECT_NE(AlarmLook::signature(defaults), chime);
    // The panel's accent is the dark variant's, whichever theme is chosen.
    for (const char *theme : {"sepia", "system"}) {
        defaults.setString(Prefs::theme, theme);
        EXPECT_EQ(AlarmLook::accentOnBlack(defaults).rgb() & 0xFFFFFF, AlarmLook::colors(defaults)[7]) << theme;
    }
}

TEST(AlarmPlayer, RingsTheGivenNumberOfTimesUntilStopped)
{
    int beeps = 0;
    // The lambda holds a reference to a local, so the hook must be cleared before this test
    // returns.
    Platform::setBeeper([&] { ++beeps; });
    AlarmPlayer player;
    QSignalSpy rang(&player, &AlarmPlayer::rang);

    // Zero behaves like one: the sound starts inside the call and no repeat is left, so
    // isRinging() is already false while isPlaying() is true. The two calls give the count of 2.
    for (int times : {0, 1}) {
        player.ring(AlarmSound::chime, times, 0.02);
        EXPECT_FALSE(player.isRinging());
        EXPECT_TRUE(player.isPlaying());
    }
    EXPECT_EQ(rang.count(), 2);

    // The system sound is the bundled beep, six times at the interval.
    rang.clear();
    player.ring(AlarmSound::system, 6, 0.03);
    ASSERT_TRUE(VellTest::waitFor([&] { return !player.isRinging(); }));
    EXPECT_EQ(rang.count(), 6);
    EXPECT_EQ(beeps, 6);

    // Stopping silences at once and nothing follows; a preview ends a ring and plays once.
    rang.clear();
    // Each of the three starts from here on signals once: harp, harp again, then orbit. The 200 ms
    // wait spans about four 50 ms intervals, so a ring that survived stop() or preview() would
    // push the count past 3.
    player.ring(AlarmSound::harp, 6, 0.05);
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    player.ring(AlarmSound::harp, 6, 0.05);
    player.preview(AlarmSound::orbit);
    EXPECT_FALSE(player.isRinging());
    VellTest::spin(std::chrono::milliseconds(200));
    EXPECT_EQ(rang.count(), 3);
    EXPECT_EQ(rang.last().first().value<AlarmSound>(), AlarmSound::orbit);
    Platform::setBeeper({});

    // Quitting right after a sound started waits until it has loaded (Qt's sample cache would
    // deadlock at exit otherwise).
    player.preview(AlarmSound::harp);
    SoundClip::settleLoading(10000);
    EXPECT_FALSE(SoundClip::anyLoading());
}

TEST(ReminderAlertSettings, ChoosingASoundStoresPlaysAndReplansTheToggleOnlyWrites)
{
    VolatileDefaults defaults;
    AlarmPlayer player;
    // No connection is registered under this name, so the center has no bus to talk to.
    NotificationCenter center{QDBusConnection(QStringLiteral("no-bus"))};
    NoteStore store(VellTest::homeRoot() + "/iso");
    ReminderScheduler scheduler(store, center, defaults);
    QSignalSpy applied(&scheduler, &ReminderScheduler::planApplied);
    QSignalSpy rang(&player, &AlarmPlayer::rang);
    ReminderAlertSettingsView view(ReminderAlertSettings(defaults, player, scheduler));

    // A fresh installation: Chime chosen, the switch on, nothing written.
    EXPECT_EQ(view.soundPicker()->currentData().toString(), "chime");
    EXPECT_TRUE(view.panelSwitch()->isChecked());
    // Building the view may read preferences but must not write the defaults it displays.
    EXPECT_TRUE(defaults.dictionary().isEmpty());
    QStringList menu;
    // Family headings are items too, so a row number is not a position in the catalogue; sounds
    // are found by their item data instead.
    for (int i = 0; i < view.soundPicker()->count(); ++i)
        menu << view.soundPicker()->itemText(i).trimmed();
    EXPECT_EQ(menu.mid(0, 9),
              QStringList({"Classic", "Chime", "Beeps", "System Sound", "Classic · Calm", "Morning", "Soft Bell",
                           "Sci-Fi", "Red Alert"}));
    EXPECT_EQ(menu.last(), "Wind Chimes");

    const int nebula = view.soundPicker()->findData("nebula");
    view.soundPicker()->setCurrentIndex(nebula);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends it
    // itself.
    emit view.soundPicker()->activated(nebula);
    EXPECT_EQ(defaults.stringValue(Prefs::alarmSound), "nebula");
    // Asserted because last() needs an entry.
    ASSERT_EQ(rang.count(), 1);
    EXPECT_EQ(rang.last().first().value<AlarmSound>(), AlarmSound::nebula);
    EXPECT_EQ(applied.count(), 1);

    view.panelSwitch()->click();
    EXPECT_EQ(defaults.boolean(Prefs::alarmNotch), false);
    view.panelSwitch()->click();
    EXPECT_EQ(defaults.boolean(Prefs::alarmNotch), true);

    // A stored value that names no sound selects nothing; Play then plays chime.
    defaults.setString(Prefs::alarmSound, "gong");
    // A second view, because the picker of the first was filled before the stored value changed.
    ReminderAlertSettingsView odd(ReminderAlertSettings(defaults, player, scheduler));
    EXPECT_EQ(odd.soundPicker()->currentIndex(), -1);
    odd.playButton()->click();
    EXPECT_EQ(rang.last().first().value<AlarmSound>(), AlarmSound::chime);
}
