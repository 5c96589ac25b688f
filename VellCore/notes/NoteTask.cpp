#include "NoteTask.h"
#include "platform/Pattern.h"

#include <QJsonValue>

#include "platform/Calendar.h"
#include "platform/Clock.h"

// PCRE's \w, \s and \b differ from the ICU classes the marker grammar is defined with (marks,
// "½", U+0085), so the patterns spell the ICU classes out.
#define VELL_ICU_WORD "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}"
#define VELL_ICU_SPACE "\\t\\n\\f\\r\\p{Z}"

namespace {

QRegularExpression compile(const QString &pattern)
{
    return compilePattern(pattern);
}

const QRegularExpression &emphasisRx()
{
    thread_local const QRegularExpression rx = compile(QStringLiteral("\\*\\*|__|~~|==|`"));
    return rx;
}

const QRegularExpression &assigneeRx()
{
    thread_local const QRegularExpression rx
        = compile(QStringLiteral("(*ANY)^@([A-Za-z][" VELL_ICU_WORD ".-]*)(?=[" VELL_ICU_SPACE "]|$)"));
    return rx;
}

// Space, tab and the other space separators; not line breaks.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QStringView trimBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Reads 1 to `most` ASCII digits (at least `least`).
bool readNumber(QStringView s, qsizetype &pos, int least, int most, int &out)
{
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
    const QDate date(y, m, d);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString fourTwoTwo(const QDate &d)
{
    return QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day());
}

QJsonValue dateValue(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

// Missing keys read as absent; a present key of the wrong form is an error.
bool readDate(const QJsonObject &o, const char *key, std::optional<QDateTime> &out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    const QDateTime moment = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!v.isString() || !moment.isValid())
        return false;
    out = moment.toTimeZone(Clock::timeZone());
    return true;
}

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

std::optional<NoteTask::AgentState> NoteTask::agentStateFromRaw(const QString &raw)
{
    for (AgentState s : {AgentState::working, AgentState::blocked, AgentState::failed})
        if (raw == rawValue(s))
            return s;
    return std::nullopt;
}

const QRegularExpression &NoteTask::markerRx()
{
    thread_local const QRegularExpression rx = compile(
        QStringLiteral("[" VELL_ICU_SPACE "]*@(today|evening|someday|working|blocked|failed)(?![" VELL_ICU_WORD "(])"
                       "|[" VELL_ICU_SPACE "]*@(when|remind|snoozed|due|every|blocked|failed)\\(([^)]*)\\)"));
    return rx;
}

QString NoteTask::formatDay(const QDateTime &moment)
{
    return fourTwoTwo(Calendar::localDate(moment));
}

QString NoteTask::formatTime(const QDateTime &moment)
{
    const QDateTime local = moment.toTimeZone(Clock::timeZone());
    return fourTwoTwo(local.date()) + QString::asprintf(" %02d:%02d", local.time().hour(), local.time().minute());
}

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

NoteTask::NoteTask(int line, const QString &raw, bool done, int indent) : line(line), done(done), indent(indent)
{
    QString stripped;
    stripped.reserve(raw.size());
    qsizetype copied = 0;
    std::optional<AgentState> pending;
    auto it = markerRx().globalMatch(raw);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        stripped += QStringView(raw).mid(copied, m.capturedStart() - copied);
        copied = m.capturedEnd();
        if (m.hasCaptured(1)) {
            const QStringView word = m.capturedView(1);
            if (word == QLatin1String("today"))
                isToday = true;
            else if (word == QLatin1String("evening"))
                isEvening = true;
            else if (word == QLatin1String("someday"))
                isSomeday = true;
            else
                pending = agentStateFromRaw(word.toString());
            continue;
        }
        const QStringView word = m.capturedView(2);
        const QString argument = m.captured(3);
        if (word == QLatin1String("blocked") || word == QLatin1String("failed")) {
            pending = agentStateFromRaw(word.toString());
            const QStringView note = trimBlanks(argument);
            agentNote = note.isEmpty() ? std::nullopt : std::optional<QString>(note.toString());
        } else if (word == QLatin1String("every")) {
            recurrence = Recurrence::parse(argument);
        } else {
            const auto date = parseDate(argument);
            if (word == QLatin1String("when"))
                when = date;
            else if (word == QLatin1String("remind"))
                remind = date;
            else if (word == QLatin1String("snoozed"))
                snoozedFrom = date;
            else
                due = date;
        }
    }
    stripped += QStringView(raw).mid(copied);

