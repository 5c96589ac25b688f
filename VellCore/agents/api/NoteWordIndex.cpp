#include "NoteWordIndex.h"

#include <QSet>

#include <algorithm>

#include "notes/Note.h"
#include "platform/Workers.h"

namespace {

QStringList runsOf(QStringView text)
{
    QSet<QStringView> seen;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool inside = i < text.size() && NoteWordIndex::isWordCharacter(text[i]);
        if (inside && start < 0)
            start = i;
        else if (!inside && start >= 0) {
            seen.insert(text.mid(start, i - start));
            start = -1;
        }
    }
    QStringList out;
    out.reserve(seen.size());
    for (const QStringView run : seen)
        out.append(run.toString());
    return out;
}

struct Scanned
{
    QStringList runs;
    bool readable = true;
};

} // namespace

bool NoteWordIndex::isWordCharacter(QChar c)
{
    // Any fixed choice keeps the answers exact; letters, digits, marks and the halves of astral
    // characters keep words whole in every script.
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate();
}

void NoteWordIndex::clear()
{
    m_entries.clear();
    m_ids.clear();
    m_terms.clear();
}

void NoteWordIndex::refresh(const QList<const Note *> &notes)
{
    QList<const Note *> stale;
    for (const Note *note : notes) {
        const auto it = m_entries.constFind(note->id());
        // A text that could not be read (still downloading, a file being replaced) is tried again.
        if (it == m_entries.constEnd() || !it->readable || it->stamp != note->contentStamp()
            || it->title != note->title())
            stale.append(note);
    }
    if (stale.isEmpty())
        return;
    // Reading texts is most of the work: it runs on the pool; the shared vocabulary is written here.
    const QList<Scanned> scanned = Workers::general().blockingMapped(stale, [](const Note *note) {
        const auto text = note->loadText(false);
        return Scanned{runsOf(QString(note->title().toLower() + u'\n' + text.value_or(QString()).toLower())),
                       text.has_value()};
    });
    for (qsizetype i = 0; i < stale.size(); ++i) {
        Entry entry{stale[i]->contentStamp(), stale[i]->title(), scanned[i].readable, {}};
        entry.terms.reserve(size_t(scanned[i].runs.size()));
        for (const QString &run : scanned[i].runs) {
            auto it = m_ids.constFind(run);
            if (it == m_ids.constEnd()) {
                it = m_ids.insert(run, int(m_terms.size()));
                m_terms.append(run);
            }
            entry.terms.push_back(it.value());
        }
        std::sort(entry.terms.begin(), entry.terms.end());
        m_entries.insert(stale[i]->id(), std::move(entry));
    }
    // Notes that left the library leave the index once they are the larger part of it.
    if (m_entries.size() > 2 * notes.size() + 64) {
        QHash<QUuid, Entry> kept;
        for (const Note *note : notes)
            kept.insert(note->id(), m_entries.value(note->id()));
        m_entries = std::move(kept);
    }
}

QList<const Note *> NoteWordIndex::filter(const QList<const Note *> &notes, const QStringList &words)
{
    refresh(notes);
    struct Word
    {
        QString text;
        std::vector<char> terms; // which terms hold a run of the word
        bool plain = true; // only word characters: the runs alone decide
    };
    QList<Word> wanted;
    for (const QString &w : words) {
        Word word{w, {}, std::all_of(w.cbegin(), w.cend(), isWordCharacter)};
        // A word with other characters needs its longest run in one term (or nothing, without runs).
        QString run;
        for (const QString &r : runsOf(w)) {
            if (r.size() > run.size())
                run = r;
        }
        if (!run.isEmpty()) {
            word.terms.assign(size_t(m_terms.size()), 0);
            for (qsizetype t = 0; t < m_terms.size(); ++t)
                word.terms[size_t(t)] = m_terms[t].contains(run);
        }
        wanted.append(std::move(word));
    }

    QList<const Note *> out;
    for (const Note *note : notes) {
        const Entry &entry = m_entries[note->id()];
        bool verify = false, candidate = true;
        for (const Word &word : wanted) {
            if (!word.terms.empty() && std::none_of(entry.terms.cbegin(), entry.terms.cend(), [&word](int t) {
                    return word.terms[size_t(t)] != 0;
                })) {
                candidate = false;
                break;
            }
            verify = verify || !word.plain;
        }
        if (!candidate)
            continue;
        if (verify) {
            const QString haystack
                = note->title().toLower() + u'\n' + note->loadText(true).value_or(QString()).toLower();
            if (!std::all_of(words.cbegin(), words.cend(),
                             [&haystack](const QString &w) { return haystack.contains(w); }))
                continue;
        }
        out.append(note);
    }
    return out;
}
