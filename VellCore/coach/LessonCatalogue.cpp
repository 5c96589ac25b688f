/*
 * Builds the fixed list of lessons, with their texts, key caps, finishing events and tests, and
 * does the counting over the note store that several of those tests rest on. The list and the
 * welcome text are made on first use and then kept, with key names filled in from the shortcut
 * table at that moment, while the counts are worked out afresh on each call. The to-do tests stop
 * early at a small threshold. The counters handed out by progressCounter take full counts, since a
 * rise doesn't show in a number that was cut short.
 */
#include "coach/LessonCatalogue.h"

#include <limits>

#include "keys/ShortcutTable.h"
#include "store/NoteStore.h"

namespace {

using Chapter = Coach::Chapter;
using Platforms = Coach::Platforms;

// The counts that use this leave out archived and trashed notes, so they can fall as well as rise
// when a note is put away.
bool live(const Note &note)
{
    return !note.archived() && !note.trashed();
}

// Each node adds itself and its whole subtree: one with two leaf children gives 1 + 2 = 3, and an
// empty list gives 0.
int countTags(const QList<TreeNode> &nodes)
{
    int n = 0;
    for (const TreeNode &node : nodes)
        n += 1 + countTags(node.children);
    return n;
}

// Counts up to `enough` only: whether a lesson is known already is asked on the main thread as
// the coach moves on, and a library of 10,000 notes has its few to-dos long before its end.
template<typename Test>
int countTodos(NoteStore &store, Test test, int enough = std::numeric_limits<int>::max())
{
    int n = 0;
    for (const Note &note : store.notes()) {
        if (!live(note))
            continue;
        for (const NoteTask &task : note.tasks())
            n += test(task) ? 1 : 0;
        // Tested once per note, after all its to-dos, so the result can pass `enough`: with 3
        // wanted and 5 matches in the first note it is 5. Compare it with >=, not ==.
        if (n >= enough)
            break;
    }
    return n;
}

int countTodoNotes(NoteStore &store, int enough = std::numeric_limits<int>::max())
{
    int n = 0;
    for (const Note &note : store.notes()) {
        // A note adds 1 however many to-dos it holds, so a positive limit is never overshot here.
        n += live(note) && !note.tasks().isEmpty() ? 1 : 0;
        if (n >= enough)
            break;
    }
    return n;
}

// One of the three is enough, and a to-do that has several still counts once.
bool dated(const NoteTask &task)
{
    return task.when.has_value() || task.remind.has_value() || task.due.has_value();
}

QList<Coach::Lesson> build()
{
    // Bodies name keys as "{name}" and read them from the shortcut table, so a key moved there
    // is taught as it now is. Ids and order are shared with the phone application.
    const auto lesson
        = [](const char *id, Chapter chapter, Platforms on, const char *title, const char *body, QStringList keys,
             std::optional<QString> anchor, const char *doneWhen, std::function<bool(NoteStore &)> known = {}) {
              // `after` stays unset, so no lesson built here waits for an earlier event. Without a
              // test `known` is an empty function, which has to be checked before the call because
              // calling it throws.
              Coach::Lesson l;
              l.id = QString::fromUtf8(id);
              l.chapter = chapter;
              l.title = QString::fromUtf8(title);
              l.body = ShortcutTable::fill(QString::fromUtf8(body));
              l.keys = std::move(keys);
              l.anchor = std::move(anchor);
              // A single event goes into the set. Where the lesson also has a progress counter,
              // the name must match the counter's event, or a rise in the count would not complete
              // the lesson.
              l.doneWhen = {QString::fromUtf8(doneWhen)};
              l.on = on;
              l.known = std::move(known);
              return l;
          };
    // Takes the same names the bodies put in braces, so the caps and the text follow a moved key
    // together.
    const auto caps = [](const char *name) {
        return ShortcutTable::keyCaps(QString::fromLatin1(name));
    };
    const QString editor = QStringLiteral("editor");
    // Counts notes that have to-dos, not the to-dos: eight in one note are only 1 of the 8 needed.
    // The limit equals the threshold, so the walk ends once the answer is known; change both
    // numbers together.
    const auto todoNotes = [](NoteStore &s) {
        return countTodoNotes(s, 8) >= 8;
    };
    // Counts to-dos here, so three dated ones in a single note are enough.
    const auto datedTodos = [](NoteStore &s) {
        return countTodos(s, dated, 3) >= 3;
    };
    const QStringList box = {QStringLiteral("["), QStringLiteral("]"), QStringLiteral("Space")};

    // "tick", "make" and "date" appear twice, once for each application, so an id is unique only
    // after the list is narrowed to one platform. The "folder" test also passes when the library
    // isn't a folder, whatever the number of folders.
    return {
        lesson("tick", Chapter::basics, Platforms::mac, "Tick a to-do",
               "Click its box, or put the cursor on it and press {qToggleDone:}. The sound means it's done.",
               caps("qToggleDone:"), editor, "todoCompleted", todoNotes),
        lesson("tick", Chapter::basics, Platforms::phone, "Tick a to-do", "Tap its box. Done ones move out of the way.",
               {QStringLiteral("Tap the box")}, std::nullopt, "todoCompleted", todoNotes),
        lesson("make", Chapter::basics, Platforms::mac, "Make a to-do",
               "Type [] and a space at the start of a line (it becomes a box), or press {qTodo:} on any line.", box,
               editor, "todoAdded", todoNotes),
        lesson("make", Chapter::basics, Platforms::phone, "Make a to-do",
               "In a note, type [] and a space at the start of a line, or add one in To-Dos.", box, std::nullopt,
               "todoAdded", todoNotes),
        lesson("date", Chapter::basics, Platforms::mac, "Give it a date",
               "Type @ at the end of a to-do and pick a day, or keep typing: @tomorrow 9am, @every monday. It "
               "becomes a reminder on this computer and your other devices.",
               {QStringLiteral("@"), QStringLiteral("tomorrow")}, editor, "todoScheduled", datedTodos),
        lesson("date", Chapter::basics, Platforms::phone, "Give it a date",
               "In To-Dos, end a new to-do with “tomorrow at 9” or “every Monday”. In a note, type @ after it and "
               "pick a day.",
               {QStringLiteral("tomorrow at 9")}, std::nullopt, "todoScheduled", datedTodos),
        lesson("todos", Chapter::basics, Platforms::both, "Every to-do, in one place",
               "To-Dos gathers them from all your notes: Today, Upcoming, by note.", {}, QStringLiteral("sidebar.todo"),
               "section:todo"),
        lesson("bar", Chapter::flow, Platforms::mac, "Jump anywhere, do anything",
               "{quickOpen} opens the command bar: type a note's name or what you want to do.", caps("quickOpen"),
               std::nullopt, "cmd:quickOpen"),
        lesson("back", Chapter::flow, Platforms::mac, "Go back",
               "{back} goes back to where you were, {forward} forward again, like a browser.", caps("back"),
               std::nullopt, "cmd:back"),
        lesson("link", Chapter::flow, Platforms::mac, "Link notes",
               "Type [[ in a note and pick another one. Links work both ways.",
               {QStringLiteral("["), QStringLiteral("[")}, editor, "linkAdded",
               [](NoteStore &s) { return LessonCatalogue::linkingNotes(s) >= 3; }),
        lesson("cheatsheet", Chapter::flow, Platforms::mac, "Every shortcut",
               "{showShortcuts} shows them all. You'll also see one when you use the mouse for something faster.",
               caps("showShortcuts"), std::nullopt, "shortcuts"),
        lesson("search", Chapter::flow, Platforms::phone, "Search from anywhere",
               "Pull down on any list to search your notes.", {QStringLiteral("Pull down")}, std::nullopt, "search"),
        lesson("new", Chapter::flow, Platforms::phone, "A note in one tap",
               "The pencil starts a new note wherever you are.", {}, QStringLiteral("newNote"), "cmd:new"),
        lesson("tag", Chapter::organize, Platforms::both, "Tag with #",
               "Type #idea anywhere in a note. Tags gather in the sidebar; nest them like #work/launch.",
               {QStringLiteral("#")}, editor, "tagAdded",
               [](NoteStore &s) { return LessonCatalogue::tagEntries(s) >= 3; }),
        lesson("pin", Chapter::organize, Platforms::mac, "Keep it at the top",
               "{pin} pins the note you're in to the top of its list.", caps("pin"), std::nullopt, "cmd:pin"),
        lesson("folder", Chapter::organize, Platforms::mac, "Folders are folders",
               "{newFolder} makes one: it's a real folder on disk, your files stay yours.", caps("newFolder"),
               std::nullopt, "cmd:newFolder",
               [](NoteStore &s) { return !s.library().isFolder() || s.folders().size() >= 4; }),
    };
}

} // namespace

