#include "agents/api/TodoRecordTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <charconv>
#include <cstring>

#include "agents/api/AgentAPI.h"
#include "agents/base/AgentChange.h"
#include "platform/Clock.h"
#include "todos/TodoNoteRecord.h"

namespace {

// How far ahead in the previous text an item is looked for: a list after an edit has the changed
// notes' rows in place of their old ones, a few rows apart. Only after as many rows in a row not
// found there is every previous row indexed to find where the list goes on (a new note's many
// rows, or rows moved far).
constexpr size_t lookAhead = 8;
// Date texts kept at most: a library's to-dos share few dates, and any that come later are
// written afresh.
constexpr qsizetype maxDates = 20000;

// A JSON string's characters as QJsonDocument writes them, for text it writes plainly: UTF-8,
// with quotes and backslashes escaped. False for text it escapes in a way of its own (control
// characters, and surrogates, whose lone halves it writes as \u escapes); `p` has moved on
// regardless. Needs room for three bytes a unit.
bool putChars(char *&p, QStringView text)
{
    for (const char16_t u : std::u16string_view(text.utf16(), size_t(text.size()))) {
        if (u < 0x80) {
            if (u < 0x20)
                return false;
            if (u == u'"' || u == u'\\')
                *p++ = '\\';
            *p++ = char(u);
        } else if (u < 0x800) {
            *p++ = char(0xc0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3f));
        } else if (u >= 0xd800 && u <= 0xdfff) {
            return false;
        } else {
            *p++ = char(0xe0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3f));
            *p++ = char(0x80 | (u & 0x3f));
        }
    }
    return true;
}

// The same with its quotes.
bool putString(char *&p, QStringView text)
{
    *p++ = '"';
    const bool plain = putChars(p, text);
    *p++ = '"';
    return plain;
}

template<size_t N>
void put(char *&p, const char (&literal)[N])
{
    memcpy(p, literal, N - 1);
    p += N - 1;
}

void put(char *&p, const QByteArray &bytes)
{
    memcpy(p, bytes.constData(), size_t(bytes.size()));
    p += bytes.size();
}

void putNumber(char *&p, int n)
{
    p = std::to_chars(p, p + 12, n).ptr;
}

// `"note":…,"noteID":"…"`, the same in every record of a note: its path as AgentAPI::notePath
// joins it, written without joining it first.
QByteArray notePartOf(const Note &note, const QString &idText)
{
    const QString &folder = note.folderPath();
    const QString &title = note.title();
    QByteArray part(3 * (folder.size() + title.size()) + idText.size() + 32, Qt::Uninitialized);
    char *p = part.data();
    put(p, "\"note\":\"");
    bool plain = putChars(p, folder);
    if (!folder.isEmpty())
        *p++ = '/';
    plain &= putChars(p, title);
    if (!plain) {
        const QByteArray written = QJsonDocument(QJsonArray{AgentAPI::notePath(note)}).toJson(QJsonDocument::Compact);
        part = "\"note\":" + written.mid(1, written.size() - 2) + ",\"noteID\":\"" + idText.toLatin1() + '"';
        return part;
    }
    put(p, "\",\"noteID\":\"");
    for (const QChar c : idText)
        *p++ = char(c.unicode());
    *p++ = '"';
    part.resize(p - part.constData());
    return part;
}

} // namespace

TodoRecordTexts &TodoRecordTexts::shared()
{
    static TodoRecordTexts texts;
    return texts;
}

void TodoRecordTexts::forget()
{
    m_listings.clear();
    m_days.clear();
    m_moments.clear();
}

void TodoRecordTexts::checkZone()
{
    // A record's dates are written in the time zone of the moment, so a new zone makes them anew.
    const QByteArray zone = Clock::timeZone().id();
    if (zone != m_zone) {
        forget();
        m_zone = zone;
    }
}

