/*
 * Reads a to-do line into a key, flags, dates and rarer values, tells when the to-do is due, and
 * converts it to and from JSON. The constructor passes each "@" to `readMarker`, cuts the markers
 * out to make the key, and parses their dates and rules through tables that remember recent
 * answers. A displayed text is kept only where it differs from the key. Rare values sit in a block
 * that to-dos can share: `adoptRare` finds or makes it, and `editRare` must be used to change it.
 * Dates are read and shown in the zone that Clock gives.
 */
#include "notes/NoteTask.h"
#include "notes/MarkdownGrammar.h"
#include "notes/TextScan.h"

#include <QJsonValue>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/TextTrim.h"
#include "platform/ThreadOwn.h"
#include "platform/UnicodeClass.h"

namespace {

const IcuPattern &assigneeRx()
{
    static const IcuPattern rx(MarkdownGrammar::assignee);
    return rx;
}

QStringView trimBlanks(QStringView text)
{
    return trimmedWhere(text, isHorizontalSpace);
}

// Whether a bare marker's word may end at `pos`: ICU's \b there (the word before is letters, so a
// boundary needs a non-word character that \b does not look through) and no "(" after it.
bool bareMarkerEndsAt(QStringView s, qsizetype pos)
{
    if (pos == s.size())
        return true;
    const char32_t c = UnicodeClass::codePointAt(s, pos);
    return c != u'(' && !UnicodeClass::isWord(c) && !UnicodeClass::isBoundaryTransparent(c);
}

// One inline marker as the marker pattern reads it: "@word" not followed by a word character or
// "(", or "@word(argument)" with the argument up to the first ")".
struct Marker
{
    // "blocked" and "failed" have two kinds each: the bare word sets only the state, the form with
    // an argument also sets the note.
    enum class Kind {
        none,
        today,
        evening,
        someday,
        working,
        blocked,
        failed,
        blockedNote,
        failedNote,
        every,
        when,
        remind,
        snoozed,
        due
    };
    Kind kind = Kind::none;
    // One past the marker's last character, where the scan goes on.
    qsizetype end = 0;
    // A view into the line that was read, so it must not outlive that line.
    QStringView argument;
};

// `at` is the place of the "@". For "@due(2024-05-01)" at 0 the word ends at 4, the closing
// bracket is at 15, `end` is 16 and the argument is the ten characters between the brackets.
// Anything unknown gives the kind `none`, and the caller leaves it in the text.
Marker readMarker(QStringView s, qsizetype at)
{
    using Kind = Marker::Kind;
    // Every marker word is lower-case ASCII, and what may follow a word is never such a letter,
    // so the whole run of them is the word.
    qsizetype after = at + 1;
    while (after < s.size() && s[after].unicode() >= u'a' && s[after].unicode() <= u'z')
        ++after;
    const QStringView word = s.mid(at + 1, after - at - 1);
    // The shortest marker word is "due", with three letters.
    if (word.size() < 3)
        return {};
    // The bracket chooses the table, so "@today(x)" and a bare "@when" are no markers.
    const bool paren = after < s.size() && s[after] == u'(';
    if (!paren) {
        static constexpr std::pair<QStringView, Kind> bare[] = {
            {u"today", Kind::today},     {u"evening", Kind::evening}, {u"someday", Kind::someday},
            {u"working", Kind::working}, {u"blocked", Kind::blocked}, {u"failed", Kind::failed},
        };
        for (const auto &[name, kind] : bare) {
            if (word != name)
                continue;
            if (!bareMarkerEndsAt(s, after))
                return {};
            return {kind, after, {}};
        }
        return {};
    }
    static constexpr std::pair<QStringView, Kind> withArgument[] = {
        {u"when", Kind::when},   {u"remind", Kind::remind},       {u"snoozed", Kind::snoozed},   {u"due", Kind::due},
        {u"every", Kind::every}, {u"blocked", Kind::blockedNote}, {u"failed", Kind::failedNote},
    };
    for (const auto &[name, kind] : withArgument) {
        if (word != name)
            continue;
        // An argument that is never closed makes no marker, and the words stay in the key.
        const qsizetype close = TextScan::indexOf(s, u')', after + 1);
        if (close < 0)
            return {};
        return {kind, close + 1, s.mid(after + 1, close - after - 1)};
    }
    return {};
}

// A quick test that spares most lines a second string. A single "*" is enough for it, though
// `withoutEmphasis` drops "*" only in pairs, so a true answer doesn't mean that the text will
// change.
bool hasEmphasisMark(QStringView s)
{
    for (const QChar c : s)
        if (c == u'`' || c == u'*' || c == u'_' || c == u'~' || c == u'=')
            return true;
    return false;
}

// Drops "**", "__", "~~", "==" and "`", read from the left without overlaps.
QString withoutEmphasis(QStringView s)
{
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c == u'`')
            continue;
        // "**a**" becomes "a", and "***a" becomes "*a": the first two marks go as a pair and the
        // third has no partner.
        if ((c == u'*' || c == u'_' || c == u'~' || c == u'=') && i + 1 < n && s[i + 1] == c) {
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// Reads 1 to `most` ASCII digits (at least `least`).
bool readNumber(QStringView s, qsizetype &pos, int least, int most, int &out)
{
    // `pos` moves past the digits read even when they are too few, so a caller has to give up on
    // false. The callers ask for four digits at most, which keeps `out` far from overflow.
    int digits = 0;
    out = 0;
    while (pos < s.size() && digits < most && s.at(pos) >= QLatin1Char('0') && s.at(pos) <= QLatin1Char('9')) {
        out = out * 10 + (s.at(pos).unicode() - '0');
        ++pos;
        ++digits;
    }
    return digits >= least;
}

bool readChar(QStringView s, qsizetype &pos, char c)
{
    if (pos < s.size() && s.at(pos) == QLatin1Char(c)) {
        ++pos;
        return true;
    }
    return false;
}

std::optional<QDate> readDay(QStringView s, qsizetype &pos)
{
    int y, m, d;
    if (!readNumber(s, pos, 4, 4, y) || !readChar(s, pos, '-') || !readNumber(s, pos, 1, 2, m) || !readChar(s, pos, '-')
        || !readNumber(s, pos, 1, 2, d))
        return std::nullopt;
    // The digits may still name no day: 2023-02-30 is refused here.
    const QDate date(y, m, d);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString fourTwoTwo(const QDate &d)
{
    return QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day());
}

// Only the moment is written, in UTC; its zone is lost, and `readDate` puts the moment into
// Clock's zone.
QJsonValue dateValue(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

// Missing keys read as absent; a present key of the wrong form is an error.
bool readDate(const QJsonObject &o, const char *key, TaskFields::OptionalDate &out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    // A value that isn't a string reads as an empty one and so gives no valid moment. `out` is set
    // only on success.
    const QDateTime moment = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!v.isString() || !moment.isValid())
        return false;
    out = moment.toTimeZone(Clock::timeZone());
    return true;
}

// Notes repeat the same few dates and rules on many lines, and reading a date asks the time zone
// for offsets three times: each thread remembers recent answers. Dates are remembered per zone.
// A date in a zone holds its data on the heap: the to-dos that share an answer share that too, so
// there is room for the dates of a whole library's busy months.
template<typename Value>
class RecentAnswers
{
public:
    // The answer lives in its slot: the reference holds until another key lands there or `clear`
    // runs, so callers copy what they keep. Failed parses are remembered like any other answer.
    template<typename Compute>
    const Value &get(QStringView key, Compute compute)
    {
        Slot &slot = m_slots[qHash(key) % std::size(m_slots)];
        // The hash only picks the slot, so the key is compared too. `filled` is needed because an
        // unused slot has an empty key, which an empty argument would otherwise match.
        if (!slot.filled || slot.key != key) {
            slot.key = key.toString();
            slot.value = compute(slot.key);
            slot.filled = true;
        }
        return slot.value;
    }
    void clear()
    {
        for (Slot &slot : m_slots)
            slot = Slot();
    }

private:
    struct Slot
    {
        bool filled = false;
        QString key;
        Value value;
    };
    Slot m_slots[256];
};

std::optional<QDateTime> memoDate(QStringView argument)
{
    auto &dates = threadOwn<RecentAnswers<std::optional<QDateTime>>>();
    thread_local QTimeZone zone;
    const QTimeZone current = Clock::timeZone();
    // The same words name another moment in another zone, so a change of zone throws away all that
    // this thread remembered.
    if (!(current == zone)) {
        dates.clear();
        zone = current;
    }
    return dates.get(argument, [](const QString &text) { return NoteTask::parseDate(text); });
}

// The to-dos that name one rule share its value.
const TaskFields::SharedOptional<Recurrence> &memoRecurrence(QStringView argument)
{
    return threadOwn<RecentAnswers<TaskFields::SharedOptional<Recurrence>>>().get(
        argument, [](const QString &text) { return TaskFields::SharedOptional<Recurrence>(Recurrence::parse(text)); });
}

// JSON has one number type. `toInteger` gives 0 for a number with a fraction, so 2.5 compares with
// 0 and fails, while 3.0 passes.
bool isWhole(const QJsonValue &v)
{
    return v.isDouble() && v.toDouble() == double(v.toInteger());
}

} // namespace

QString NoteTask::rawValue(AgentState state)
{
    switch (state) {
    case AgentState::working: return QStringLiteral("working");
    case AgentState::blocked: return QStringLiteral("blocked");
    case AgentState::failed: return QStringLiteral("failed");
    }
    return QString();
}

// Goes through `rawValue`, so each state's name is written in one place. The match is exact, case
// included.
std::optional<NoteTask::AgentState> NoteTask::agentStateFromRaw(const QString &raw)
{
    for (AgentState s : {AgentState::working, AgentState::blocked, AgentState::failed})
        if (raw == rawValue(s))
            return s;
    return std::nullopt;
}

const IcuPattern &NoteTask::markerRx()
{
    static const IcuPattern rx(MarkdownGrammar::marker);
    return rx;
}

// The constructor cuts markers with `readMarker` instead of this pattern, so a change to the
// marker words has to reach both.
QString NoteTask::withoutMarkers(QStringView text)
{
    return markerRx().removeAll(text);
}

QString NoteTask::formatDay(const QDateTime &moment)
{
    return fourTwoTwo(Calendar::localDate(moment));
}

// Writes a form that `parseDate` reads back, such as "2024-05-01 09:05"; the seconds are dropped.
QString NoteTask::formatTime(const QDateTime &moment)
{
    const QDateTime local = moment.toTimeZone(Clock::timeZone());
    return fourTwoTwo(local.date()) + QString::asprintf(" %02d:%02d", local.time().hour(), local.time().minute());
}

// Takes a day, alone or with one space and a time. A day alone means its start. "2024-5-1 9:05" is
// accepted; "2024-05-01 9:5" is not, as minutes need two digits, and neither is "2024-05-01
// 24:00", which is no valid time. Anything left over after the time fails as well.
std::optional<QDateTime> NoteTask::parseDate(const QString &input)
{
    const QStringView text = trimBlanks(input);
    qsizetype pos = 0;
    const auto day = readDay(text, pos);
    if (!day)
        return std::nullopt;
    if (pos == text.size())
        return Calendar::startOfDay(*day);
    int h, m;
    if (!readChar(text, pos, ' ') || !readNumber(text, pos, 1, 2, h) || !readChar(text, pos, ':')
        || !readNumber(text, pos, 2, 2, m) || pos != text.size())
        return std::nullopt;
    const QTime time(h, m);
    if (!time.isValid())
        return std::nullopt;
    return Calendar::dateTime(*day, time);
}

NoteTask::NoteTask(int line, const QString &raw, bool done, int indent) : NoteTask(line, QStringView(raw), done, indent)
{ }

// `copied` is the end of the last marker cut out, and `from` is where the search goes on. In "Call
// mum @today @due(2024-05-01)" the first marker starts at 9 and takes the blank at 8, so "Call
// mum" is copied and `copied` becomes 15. The second starts at 16 and takes the blank at 15,
// adding nothing, and the key is "Call mum".
NoteTask::NoteTask(int line, QStringView raw, bool done, int indent) : line(line), indent(indent), done(done)
{
    TaskFields::OptionalDate snoozed;
    TaskFields::SharedOptional<Recurrence> rule;
    TaskFields::SharedOptional<QString> note;
    QString stripped;
    qsizetype copied = 0;
    std::optional<AgentState> pending;
    for (qsizetype from = 0;;) {
        const qsizetype at = TextScan::indexOf(raw, u'@', from);
        if (at < 0)
            break;
        const Marker m = readMarker(raw, at);
        if (m.kind == Marker::Kind::none) {
            from = at + 1;
            continue;
        }
        // A marker takes the blanks before it, back to where the previous one ended.
        qsizetype start = at;
        while (start > copied && TextScan::isGrammarSpace(raw[start - 1].unicode()))
            --start;
        // Room is made at the first marker only, so a line without markers never allocates this
        // string.
        if (stripped.isNull())
            stripped.reserve(raw.size());
        stripped += raw.mid(copied, start - copied);
        copied = from = m.end;

        switch (m.kind) {
        case Marker::Kind::none: break;
        case Marker::Kind::today: isToday = true; break;
        case Marker::Kind::evening: isEvening = true; break;
        case Marker::Kind::someday: isSomeday = true; break;
        case Marker::Kind::working: pending = AgentState::working; break;
        case Marker::Kind::blocked: pending = AgentState::blocked; break;
        case Marker::Kind::failed: pending = AgentState::failed; break;
        case Marker::Kind::blockedNote:
        case Marker::Kind::failedNote: {
            pending = m.kind == Marker::Kind::blockedNote ? AgentState::blocked : AgentState::failed;
            const QStringView given = trimBlanks(m.argument);
            // "@blocked( )" still sets the state, but leaves no note.
            note = given.isEmpty() ? std::nullopt : std::optional<QString>(given.toString());
            break;
        }
        case Marker::Kind::every: rule = memoRecurrence(m.argument); break;
        // When a marker is repeated the last one counts, and a date that can't be read clears an
        // earlier one.
        case Marker::Kind::when: when = memoDate(m.argument); break;
        case Marker::Kind::remind: remind = memoDate(m.argument); break;
        case Marker::Kind::snoozed: snoozed = memoDate(m.argument); break;
        case Marker::Kind::due: due = memoDate(m.argument); break;
        }
    }
    // A marker ends past its "@", so 0 can only mean that none was found.
    if (copied == 0) {
        m_key = sharedText(trimBlanks(raw));
    } else {
        stripped += raw.mid(copied);
        // Trimmed in place: the text is this task's own.
        qsizetype lead = 0;
        while (lead < stripped.size() && isHorizontalSpace(stripped.at(lead)))
            ++lead;
        qsizetype end = stripped.size();
        while (end > lead && isHorizontalSpace(stripped.at(end - 1)))
            --end;
        stripped.truncate(end);
        stripped.remove(0, lead);
        // Every to-do of a library keeps its key: the room of its markers goes back.
        stripped.squeeze();
        m_key = sharedText(std::move(stripped));
    }

    // The rare values are gathered here and kept once they are all known: most to-dos have none,
    // and most of the others share a block read just before.
    Rare rare;
    if (hasEmphasisMark(m_key)) {
        QString shown = withoutEmphasis(m_key);
        shown.squeeze();
        rare.text = sharedText(std::move(shown));
        // In "a * b" there is a mark but nothing to drop; the text equals the key and isn't
        // counted as the to-do's own.
        rare.ownText = rare.text != m_key;
    }
    rare.agentState = pending;
    rare.agentNote = note;
    rare.recurrence = rule;
    rare.snoozedFrom = snoozed;
    // Checked on the key, after the markers have gone: "@today @ann call" is looked at as "@ann
    // call". The first test saves running the pattern on most lines.
    if (m_key.startsWith(QLatin1Char('@'))) {
        const QList<IcuPattern::Match> found = assigneeRx().matches(m_key);
        if (!found.isEmpty())
            rare.assignee = sharedName(found.front().captured(m_key, 1));
    }
    if (!rare.isEmpty())
        adoptRare(rare);
}

// Every change to a block in place must come through here. Shared blocks are also held by the
// recent table, and writing to one directly would change the other to-dos that use it. Code that
// only looks uses `constData`, which never copies.
NoteTask::Rare &NoteTask::editRare()
{
    if (!m_rare)
        m_rare = new Rare;
    // Copies the block when another to-do shares it.
    return *m_rare.data();
}

// Keeps the rule that a text equal to the key is not stored as the to-do's own. Such a to-do can
// then share its block again.
void NoteTask::setText(QString text)
{
    if (text == m_key) {
        if (m_rare && m_rare.constData()->ownText) {
            Rare &rare = editRare();
            rare.ownText = false;
            rare.text = QString();
            dropEmptyRare();
        }
        return;
    }
    Rare &rare = editRare();
    rare.text = std::move(text);
    rare.ownText = true;
}

// Changes the key without changing the text that is shown. With key and text both "a", setting the
// key to "b" stores "a" as the to-do's own text; setting it back to "a" drops that copy.
void NoteTask::setKey(QString key)
{
    if (m_rare && m_rare.constData()->ownText) {
        m_key = std::move(key);
        // A text that now equals the key reads as the key.
        if (m_rare.constData()->text == m_key)
            setText(m_key);
        return;
    }
    // The text read as the key: it keeps the words it had.
    if (key != m_key) {
        Rare &rare = editRare();
        rare.text = m_key;
        rare.ownText = true;
    }
    m_key = std::move(key);
}

void NoteTask::setKeyAndText(QString key, QString text)
{
    // Set directly and first: `setKey` would save the old key as the text, and `setText` must
    // compare with the new key.
    m_key = std::move(key);
    setText(std::move(text));
}

namespace {

// The very same kept value: an equal moment in another zone is not the same date.
template<typename Kept>
bool sameKept(const Kept &a, const Kept &b)
{
    return a.has_value() == b.has_value() && (!a || &*a == &*b);
}

} // namespace

bool NoteTask::Rare::operator==(const Rare &o) const
{
    // The text counts only when it is the to-do's own. Otherwise the key stands for it, and to-dos
    // with different keys can share one block.
    return ownText == o.ownText && (!ownText || text == o.text) && agentState == o.agentState
        && sameKept(snoozedFrom, o.snoozedFrom) && sameKept(recurrence, o.recurrence) && sameKept(assignee, o.assignee)
        && sameKept(agentNote, o.agentNote);
}

namespace {

// Direct-mapped like the texts: the few rules, assignees and agent states a library repeats find
// the block made for them last; a block with a text of its own is the to-do's own and not kept.
template<typename Block>
QExplicitlySharedDataPointer<const Block> &recentRare(size_t hash)
{
    struct Recent
    {
        QExplicitlySharedDataPointer<const Block> blocks[256];
    };
    Recent &recent = threadOwn<Recent>();
    return recent.blocks[hash % std::size(recent.blocks)];
}

} // namespace

// Replaces all the rare values at once, so those absent from `values` are cleared; only the
// to-do's own text is carried over.
void NoteTask::setRareValues(const RareValues &values)
{
    Rare rare;
    static_cast<RareValues &>(rare) = values;
    if (m_rare && m_rare.constData()->ownText) {
        rare.text = m_rare.constData()->text;
        rare.ownText = true;
    }
    adoptRare(rare);
}

void NoteTask::adoptRare(const Rare &rare)
{
    if (rare.isEmpty()) {
        m_rare.reset();
        return;
    }
    // A block with its own text bypasses the table. The address test avoids copying a block that
    // this to-do already holds.
    if (rare.ownText) {
        if (m_rare.constData() != &rare)
            m_rare = new Rare(rare);
        return;
    }
    // Kept values are found by their place: equal places are the very same value.
    auto place = [](const auto &value) {
        return value ? quintptr(&*value) : quintptr(0);
    };
    // A missing value counts as 0, and the state is moved up by one so that a state numbered 0
    // differs from none.
    const size_t hash = qHashMulti(0, place(rare.snoozedFrom), place(rare.recurrence), place(rare.assignee),
                                   place(rare.agentNote), rare.agentState ? int(*rare.agentState) + 1 : 0);
    auto &slot = recentRare<Rare>(hash);
    // Different values can fall into one slot, so the block is compared before it is taken. A miss
    // costs only a new block.
    if (slot && *slot == rare) {
        // The same block under another pointer type: both hold a reference to one Rare.
        m_rare = QSharedDataPointer<Rare>(const_cast<Rare *>(slot.data()));
        return;
    }
    if (m_rare.constData() != &rare)
        m_rare = new Rare(rare);
    // Pushes out whatever block the slot held; to-dos using that one keep their own reference to
    // it.
    slot = QExplicitlySharedDataPointer<const Rare>(m_rare.constData());
}

// Blocks compare names by address, so equal names must come from one place. Without this table,
// two to-dos of one assignee could not share a block.
TaskFields::SharedOptional<QString> NoteTask::sharedName(QStringView name)
{
    return threadOwn<RecentAnswers<TaskFields::SharedOptional<QString>>>().get(
        name, [](const QString &text) { return TaskFields::SharedOptional<QString>(text); });
}

namespace {

// Direct-mapped: a thread pins no more than this many texts, and one seen once only passes
// through. The same chore in every daily note, or a list copied into several notes, is found.
QString &recentText(QStringView text)
{
    struct Recent
    {
        QString texts[4096];
    };
    Recent &recent = threadOwn<Recent>();
    return recent.texts[qHash(text) % std::size(recent.texts)];
}

} // namespace

QString NoteTask::sharedText(QString text)
{
    if (text.isEmpty())
        return text;
    QString &slot = recentText(text);
    if (slot.size() == text.size() && slot == text)
        return slot;
    // Squeezed before it is stored, so that the slot and the caller share one tight buffer;
    // squeezing later would split them.
    text.squeeze();
    slot = text;
    return text;
}

QString NoteTask::sharedText(QStringView text)
{
    if (text.isEmpty())
        return text.toString();
    // Works from the view, so a text already in the table costs no allocation.
    QString &slot = recentText(text);
    if (slot.size() != text.size() || slot != text)
        slot = text.toString();
    return slot;
}

// A recurrence or a snoozed date alone does not count as a schedule.
bool NoteTask::hasOwnSchedule() const
{
    return isToday || isEvening || isSomeday || when || remind || due;
}

// A reminder goes before a "when" date, and its time of day is dropped.
std::optional<QDateTime> NoteTask::startDay() const
{
    if (remind)
        return Calendar::startOfDay(*remind);
    if (when)
        return Calendar::startOfDay(*when);
    return std::nullopt;
}

bool NoteTask::isDueNow() const
{
    if (isToday || isEvening)
        return true;
    // Start days are compared with the start of today, so a reminder for 17:00 counts from
    // midnight on, and one from an earlier day still counts.
    const QDateTime today = Calendar::startOfDay(Calendar::today());
    if (const auto start = startDay(); start && *start <= today)
        return true;
    return due && *due <= today;
}

bool NoteTask::inEvening() const
{
    if (isEvening)
        return true;
    // A reminder today at 18:00 is in the evening, one at 17:59 is not, and one on another day
    // never is.
    return remind && Calendar::isToday(*remind) && Calendar::localTime(*remind).hour() >= 18;
}

// Has an answer only for a to-do that `isDueNow` refuses, so no to-do is both due now and
// upcoming. The start day goes before the due day.
std::optional<QDateTime> NoteTask::upcomingDay() const
{
    if (isDueNow())
        return std::nullopt;
    if (const auto start = startDay())
        return start;
    if (due)
        return Calendar::startOfDay(*due);
    return std::nullopt;
}

// A blocked to-do speaks for its assignee: "ann" with the note "Which file?" gives "Ann needs you:
// Which file?". Without a note the to-do's text follows instead.
QString NoteTask::reminderText() const
{
    if (agentState() == AgentState::blocked) {
        const auto name = assignee();
        const QString who = name ? name->left(1).toUpper() + name->mid(1) : QStringLiteral("An agent");
        const auto note = agentNote();
        return who + QStringLiteral(" needs you: ") + (note ? *note : text());
    }
    return text().isEmpty() ? QStringLiteral("To-do") : text();
}

// Absent values get no key at all, which `fromJson` reads as absent. The flags, numbers, text and
// key are always written, because `fromJson` refuses a record without them.
QJsonObject NoteTask::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("line"), line);
    o.insert(QLatin1String("text"), text());
    o.insert(QLatin1String("key"), m_key);
    o.insert(QLatin1String("done"), done);
    o.insert(QLatin1String("indent"), indent);
    o.insert(QLatin1String("isToday"), isToday);
    o.insert(QLatin1String("isEvening"), isEvening);
    o.insert(QLatin1String("isSomeday"), isSomeday);
    if (when)
        o.insert(QLatin1String("when"), dateValue(*when));
    if (remind)
        o.insert(QLatin1String("remind"), dateValue(*remind));
    if (due)
        o.insert(QLatin1String("due"), dateValue(*due));
    if (const auto rule = recurrence())
        o.insert(QLatin1String("recurrence"), rule->toJson());
    if (const auto snoozed = snoozedFrom())
        o.insert(QLatin1String("snoozedFrom"), dateValue(*snoozed));
    if (parentLine)
        o.insert(QLatin1String("parentLine"), *parentLine);
    o.insert(QLatin1String("depth"), depth);
    if (const auto name = assignee())
        o.insert(QLatin1String("assignee"), *name);
    if (const auto state = agentState())
        o.insert(QLatin1String("agentState"), rawValue(*state));
    if (const auto note = agentNote())
        o.insert(QLatin1String("agentNote"), *note);
    return o;
}

