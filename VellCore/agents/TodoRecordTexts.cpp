#include "agents/TodoRecordTexts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "agents/AgentAPI.h"
#include "platform/Clock.h"
#include "todos/TodoNoteRecord.h"

TodoRecordTexts &TodoRecordTexts::shared()
{
    static TodoRecordTexts texts;
    return texts;
}

TodoRecordTexts::Kept &TodoRecordTexts::kept(const TodoItem &item)
{
    const auto &record = item.record();
    auto it = m_records.find(record.get());
    if (it == m_records.end())
        it = m_records.insert(record.get(),
                              Kept{record, std::vector<QByteArray>(size_t(item.note().tasks().size())), 0});
    it->checked = m_listing;
    return *it;
}

void TodoRecordTexts::appendArray(const QList<QList<TodoItem>> &parts, qsizetype liveNotes, QByteArray &out)
{
    ++m_listing;
    // A record's dates are written in the time zone of the moment, so a new zone makes them anew.
    const QByteArray zone = Clock::timeZone().id();
    if (zone != m_zone) {
        m_records.clear();
        m_zone = zone;
    }
    // The texts are found first and copied once into a reply of their exact size: a list of a
    // large library is megabytes, and every growth of the reply would copy all of it again.
    qsizetype count = 0;
    for (const QList<TodoItem> &items : parts)
        count += items.size();
    std::vector<const QByteArray *> texts;
    texts.reserve(size_t(count));
    std::vector<QByteArray> loose;
    qsizetype bytes = 2 + qMax<qsizetype>(0, count - 1);
    const TodoNoteRecord *lastRecord = nullptr;
    Kept *last = nullptr;
    for (const QList<TodoItem> &items : parts) {
        for (const TodoItem &item : items) {
            // The day's lists alternate between notes: the record's address finds its texts
            // without comparing notes.
            if (item.record().get() != lastRecord) {
                lastRecord = item.record().get();
                last = &kept(item);
            }
            const Note &note = item.note();
            const qsizetype index = &item.task() - note.tasks().constData();
            if (index < 0 || size_t(index) >= last->texts.size()) {
                // A to-do that isn't one of its note's own (never the case for a collection's
                // items) is written out without being kept.
                loose.push_back(QJsonDocument(AgentAPI::todoRecord(note, item.task())).toJson(QJsonDocument::Compact));
                texts.push_back(nullptr);
                bytes += loose.back().size();
                continue;
            }
            QByteArray &made = last->texts[size_t(index)];
            if (made.isEmpty())
                made = QJsonDocument(AgentAPI::todoRecord(note, item.task())).toJson(QJsonDocument::Compact);
            texts.push_back(&made);
            bytes += made.size();
        }
    }
    out.reserve(out.size() + bytes + 1);
    out += '[';
    auto from = loose.cbegin();
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += ',';
        out += texts[i] ? *texts[i] : *from++;
    }
    out += ']';
    // Versions of notes gone from the lists are let go of once the kept ones far outnumber the
    // live notes.
    if (m_records.size() > 2 * liveNotes + 1024)
        m_records.removeIf([this](const auto &entry) { return entry.value().checked != m_listing; });
}