    key = trimBlanks(stripped).toString();
    text = key;
    if (text.contains(QLatin1Char('`')) || text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('_'))
        || text.contains(QLatin1Char('~')) || text.contains(QLatin1Char('=')))
        text.remove(emphasisRx());
    agentState = pending;
    if (key.startsWith(QLatin1Char('@'))) {
        const QRegularExpressionMatch m = assigneeRx().match(key);
        if (m.hasMatch())
            assignee = m.captured(1);
    }
}

bool NoteTask::hasOwnSchedule() const
{
    return isToday || isEvening || isSomeday || when || remind || due;
}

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
    const QDateTime today = Calendar::startOfDay(Calendar::today());
    if (const auto start = startDay(); start && *start <= today)
        return true;
    return due && *due <= today;
}

bool NoteTask::inEvening() const
{
    if (isEvening)
        return true;
    return remind && Calendar::isToday(*remind) && Calendar::localTime(*remind).hour() >= 18;
}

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

QString NoteTask::reminderText() const
{
    if (agentState == AgentState::blocked) {
        const QString who = assignee ? assignee->left(1).toUpper() + assignee->mid(1) : QStringLiteral("An agent");
        return who + QStringLiteral(" needs you: ") + (agentNote ? *agentNote : text);
    }
    return text.isEmpty() ? QStringLiteral("To-do") : text;
}

QJsonObject NoteTask::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("line"), line);
    o.insert(QLatin1String("text"), text);
    o.insert(QLatin1String("key"), key);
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
    if (recurrence)
        o.insert(QLatin1String("recurrence"), recurrence->toJson());
    if (snoozedFrom)
        o.insert(QLatin1String("snoozedFrom"), dateValue(*snoozedFrom));
    if (parentLine)
        o.insert(QLatin1String("parentLine"), *parentLine);
    o.insert(QLatin1String("depth"), depth);
    if (assignee)
        o.insert(QLatin1String("assignee"), *assignee);
    if (agentState)
        o.insert(QLatin1String("agentState"), rawValue(*agentState));
    if (agentNote)
        o.insert(QLatin1String("agentNote"), *agentNote);
    return o;
}

Result<NoteTask> NoteTask::fromJson(const QJsonObject &o)
{
    auto fail = [](const char *key) {
        return Result<NoteTask>::failure(QStringLiteral("A to-do record has no valid \"%1\".").arg(QLatin1String(key)));
    };
    NoteTask t;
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
    t.text = o.value(QLatin1String("text")).toString();
    t.key = o.value(QLatin1String("key")).toString();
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
    if (!readDate(o, "snoozedFrom", t.snoozedFrom))
        return fail("snoozedFrom");
    if (const QJsonValue v = o.value(QLatin1String("recurrence")); !v.isUndefined() && !v.isNull()) {
        const auto rule = Recurrence::fromJson(v.toObject());
        if (!v.isObject() || !rule)
            return fail("recurrence");
        t.recurrence = rule.value();
    }
    if (const QJsonValue v = o.value(QLatin1String("parentLine")); !v.isUndefined() && !v.isNull()) {
        if (!isWhole(v))
            return fail("parentLine");
        t.parentLine = v.toInt();
    }
    if (const QJsonValue v = o.value(QLatin1String("assignee")); !v.isUndefined() && !v.isNull()) {
        if (!v.isString())
            return fail("assignee");
        t.assignee = v.toString();
    }
    if (const QJsonValue v = o.value(QLatin1String("agentState")); !v.isUndefined() && !v.isNull()) {
        const auto state = agentStateFromRaw(v.toString());
        if (!state)
            return fail("agentState");
        t.agentState = state;
    }
    if (const QJsonValue v = o.value(QLatin1String("agentNote")); !v.isUndefined() && !v.isNull()) {
        if (!v.isString())
            return fail("agentNote");
        t.agentNote = v.toString();
    }
    return t;
}

bool NoteTask::operator==(const NoteTask &other) const = default;

size_t qHash(const NoteTask &t, size_t seed)
{
    QtPrivate::QHashCombine combine;
    auto opt = [&](const auto &value) {
        seed = combine(seed, value.has_value());
        if (value)
            seed = combine(seed, *value);
    };
    seed = combine(seed, t.line);
    seed = combine(seed, t.text);
    seed = combine(seed, t.key);
    seed = combine(seed, t.done);
    seed = combine(seed, t.indent);
    seed = combine(seed, t.isToday);
    seed = combine(seed, t.isEvening);
    seed = combine(seed, t.isSomeday);
    opt(t.when);
    opt(t.remind);
    opt(t.due);
    opt(t.recurrence);
    opt(t.snoozedFrom);
    opt(t.parentLine);
    seed = combine(seed, t.depth);
    opt(t.assignee);
    seed = combine(seed, t.agentState.has_value());
    if (t.agentState)
        seed = combine(seed, int(*t.agentState));
    opt(t.agentNote);
    return seed;
}