Result<NoteTask> NoteTask::fromJson(const QJsonObject &o)
{
    auto fail = [](const char *key) {
        return Result<NoteTask>::failure(QStringLiteral("A to-do record has no valid \"%1\".").arg(QLatin1String(key)));
    };
    NoteTask t;
    // Types are checked before anything is read, since `toInt`, `toString` and `toBool` would
    // quietly turn a wrong type into 0, an empty string or false.
    for (const char *k : {"line", "indent", "depth"})
        if (!isWhole(o.value(QLatin1String(k))))
            return fail(k);
    for (const char *k : {"text", "key"})
        if (!o.value(QLatin1String(k)).isString())
            return fail(k);
    for (const char *k : {"done", "isToday", "isEvening", "isSomeday"})
        if (!o.value(QLatin1String(k)).isBool())
            return fail(k);
    t.line = o.value(QLatin1String("line")).toInt();
    t.indent = o.value(QLatin1String("indent")).toInt();
    t.depth = o.value(QLatin1String("depth")).toInt();
    t.setKeyAndText(o.value(QLatin1String("key")).toString(), o.value(QLatin1String("text")).toString());
    t.done = o.value(QLatin1String("done")).toBool();
    t.isToday = o.value(QLatin1String("isToday")).toBool();
    t.isEvening = o.value(QLatin1String("isEvening")).toBool();
    t.isSomeday = o.value(QLatin1String("isSomeday")).toBool();

    if (!readDate(o, "when", t.when))
        return fail("when");
    if (!readDate(o, "remind", t.remind))
        return fail("remind");
    if (!readDate(o, "due", t.due))
        return fail("due");
    RareValues rare;
    if (!readDate(o, "snoozedFrom", rare.snoozedFrom))
        return fail("snoozedFrom");
    if (const QJsonValue v = o.value(QLatin1String("recurrence")); !v.isUndefined() && !v.isNull()) {
        const auto rule = Recurrence::fromJson(v.toObject());
        // `toObject` gives an empty object for any other type, so the type is checked here too,
        // whatever the rule made of it.
        if (!v.isObject() || !rule)
            return fail("recurrence");
        rare.recurrence = rule.value();
    }
    if (const QJsonValue v = o.value(QLatin1String("parentLine")); !v.isUndefined() && !v.isNull()) {
        if (!isWhole(v))
            return fail("parentLine");
        t.parentLine = v.toInt();
    }
    if (const QJsonValue v = o.value(QLatin1String("assignee")); !v.isUndefined() && !v.isNull()) {
        if (!v.isString())
            return fail("assignee");
        rare.assignee = v.toString();
    }
    if (const QJsonValue v = o.value(QLatin1String("agentState")); !v.isUndefined() && !v.isNull()) {
        // A value that isn't a string reads as empty, matches no state and fails.
        const auto state = agentStateFromRaw(v.toString());
        if (!state)
            return fail("agentState");
        rare.agentState = state;
    }
    if (const QJsonValue v = o.value(QLatin1String("agentNote")); !v.isUndefined() && !v.isNull()) {
        if (!v.isString())
            return fail("agentNote");
        rare.agentNote = v.toString();
    }
    // Handed over together, so one block is looked up or made, not one for each value. The own
    // text set by `setKeyAndText` survives this call.
    t.setRareValues(rare);
    return t;
}