const QList<Coach::Lesson> &LessonCatalogue::lessons()
{
    // Built once, on the first call, so the reference stays valid for the rest of the run, and a
    // key moved after that call doesn't reach the texts.
    static const QList<Coach::Lesson> catalogue = build();
    return catalogue;
}

// Each event is the one the lesson of that id has in doneWhen. The count can differ from what the
// lesson's `known` test looks at: for "tick" it is the finished to-dos, so ticking one takes 4 to
// 5, while `known` looks at how many notes have to-dos.
std::optional<LessonCatalogue::Counter> LessonCatalogue::progressCounter(const QString &lessonId)
{
    if (lessonId == QLatin1String("tick"))
        return Counter{QStringLiteral("todoCompleted"), &LessonCatalogue::doneTodos};
    if (lessonId == QLatin1String("make"))
        return Counter{QStringLiteral("todoAdded"), &LessonCatalogue::todos};
    if (lessonId == QLatin1String("date"))
        return Counter{QStringLiteral("todoScheduled"), &LessonCatalogue::datedTodos};
    if (lessonId == QLatin1String("tag"))
        return Counter{QStringLiteral("tagAdded"), &LessonCatalogue::tagEntries};
    if (lessonId == QLatin1String("link"))
        return Counter{QStringLiteral("linkAdded"), &LessonCatalogue::linkingNotes};
    return std::nullopt;
}

