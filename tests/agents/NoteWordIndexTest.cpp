#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "TestSupport.h"
#include "agents/api/NoteWordIndex.h"
#include "notes/Note.h"

namespace {

// The search as written down: every word in the lower-cased title, a line feed and text.
QList<const Note *> naive(const QList<const Note *> &notes, const QStringList &words)
{
    QList<const Note *> out;
    for (const Note *note : notes) {
        const QString haystack = note->title().toLower() + u'\n' + note->loadText(false).value_or(QString()).toLower();
        if (std::all_of(words.cbegin(), words.cend(), [&](const QString &w) { return haystack.contains(w); }))
            out.append(note);
    }
    return out;
}

} // namespace

// Random texts built from pieces where word runs, punctuation, line ends and case meet.
TEST(NoteWordIndex, AnswersLikeReadingEveryText)
{
    const QStringList pieces
        = {"Plan", "plan", "PLANS",      "a",  "b", "ab", " ",       "  ",         "\n",     "-", ".",  "[[",
           "]]",   "#",    "@due(2025)", "42", "4", "É",  "e\u0301", "\U0001F600", "straße", "İ", "x_y"};
    QRandomGenerator random(29);
    const auto text = [&](int length) {
        QString out;
        for (int i = 0; i < length; ++i)
            out += pieces[random.bounded(int(pieces.size()))];
        return out;
    };
    std::vector<Note> notes;
    for (int i = 0; i < 60; ++i)
        notes.emplace_back(QUuid::createUuid(), "# " + text(3) + "\n" + text(20), QDateTime::currentDateTimeUtc());
    QList<const Note *> refs;
    for (const Note &n : notes)
        refs.append(&n);

    NoteWordIndex index;
    for (int round = 0; round < 400; ++round) {
        QStringList words;
        for (int w = 0, count = 1 + random.bounded(2); w < count; ++w) {
            QString word = text(1 + random.bounded(2)).toLower();
            word.remove(u' ');
            if (!word.isEmpty())
                words.append(word);
        }
        SCOPED_TRACE(words.join(" | ").toStdString());
        ASSERT_EQ(index.filter(refs, words), naive(refs, words));

        // Notes change between searches; the index follows their texts.
        Note &changed = notes[size_t(random.bounded(int(notes.size())))];
        changed.setText("# " + text(3) + "\n" + text(20));
    }
}