const QByteArray &TodoRecordTexts::dayText(const QDateTime &moment)
{
    const qint64 ms = moment.toMSecsSinceEpoch();
    auto it = m_days.find(ms);
    if (it == m_days.end()) {
        if (m_days.size() >= maxDates)
            m_days.clear();
        it = m_days.insert(ms, NoteTask::formatDay(moment).toLatin1());
    }
    return *it;
}

const QByteArray &TodoRecordTexts::momentText(const QDateTime &moment)
{
    const qint64 ms = moment.toMSecsSinceEpoch();
    auto it = m_moments.find(ms);
    if (it == m_moments.end()) {
        if (m_moments.size() >= maxDates)
            m_moments.clear();
        it = m_moments.insert(ms, AgentAPI::isoDate(moment).toLatin1());
    }
    return *it;
}

// The keys in the order QJsonObject keeps them (sorted), each present exactly when
// AgentAPI::todoRecord sets it; the tests hold the two to the same bytes.
void TodoRecordTexts::appendRecord(const Note &note, const QByteArray &notePart, const NoteTask &task, QByteArray &out)
{
    const QString repeats = task.recurrence() ? task.recurrence()->text() : QString();
    const QString state = task.agentState() ? NoteTask::rawValue(*task.agentState()) : QString();
    const QString *assignee = task.assignee() ? &*task.assignee() : nullptr;
    const QString *stateNote = task.agentNote() ? &*task.agentNote() : nullptr;
    const qsizetype strings = task.text().size() + repeats.size() + state.size() + (assignee ? assignee->size() : 0)
        + (stateNote ? stateNote->size() : 0);
    // Every key, number, date and quote fits in the fixed part.
    const qsizetype at = out.size();
    out.resize(at + 256 + notePart.size() + 3 * strings);
    char *p = out.data() + at;
    bool plain = true;
    *p++ = '{';
    if (assignee) {
        put(p, "\"assignee\":");
        plain &= putString(p, *assignee);
        *p++ = ',';
    }
    if (task.depth > 0) {
        put(p, "\"depth\":");
        putNumber(p, task.depth);
        *p++ = ',';
    }
    if (task.done)
        put(p, "\"done\":true,");
    else
        put(p, "\"done\":false,");
    if (task.due) {
        put(p, "\"due\":\"");
        put(p, dayText(*task.due));
        put(p, "\",");
    }
    put(p, "\"line\":");
    putNumber(p, task.line);
    *p++ = ',';
    put(p, notePart);
    if (task.remind) {
        put(p, ",\"remind\":\"");
        put(p, momentText(*task.remind));
        *p++ = '"';
    }
    if (task.recurrence()) {
        put(p, ",\"repeats\":");
        plain &= putString(p, repeats);
    }
    if (task.agentState()) {
        put(p, ",\"state\":");
        plain &= putString(p, state);
    }
    if (stateNote) {
        put(p, ",\"state_note\":");
        plain &= putString(p, *stateNote);
    }
    put(p, ",\"text\":");
    plain &= putString(p, task.text());
    if (task.when) {
        put(p, ",\"when\":\"");
        put(p, dayText(*task.when));
        *p++ = '"';
    } else if (task.isSomeday) {
        put(p, ",\"when\":\"someday\"");
    } else if (task.isEvening) {
        put(p, ",\"when\":\"this evening\"");
    } else if (task.isToday) {
        put(p, ",\"when\":\"today\"");
    }
    *p++ = '}';
    if (!plain) {
        out.resize(at);
        out += QJsonDocument(AgentAPI::todoRecord(note, task)).toJson(QJsonDocument::Compact);
        return;
    }
    out.resize(p - out.constData());
}

void TodoRecordTexts::appendRecord(const Note &note, const NoteTask &task, QByteArray &out)
{
    checkZone();
    appendRecord(note, notePartOf(note, AgentChange::idText(note.id())), task, out);
}