// No limit is passed, so the whole store is walked and the number is exact.
int LessonCatalogue::todoNotes(NoteStore &store)
{
    return countTodoNotes(store);
}

int LessonCatalogue::todos(NoteStore &store)
{
    return countTodos(store, [](const NoteTask &) { return true; });
}

int LessonCatalogue::doneTodos(NoteStore &store)
{
    return countTodos(store, [](const NoteTask &t) { return bool(t.done); });
}

int LessonCatalogue::datedTodos(NoteStore &store)
{
    return countTodos(store, dated);
}

int LessonCatalogue::linkingNotes(NoteStore &store)
{
    int n = 0;
    for (const Note &note : store.notes()) {
        if (!live(note))
            continue;
        // Texts not in memory are read and kept by the loader, so later counts find them there.
        const std::optional<QString> text = note.loadText(true);
        // Only the opening brackets are looked for, and a note adds 1 however many links it holds.
        // A note whose text doesn't load adds 0.
        n += text && text->contains(QLatin1String("[[")) ? 1 : 0;
    }
    return n;
}

int LessonCatalogue::tagEntries(NoteStore &store)
{
    // Counts the tree's nodes, parents included, so the number isn't how many notes carry a tag.
    return countTags(store.tagTree(std::nullopt));
}

const QString &LessonCatalogue::welcomeTemplate()
{
    // The heading repeats the words of welcomeTitle and nothing ties the two, so change them
    // together. The text holds "[[" itself, so a live note with this text counts once in
    // linkingNotes.
    static const QString text = QString::fromUtf8(
        "# Meet Tobu\n"
        "\n"
        "This is a real note: change it, tick things off, delete it when you're done. Hints show you the way as you "
        "go.\n"
        "\n"
        "## Try these\n"
        "- [ ] Tick this to-do\n"
        "- [ ] Make one of your own: type [] and a space on the next line\n"
        "- [ ] Give one a date: type @ at its end and pick tomorrow\n"
        "- [ ] Tag this note: type # and a word right after it\n"
        "- [ ] Link to another note: type [[\n"
        "\n"
        "## Good to know\n"
        "- Everything saves on its own, as plain Markdown files.\n"
        "- {quickOpen} jumps to any note or command. {showShortcuts} shows every shortcut.\n"
        "- Hints come one at a time, as you need them. Help › Skills shows what's next.");
    return text;
}

const QString &LessonCatalogue::welcomeText()
{
    // Filled once and kept, so it shows the keys as they were on the first call.
    static const QString text = ShortcutTable::fill(welcomeTemplate());
    return text;
}
