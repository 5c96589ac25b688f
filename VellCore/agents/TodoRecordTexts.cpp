#include "agents/TodoRecordTexts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "agents/AgentAPI.h"
#include "platform/Clock.h"

TodoRecordTexts &TodoRecordTexts::shared()
{
    static TodoRecordTexts texts;
    return texts;
}

TodoRecordTexts::Kept &TodoRecordTexts::kept(const Note &note, const QByteArray &zone)
{
    auto it = m_notes.find(note.id());
    // A record's dates are written in the time zone of the moment, so a new zone makes it anew.
    if (it == m_notes.end() || !(it->note == note) || it->zone != zone)
        it = m_notes.insert(note.id(), Kept{note, zone, std::vector<QByteArray>(size_t(note.tasks().size())), 0});
    it->checked = m_listing;
    return *it;
}

const QByteArray &TodoRecordTexts::text(Kept &kept, const Note &note, const NoteTask &task)
{
    static const QByteArray none;
    const qsizetype index = &task - note.tasks().constData();
    if (index < 0 || index >= note.tasks().size() || size_t(index) >= kept.texts.size())
        return none;
    QByteArray &made = kept.texts[size_t(index)];
    if (made.isEmpty())
        made = QJsonDocument(AgentAPI::todoRecord(note, task)).toJson(QJsonDocument::Compact);
    return made;
}

void TodoRecordTexts::appendArray(const QList<TodoItem> &items, qsizetype liveNotes, QByteArray &out)
{
    ++m_listing;
    const QByteArray zone = Clock::timeZone().id();
    out.reserve(out.size() + items.size() * 180 + 64);
    out += '[';
    bool first = true;
    Kept *last = nullptr;
    QUuid lastID;
    for (const TodoItem &item : items) {
        const Note &note = item.note();
        if (!last || lastID != note.id()) {
            last = &kept(note, zone);
            lastID = note.id();
        }
        if (!first)
            out += ',';
        first = false;
        const QByteArray &made = text(*last, note, item.task());
        // A to-do that isn't one of its note's own (never the case for a collection's items) is
        // written out without being kept.
        out += made.isEmpty() ? QJsonDocument(AgentAPI::todoRecord(note, item.task())).toJson(QJsonDocument::Compact)
                              : made;
    }
    out += ']';
    // Notes gone from the library are let go of once the kept ones far outnumber the live ones.
    if (m_notes.size() > 2 * liveNotes + 1024)
        m_notes.removeIf([this](const auto &entry) { return entry.value().checked != m_listing; });
}
