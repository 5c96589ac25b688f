#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

#include "notes/SidebarItem.h"

class NoteStore;

// What a command of the bar runs with, built by the bar each time it performs one: the store and
// the application's openers, which the bar's owner supplies.
struct BarContext
{
    NoteStore *store = nullptr;
    std::function<void()> openSettings;
    // Opens a window by its id: "skills", "shortcuts".
    std::function<void(const QString &id)> openWindow;
    // The application's file actions that ask with panels of their own: "openLibraryFolder",
    // "exportAll", "importReminders", "cleanUpImages".
    std::function<void(const QString &name)> fileAction;
    // A new empty post-it that takes the keyboard.
    std::function<void()> newPostIt;
};

// One entry of the command bar's catalogue. Its identity is its title: two entries with one title
// are one row.
struct BarCommand
{
    struct Command
    {
        QString name; // sent on the command bus
    };
    struct Format
    {
        QString selector; // an editing command of the Markdown editor ("qBold:")
    };
    struct Section
    {
        SidebarItem item;
    };
    struct Run
    {
        std::function<void(const BarContext &)> work;
    };
    struct Prefill
    {
        QString text; // put into the bar's own field
    };
    // A change made while the bar is still open, so that one that can't be made keeps the bar and
    // what was typed: `work` answers why it couldn't, or nothing once it is made.
    struct Write
    {
        std::function<std::optional<QString>(const BarContext &)> work;
    };
    using Action = std::variant<Command, Format, Section, Run, Prefill, Write>;

    QString title;
    QString symbol;
    QString shortcut; // display only; "Current" on the theme in use
    bool common = false; // offered before anything is typed
    Action action;
    std::optional<QString> themeID; // "system" for the automatic theme
    QString keywords; // further search words, single spaces between them

    const QString &id() const { return title; }
    // The text the bar searches a command by: its title and its keywords.
    QString searchText() const;

    // The whole catalogue, read afresh from the library, the settings, the post-its and the themes.
    static QList<BarCommand> all(NoteStore &store);
    // Performs the action; the bar calls it after it has closed and given the keyboard back.
    void run(const BarContext &context) const;
    // Sends an editing command once the editor has the keyboard, trying every 30 ms.
    static void retryFormat(const QString &selector, int attempts);

    // The display text of a key of the key table ("Ctrl+Shift+N"), empty when it has none.
    static QString keysOf(const QString &name);
    // Text size, a step from the stored size kept within 12 to 26.
    static double steppedTextSize(const std::optional<double> &stored, int step);

    static constexpr int formatAttempts = 10;
    static constexpr int formatRetryMs = 30;
};