bool NoteTask::operator==(const NoteTask &o) const
{
    if (line != o.line || indent != o.indent || depth != o.depth || done != o.done || isToday != o.isToday
        || isEvening != o.isEvening || isSomeday != o.isSomeday || !(parentLine == o.parentLine) || !(when == o.when)
        || !(remind == o.remind) || !(due == o.due) || m_key != o.m_key)
        return false;
    // The keys are known to be equal by now, so one shared block, or none on either side, means
    // equal texts as well. Separate blocks are compared by value, not by address as in `Rare`.
    if (m_rare.constData() == o.m_rare.constData())
        return true;
    return text() == o.text() && agentState() == o.agentState() && snoozedFrom() == o.snoozedFrom()
        && recurrence() == o.recurrence() && assignee() == o.assignee() && agentNote() == o.agentNote();
}

// Hashes the same values that `==` compares, read through the accessors, so equal to-dos hash
// alike whether or not they share a block. A new field belongs in both.
size_t qHash(const NoteTask &t, size_t seed)
{
    QtPrivate::QHashCombine combine;
    auto opt = [&](const auto &value) {
        // Whether there is a value goes in first, which keeps a missing one apart from one that
        // hashes like nothing.
        seed = combine(seed, value.has_value());
        if (value)
            seed = combine(seed, *value);
    };
    seed = combine(seed, t.line);
    seed = combine(seed, t.text());
    seed = combine(seed, t.key());
    seed = combine(seed, t.done);
    seed = combine(seed, t.indent);
    seed = combine(seed, t.isToday);
    seed = combine(seed, t.isEvening);
    seed = combine(seed, t.isSomeday);
    opt(t.when);
    opt(t.remind);
    opt(t.due);
    opt(t.recurrence());
    opt(t.snoozedFrom());
    opt(t.parentLine);
    seed = combine(seed, t.depth);
    opt(t.assignee());
    const auto state = t.agentState();
    seed = combine(seed, state.has_value());
    if (state)
        seed = combine(seed, int(*state));
    opt(t.agentNote());
    return seed;
}
