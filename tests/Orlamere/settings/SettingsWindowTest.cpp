/*
 * Drives the settings widgets against the shared defaults and checks both directions: a click or
 * slider move must reach the stored key, and a value stored elsewhere must show in the control.
 * Tabs are built on their own where only their controls matter; the whole window is built where
 * tab order, sizes, texts, placement or lifetime are checked. The tests share
 * Defaults::standard(), the sound hooks, the key table and the one shared window. A test that
 * installs a hook therefore removes it again, and one that needs a new window first deletes the
 * existing one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include "TestSupport.h"
#include "platform/AppSupport.h"
#include "platform/Defaults.h"
#include "platform/LanguageModel.h"
#include "settings/AppearanceTab.h"
#include "settings/EditorTab.h"
#include "settings/KeyTable.h"
#include "settings/SettingsWindow.h"
#include "settings/ShortcutsView.h"
#include "settings/SyncSettingsView.h"
#include "settings/ThemeSwatch.h"
#include "store/NoteStore.h"
#include "theme/EditorFont.h"
#include "theme/Prefs.h"
#include "ui/WindowPlacement.h"

TEST(SettingsWindow, FiveTabsInOrderEachWithItsOwnHeight)
{
    // Asking twice for the same store has to give the same window, not a second one.
    SettingsWindow *window = SettingsWindow::showShared(NoteStore::shared());
    EXPECT_EQ(SettingsWindow::showShared(NoteStore::shared()), window);
    QTabWidget *tabs = window->tabs();
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    EXPECT_EQ(titles, (QStringList{"Appearance", "Editor", "Sync", "Shortcuts", "Plugins"}));
    for (int i = 0; i < tabs->count(); ++i) {
        // The size is read with no event processing in between, so the page must already have its
        // own size when setCurrentIndex returns.
        tabs->setCurrentIndex(i);
        EXPECT_EQ(tabs->currentWidget()->size(), SettingsWindow::tabSize(i)) << i;
    }
}

TEST(SettingsWindow, AFreshInstallationShowsTheDefaultsAndWritesNothing)
{
    // The application folder's one-time move of earlier settings leaves its own mark, whichever
    // window first asks for the folder.
    (void)AppSupport::directory();
    // Taken before the tabs are built, so that anything their constructors write shows up as a
    // difference in the comparison at the end.
    const QJsonObject before = Defaults::standard().dictionary();
    AppearanceTab appearance;
    EditorTab editor;
    // With no theme stored, the automatic tile is the selected one, and the loop makes sure no
    // named theme is selected beside it.
    EXPECT_TRUE(appearance.automaticSwatch()->isSelected());
    for (const ThemeSwatch *swatch : appearance.themeSwatches())
        EXPECT_FALSE(swatch->isSelected()) << swatch->text().toStdString();
    // The pickers carry the stored identifier as item data and a readable name as text. Comparing
    // the data keeps these checks independent of the wording.
    EXPECT_EQ(appearance.lightPicker()->currentData().toString(), "paper");
    EXPECT_EQ(appearance.darkPicker()->currentData().toString(), "graphite");
    EXPECT_EQ(appearance.fontPicker()->currentText(), EditorFont(EditorFont::avenir).label());
    EXPECT_EQ(appearance.sizeText()->text(), "16 pt");
    EXPECT_EQ(appearance.lineHeightText()->text(), "1.40");
    EXPECT_EQ(appearance.lineWidthText()->text(), "720");
    // Every toggle defaults to on, so a key that is missing from the store must read as checked.
    for (const EditorTab::Toggle &toggle : EditorTab::toggles())
        EXPECT_TRUE(editor.toggle(toggle.key)->isChecked()) << toggle.key.toStdString();
    EXPECT_EQ(editor.linkStylePicker()->currentData().toString(), "markdown");
    EXPECT_EQ(editor.soundPicker()->currentData().toString(), "chime");
    EXPECT_TRUE(editor.panelSwitch()->isChecked());
    EXPECT_EQ(Defaults::standard().dictionary(), before)
        << QJsonDocument(Defaults::standard().dictionary()).toJson().toStdString();
}

TEST(SettingsWindow, EveryControlWritesItsKeyAndFollowsChangesMadeElsewhere)
{
    // Both tabs stay alive through the whole test. They have to follow each change in place, and
    // later steps start from the values that earlier ones stored.
    AppearanceTab appearance;
    EditorTab editor;
    Defaults &defaults = Defaults::standard();

    // Swatches: a light theme replaces "system"; the pickers keep their values.
    ThemeSwatch *sepia = nullptr;
    // The tile is found by its theme's id, so the test doesn't depend on the order of the
    // swatches. The assertion after the loop stops the test before a null tile is clicked.
    for (ThemeSwatch *swatch : appearance.themeSwatches())
        if (swatch->theme().id() == "sepia")
            sepia = swatch;
    ASSERT_NE(sepia, nullptr);
    sepia->click();
    EXPECT_EQ(defaults.stringValue(Prefs::theme), "sepia");
    EXPECT_TRUE(sepia->isSelected());
    EXPECT_FALSE(appearance.automaticSwatch()->isSelected());
    EXPECT_EQ(appearance.lightPicker()->currentData().toString(), "paper");
    appearance.automaticSwatch()->click();
    EXPECT_EQ(defaults.stringValue(Prefs::theme), "system");

    // The automatic tile shows the dark choice over its lower-right half at once.
    defaults.setString(Prefs::autoDark, "midnight");
    // The value went into the store, not through the picker, and no event loop runs before these
    // checks. The change must therefore reach both the picker and the tile before setString
    // returns.
    EXPECT_EQ(appearance.darkPicker()->currentData().toString(), "midnight");
    ASSERT_TRUE(appearance.automaticSwatch()->split().has_value());
    EXPECT_EQ(appearance.automaticSwatch()->split()->id(), "midnight");

    // Sliders write numbers; a value set elsewhere shows, cut to whole points.
    appearance.sizeSlider()->setValue(20);
    EXPECT_EQ(defaults.doubleValue(Prefs::size), 20);
    // The slider works in whole numbers, so line height is held in hundredths: position 160 is
    // stored as 1.6. The comparison allows for floating-point rounding.
    appearance.lineHeightSlider()->setValue(160);
    EXPECT_DOUBLE_EQ(defaults.doubleValue(Prefs::lineHeight), 1.6);
    appearance.lineWidthSlider()->setValue(900);
    EXPECT_EQ(defaults.doubleValue(Prefs::width), 900);
    // 15.7 shows as "15 pt" because the label cuts and doesn't round. If showing the value went
    // through the slider's write path, the stored 15.7 would be replaced by a whole number.
    defaults.setDouble(Prefs::size, 15.7);
    EXPECT_EQ(appearance.sizeText()->text(), "15 pt");
    EXPECT_EQ(defaults.doubleValue(Prefs::size), 15.7); // showing it wrote nothing back

    // Switches and pickers both ways.
    for (const EditorTab::Toggle &toggle : EditorTab::toggles()) {
        SCOPED_TRACE(toggle.key.toStdString());
        // The toggle starts on, so one click turns it off. The fallback of true in the next line
        // makes the check fail if the click stored nothing at all.
        editor.toggle(toggle.key)->click();
        EXPECT_FALSE(defaults.boolValue(toggle.key, true));
        // Storing true from outside tests the other direction and leaves the toggle on again.
        defaults.setBool(toggle.key, true);
        EXPECT_TRUE(editor.toggle(toggle.key)->isChecked());
    }
    defaults.setString(Prefs::linkStyle, "wiki");
    EXPECT_EQ(editor.linkStylePicker()->currentData().toString(), "wiki");
    // A stored value that matches no item leaves the picker without a selection; it doesn't fall
    // back to the first item.
    defaults.setString(Prefs::linkStyle, "something else");
    EXPECT_EQ(editor.linkStylePicker()->currentIndex(), -1);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test emits it by hand to act as the user.
    editor.soundPicker()->setCurrentIndex(editor.soundPicker()->findData("nebula"));
    emit editor.soundPicker()->activated(editor.soundPicker()->currentIndex());
    EXPECT_EQ(defaults.stringValue(Prefs::alarmSound), "nebula");
    editor.panelSwitch()->click();
    // The fallback is true, so this passes only if the click really stored false.
    EXPECT_FALSE(defaults.boolValue(Prefs::alarmNotch, true));
    defaults.setString(Prefs::font, "mono");
    EXPECT_EQ(appearance.fontPicker()->currentData().toString(), "mono");
}

TEST(SettingsWindow, PaletteFooterNamesEachCreditOnce)
{
    // Only the id and the credit vary between these themes; the colours are fixed values that the
    // checks don't look at.
    const auto theme = [](const QString &id, std::optional<QString> credit) {
        return Theme::palette(id, id, "Family", false, 0xffffff, 0xf0f0f0, std::nullopt, 0x111111, 0x777777, 0xdddddd,
                              0x3366cc, 0xffee88, credit);
    };
    // The credits come in as Zed, Alpha, Zed. The repeated one is dropped and the rest are sorted,
    // so Alpha comes first although Zed was met first.
    EXPECT_EQ(AppearanceTab::paletteFooter({theme("a", "Zed"), theme("b", "Alpha"), theme("c", "Zed")}),
              "Palettes: Alpha · Zed");
    // A theme without a credit adds nothing, and when no credit is left the "Palettes:" prefix
    // goes too.
    EXPECT_EQ(AppearanceTab::paletteFooter({theme("a", std::nullopt)}), "");
    // Line height keeps two decimals, so 1.4 gets a trailing zero. Line width is cut to a whole
    // number: 739.9 gives 739, not 740.
    EXPECT_EQ(AppearanceTab::lineHeightLabel(1.4), "1.40");
    EXPECT_EQ(AppearanceTab::lineWidthLabel(739.9), "739");
}

TEST(SettingsWindow, TheSoundPickerListsFamiliesWithTheirCalmSounds)
{
    // This tab is built before any sound hooks are set, which is why its play button is expected
    // to be disabled further down.
    EditorTab editor;
    QStringList shown;
    for (int i = 0; i < editor.soundPicker()->count(); ++i) {
        // Trimming the texts and skipping empty ones keeps indentation and blank rows out of the
        // comparison; the order of families and sounds still counts.
        const QString text = editor.soundPicker()->itemText(i).trimmed();
        if (!text.isEmpty())
            shown.append(text);
    }
    EXPECT_EQ(shown, (QStringList{"Classic",    "Chime",         "Beeps",     "System Sound",   "Classic · Calm",
                                  "Morning",    "Soft Bell",     "Sci-Fi",    "Red Alert",      "Transmission",
                                  "Hyperdrive", "Sci-Fi · Calm", "Orbit",     "Nebula",         "Fantasy",
                                  "Harp",       "Fairy Dust",    "Horn Call", "Fantasy · Calm", "Music Box",
                                  "Wind Chimes"}));
    // Without the reminders' player there is nothing to play.
    EXPECT_FALSE(editor.playButton()->isEnabled());
    QString played;
    // The hook writes into a local variable by reference, so it must be taken out again before
    // this test returns.
    EditorTab::setSoundHooks([&](const QString &id) { played = id; }, [] {});
    // A second tab is built now that the hooks exist, since the first one was made without them.
    EditorTab withPlayer;
    // A stored name that matches no sound must still play something: the button falls back to
    // "chime", the same sound a fresh installation shows.
    Defaults::standard().setString(Prefs::alarmSound, "no such sound");
    withPlayer.playButton()->click();
    EXPECT_EQ(played, "chime");
    EditorTab::setSoundHooks(nullptr, nullptr);
}

TEST(SettingsWindow, TheShortcutsListHasSixtySixRowsAndReadsTheKeyTable)
{
    ShortcutsView view;
    // Each row holds the section, the action and its keys, in that order. The list is a copy taken
    // before this test installs a key table, so it keeps the built-in keys for the last loop.
    const QList<QStringList> rows = view.shownRows();
    EXPECT_EQ(rows.size(), 66);
    // Collects each section once, in the order of first appearance, so the comparison covers the
    // order of the sections too.
    QStringList sections;
    for (const QStringList &row : rows)
        if (!sections.contains(row[0]))
            sections.append(row[0]);
    EXPECT_EQ(sections,
              (QStringList{"MOVING AROUND", "NOTES", "TO-DOS", "FOLDERS", "LIBRARY", "FORMATTING", "LISTS", "VIEW"}));
    EXPECT_EQ(rows[5][1], "New note");
    EXPECT_EQ(rows[5][2], "Ctrl+N");

    KeyTable::install([](const QString &id) { return id == "new" ? QStringList{"Alt+N", "Ctrl+N"} : QStringList(); });
    // A placeholder is written {id|fallback}. The table has two keys for "new", and the first,
    // Alt+N, replaces Ctrl+N; for "pin" it returns an empty list, so the fallback Ctrl+Shift+P
    // stays.
    EXPECT_EQ(ShortcutsView::keysText("{new|Ctrl+N}  {pin|Ctrl+Shift+P}"), "Alt+N  Ctrl+Shift+P");
    ShortcutsView withTable;
    EXPECT_EQ(withTable.shownRows()[5][2], "Alt+N");
    // The table is global, so it is removed before other tests read shortcuts.
    KeyTable::install(nullptr);
    // A brace left in the text would mean a placeholder that was never expanded.
    for (const QStringList &row : rows)
        EXPECT_FALSE(row[2].contains('{') || row[2].contains(u'⌘')) << row[2].toStdString();
}

// Every text the window shows names what this system has: no other platform's services, devices,
// programs or keys, and no syncing promised by a build that has no sync service.
TEST(SettingsWindow, EveryTextNamesWhatThisSystemHas)
{
    // Built directly and never shown: the texts exist as soon as the widgets are constructed, and
    // the shared window isn't involved.
    SettingsWindow window(NoteStore::shared());
    QStringList texts;
    for (int i = 0; i < window.tabs()->count(); ++i)
        texts << window.tabs()->tabText(i) << window.tabs()->tabToolTip(i);
    // findChildren searches all levels, so the pages of tabs that aren't current are read as well.
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        texts << w->toolTip() << w->accessibleName() << w->windowTitle();
        if (const auto *label = qobject_cast<const QLabel *>(w))
            texts << label->text();
        if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            texts << button->text();
        if (const auto *picker = qobject_cast<const QComboBox *>(w))
            for (int i = 0; i < picker->count(); ++i)
                texts << picker->itemText(i);
    }
    texts.removeAll(QString());
    // Guards against an empty success: if the search had found hardly any texts, the loop below
    // would prove nothing.
    ASSERT_GT(texts.size(), 100);
    // The ban on "other devices" holds only while syncing is impossible. With a service that can
    // sync, the editor tab says exactly that about the reminder sound.
    ASSERT_FALSE(SyncService::shared().canSync());
    // The word boundaries keep "Mac" from matching inside a word such as "Machine". The key
    // symbols stand outside them because they aren't word characters, and a boundary beside a
    // space would never match.
    static const QRegularExpression foreign(
        QStringLiteral("\\b(iCloud|iPhone|iPad|Mac|macOS|Finder|Dropbox|iA Writer|Apple|Dock|Touch ID)\\b|[⌘⌥⌃]"));
    for (const QString &text : std::as_const(texts)) {
        EXPECT_FALSE(foreign.match(text).hasMatch()) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("other devices"))) << text.toStdString();
    }
    const auto *sync = window.findChild<SyncSettingsView *>();
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->noticeText()->text().contains(QStringLiteral("no sync service")));
}

// The window opens over the window it was asked from, as a dialog would, and on every tab it fits
// the screen with room for its title bar.
TEST(SettingsWindow, OpensOverItsOpenerAndFitsTheScreen)
{
    // Without this, showShared could return a window that was placed earlier. Deleting null does
    // nothing, so it doesn't matter whether one exists.
    delete SettingsWindow::existing();
    const QRect screen = WindowPlacement::available();
    QWidget main(nullptr, Qt::Window);
    main.setGeometry(screen.left() + 40, screen.top() + 30, 700, 500);
    main.show();
    // showShared is given a store but no opener, so the window it should open over has to be the
    // active one beforehand.
    QApplication::setActiveWindow(&main);
    SettingsWindow *window = SettingsWindow::showShared(NoteStore::shared());
    QApplication::processEvents();
    const QPoint centre = window->frameGeometry().center();
    // Only the horizontal centres are compared, within the width allowed for a window frame. The
    // loop below checks the fit on the screen.
    EXPECT_LE(std::abs(centre.x() - main.frameGeometry().center().x()), WindowPlacement::frameRoom.width());
    for (int i = 0; i < window->tabs()->count(); ++i) {
        window->tabs()->setCurrentIndex(i);
        // Tabs differ in height, so switching resizes the window; the events have to run before
        // its geometry is read.
        QApplication::processEvents();
        // height() leaves out the title bar and frame, so the room reserved for them is added
        // before comparing with the screen.
        EXPECT_LE(window->height() + WindowPlacement::frameRoom.height(), screen.height()) << i;
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << i;
    }
    delete window;
}

// The one window is over the store of the window that asked for it, and goes with that store: its
// Sync tab never reads a store that is gone.
TEST(SettingsWindow, FollowsTheStoreThatAsksAndGoesWithIt)
{
    delete SettingsWindow::existing();
    NoteStore first(VellTest::homeRoot() + "/first");
    // Held by a pointer so that the test can end this store's life while its window is still open.
    auto second = std::make_unique<NoteStore>(VellTest::homeRoot() + "/second");
    // A QPointer turns null when its object is destroyed, so the test can ask whether a window is
    // gone without touching freed memory.
    const QPointer<SettingsWindow> overFirst = SettingsWindow::showShared(first);
    EXPECT_EQ(SettingsWindow::showShared(first), overFirst);

    const QPointer<SettingsWindow> overSecond = SettingsWindow::showShared(*second);
    EXPECT_TRUE(overFirst.isNull()) << "the window over another store gives way";
    ASSERT_FALSE(overSecond.isNull());
    // The window must be gone as soon as the store's destructor has run, with no turn of the event
    // loop. The shared pointer must be cleared too, or the next caller would get a deleted window.
    second.reset();
    EXPECT_TRUE(overSecond.isNull());
    EXPECT_EQ(SettingsWindow::existing(), nullptr);
}

// The model server is named in the Editor tab; Test Connection says what it found there: a model
// server on this computer and its model, one that doesn't answer, an address elsewhere (never
// asked), or none named.
TEST(SettingsWindow, TheModelServerIsNamedAndTestedInTheEditorTab)
{
    // A small HTTP server on this computer, on a port picked by the system, plays the model
    // server.
    QTcpServer model;
    ASSERT_TRUE(model.listen(QHostAddress::LocalHost));
    int asked = 0;
    QObject::connect(&model, &QTcpServer::newConnection, [&] {
        // One signal can stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = model.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                // Only a request for the model list is answered and counted.
                if (!socket->readAll().startsWith("GET /v1/models"))
                    return;
                ++asked;
                const QByteArray out = R"({"data":[{"id":"tiny-chef"}]})";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(out.size()) + "\r\nConnection: close\r\n\r\n" + out);
                socket->disconnectFromHost();
            });
        }
    });
    // Listening and closing again yields a port that was free a moment ago, so a connection to it
    // finds nobody.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 nobody = closed.serverPort();
    closed.close();

    Defaults &defaults = Defaults::standard();
    defaults.remove(LanguageModel::serverKey);
    EditorTab editor;
    QLineEdit *field = editor.modelServerField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->text().isEmpty());
    // Types an address, presses the button and waits for it to be enabled again, which marks the
    // end of the check. It uses EXPECT because a fatal assertion can't be used in a function that
    // returns a value.
    const auto test = [&](const QString &typed) {
        field->setText(typed);
        editor.testConnectionButton()->click();
        EXPECT_TRUE(
            VellTest::waitFor([&] { return editor.testConnectionButton()->isEnabled(); }, std::chrono::seconds(10)));
        return editor.modelServerFinding()->text();
    };

    const QString here = QStringLiteral("http://127.0.0.1:%1").arg(model.serverPort());
    // The spaces around the address must be gone both from the message and from the stored key.
    EXPECT_EQ(test("  " + here + " "),
              here + " answers with the model \u201Ctiny-chef\u201D; recipes and groceries will ask it.");
    EXPECT_EQ(defaults.stringValue(LanguageModel::serverKey), here);
    EXPECT_EQ(asked, 1);

    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(nobody);
    EXPECT_TRUE(test(down).startsWith("No model server answered at " + down + ":"))
        << editor.modelServerFinding()->text().toStdString();

    EXPECT_TRUE(test("http://192.0.2.7:8080").startsWith("\u201Chttp://192.0.2.7:8080\u201D isn\u2019t an http"));
    // The refused address is stored all the same, so the user's entry isn't lost.
    EXPECT_EQ(defaults.stringValue(LanguageModel::serverKey), "http://192.0.2.7:8080");

    EXPECT_EQ(test(""), "No server is named: recipes and groceries use their own reading.");
    // Clearing the field removes the key; it doesn't store an empty string.
    EXPECT_FALSE(defaults.contains(LanguageModel::serverKey));
    // Still one: of the four checks, only the first reached the model server.
    EXPECT_EQ(asked, 1);

    // A change made elsewhere shows in the field.
    defaults.setString(LanguageModel::serverKey, here);
    EXPECT_EQ(field->text(), here);
    defaults.remove(LanguageModel::serverKey);
}