QByteArray TodoRecordTexts::array(const QString &list, const QList<QList<TodoItem>> &parts)
{
    checkZone();
    auto kept = m_listings.find(list);
    if (kept != m_listings.end() && kept->parts.size() == parts.size()) {
        bool same = true;
        for (qsizetype p = 0; p < parts.size() && same; ++p)
            same = parts[p].isSharedWith(kept->parts[p]) || (parts[p].isEmpty() && kept->parts[p].isEmpty());
        if (same) // the very lists of last time
            return kept->text;
    }
    Listing before = kept == m_listings.end() ? Listing() : std::move(*kept);
    if (kept != m_listings.end())
        m_listings.erase(kept);
    Listing now;
    now.parts = parts;
    qsizetype count = 0;
    for (const QList<TodoItem> &items : parts)
        count += items.size();
    now.keys.reserve(size_t(count));
    for (const QList<TodoItem> &items : parts)
        for (const TodoItem &item : items)
            now.keys.push_back({item.record().get(), &item.task()});
    now.begins.resize(size_t(count));

    const std::vector<Key> &old = before.keys;
    const char *const oldArray = before.text.constData();
    const auto endOf = [&](size_t j) {
        return j + 1 < old.size() ? before.begins[j + 1] - 1 : before.text.size() - 1;
    };
    std::optional<QHash<Key, size_t>> places; // of the previous items, made on the first miss
    size_t misses = 0; // rows in a row not found in the previous text
    const auto find = [&](const Key &key, size_t from) -> std::optional<size_t> {
        for (size_t j = from; j < std::min(old.size(), from + lookAhead); ++j)
            if (old[j] == key)
                return j;
        if (old.empty() || ++misses < lookAhead)
            return std::nullopt;
        if (!places) {
            places.emplace();
            places->reserve(qsizetype(old.size()));
            for (size_t j = 0; j < old.size(); ++j)
                places->insert(old[j], j);
        }
        const auto it = places->constFind(key);
        return it == places->constEnd() ? std::nullopt : std::optional<size_t>(*it);
    };
    // Items are asked for in order: walk the parts along with them.
    qsizetype partIndex = 0, partStart = 0;
    const auto itemAt = [&](size_t i) -> const TodoItem & {
        while (partStart + parts[partIndex].size() <= qsizetype(i))
            partStart += parts[partIndex++].size();
        return parts[partIndex][qsizetype(i) - partStart];
    };
    QHash<const TodoNoteRecord *, QByteArray> noteParts;

    QByteArray &text = now.text;
    // A list of a large library is megabytes: grown as it is written, it would be copied again
    // and again.
    text.reserve(old.empty() ? 192 * count : before.text.size() + 64 * 1024);
    text += '[';
    size_t j = 0;
    for (size_t i = 0; i < size_t(count);) {
        if (i > 0)
            text += ',';
        if (j >= old.size() || !(now.keys[i] == old[j])) {
            if (const auto found = find(now.keys[i], j))
                j = *found;
        }
        if (j < old.size() && now.keys[i] == old[j]) {
            // A run of records in the same order as before: copied as one piece.
            misses = 0;
            const size_t first = j;
            const qsizetype shift = text.size() - before.begins[first];
            while (i < size_t(count) && j < old.size() && now.keys[i] == old[j])
                now.begins[i++] = before.begins[j++] + shift;
            text.append(oldArray + before.begins[first], endOf(j - 1) - before.begins[first]);
            continue;
        }
        const TodoItem &item = itemAt(i);
        const TodoNoteRecord *record = item.record().get();
        auto part = noteParts.find(record);
        if (part == noteParts.end())
            part = noteParts.insert(record, notePartOf(record->note, AgentChange::idText(record->note.id())));
        now.begins[i] = text.size();
        appendRecord(record->note, *part, item.task(), text);
        ++i;
    }
    text += ']';
    const QByteArray out = text;
    if (count > 0)
        m_listings.insert(list, std::move(now));
    return out;
}
