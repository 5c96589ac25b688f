#include "reminderimport/RemindersReader.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <libical/ical.h>
#include <memory>

#include "platform/ReadTextFile.h"
#include "platform/Workers.h"
#include "reminderimport/CalendarLines.h"

namespace {

// ---- What was left out, told once per kind ----

class Problems
{
public:
    enum Kind { unreadable, tooLarge, notUtf8, tooDeep, notCalendar, badValues, unknownZones };

    void add(Kind kind, const QString &file, int values = 1)
    {
        Entry &e = m_entries[kind];
        if (e.files.isEmpty() || e.files.last() != file)
            e.files.append(file);
        e.values += values;
        if (!m_order.contains(kind))
            m_order.append(kind);
    }

    void addZone(const QString &file, const QString &zone)
    {
        add(unknownZones, file);
        if (!m_zones.contains(zone) && m_zones.size() < 3)
            m_zones.append(zone);
    }

    QStringList lines() const
    {
        QStringList out;
        for (Kind kind : m_order) {
            const Entry &e = m_entries[kind];
            QString subject = u'“' + e.files.first() + u'”';
            if (e.files.size() > 1)
                subject
                    += QStringLiteral(" and %1 more file%2").arg(e.files.size() - 1).arg(e.files.size() > 2 ? "s" : "");
            out << subject + QStringLiteral(": ") + reason(kind, e.values);
        }
        return out;
    }

private:
    struct Entry
    {
        QStringList files;
        int values = 0;
    };

    QString reason(Kind kind, int n) const
    {
        switch (kind) {
        case unreadable: return QStringLiteral("can’t be read, left out.");
        case tooLarge:
            return QStringLiteral("larger than %1 MB, left out.").arg(RemindersReader::maxFileBytes / (1024 * 1024));
        case notUtf8: return QStringLiteral("not UTF-8 text, left out.");
        case tooDeep: return QStringLiteral("nested too deeply, left out.");
        case notCalendar: return QStringLiteral("not an iCalendar file, left out.");
        case badValues:
            return QStringLiteral("%1 date%2 or value%2 that can’t be read, left out of %3 task%4.")
                .arg(n)
                .arg(n == 1 ? "" : "s")
                .arg(n == 1 ? "its" : "their")
                .arg(n == 1 ? "" : "s");
        case unknownZones: {
            QStringList quoted;
            for (const QString &z : m_zones)
                quoted << u'“' + z + u'”';
            return QStringLiteral("%1 time%2 in an unknown time zone (%3), read as local time.")
                .arg(n)
                .arg(n == 1 ? "" : "s")
                .arg(quoted.join(QStringLiteral(", ")));
        }
        }
        return {};
    }

    QHash<int, Entry> m_entries;
    QList<Kind> m_order;
    QStringList m_zones;
};

// ---- libical ----

struct ComponentFree
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

QString text(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

icalproperty *firstProperty(icalcomponent *c, icalproperty_kind kind)
{
    return icalcomponent_get_first_property(c, kind);
}

QString calendarName(icalcomponent *calendar)
{
    for (icalproperty *p = icalcomponent_get_first_property(calendar, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(calendar, ICAL_X_PROPERTY)) {
        const char *n = icalproperty_get_x_name(p);
        if (n && qstricmp(n, "X-WR-CALNAME") == 0)
            return text(icalproperty_get_x(p)).trimmed();
    }
    return {};
}

struct Moment
{
    std::optional<QDateTime> at;
    bool isDay = false;
};

// A DATE or DATE-TIME property as a moment: a date as local midnight, a time in its own zone (one
// the file defines, else one the system knows by the zone's name), a floating time as local time.
Moment momentOf(icalproperty *prop, icalcomponent *owner, const QString &file, Problems &problems)
{
    Moment m;
    if (!prop)
        return m;
    const icaltimetype t = icalproperty_get_datetime_with_component(prop, owner);
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) {
        problems.add(Problems::badValues, file);
        return m;
    }
    const QDate date(t.year, t.month, t.day);
    if (!date.isValid()) {
        problems.add(Problems::badValues, file);
        return m;
    }
    if (t.is_date) {
        m.at = QDateTime(date, QTime(0, 0));
        m.isDay = true;
        return m;
    }
    const QTime clock(t.hour, t.minute, t.second);
    if (!clock.isValid()) {
        problems.add(Problems::badValues, file);
        return m;
    }
    if (icaltime_is_utc(t)) {
        m.at = QDateTime(date, clock, QTimeZone::utc());
        return m;
    }
    if (t.zone) {
        m.at = QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(t, t.zone)));
        return m;
    }
    if (icalparameter *tzid = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER)) {
        const QByteArray name = QByteArray(icalparameter_get_tzid(tzid)).trimmed();
        // Only a zone the system lists: Qt would also take "EDT" as a POSIX rule for UTC itself.
        const QTimeZone zone = QTimeZone::isTimeZoneIdAvailable(name) ? QTimeZone(name) : QTimeZone();
        if (zone.isValid()) {
            m.at = QDateTime(date, clock, zone);
            return m;
        }
        problems.addZone(file, QString::fromUtf8(name));
    }
    m.at = QDateTime(date, clock);
    return m;
}

int arrayLength(const short *values, int size)
{
    int n = 0;
    while (n < size && values[n] != ICAL_RECURRENCE_ARRAY_MAX)
        ++n;
    return n;
}

struct Repeat
{
    Recurrence rule;
    bool simplified = false;
};

// The note model holds every N days, weeks, months or years, and weekly on a set of weekdays;
// what a rule says beyond that is dropped and the rule marked simplified.
Repeat repeatRule(const icalrecurrencetype &r)
{
    Recurrence::Unit unit = Recurrence::Unit::day;
    bool simplified = false;
    switch (r.freq) {
    case ICAL_DAILY_RECURRENCE: unit = Recurrence::Unit::day; break;
    case ICAL_WEEKLY_RECURRENCE: unit = Recurrence::Unit::week; break;
    case ICAL_MONTHLY_RECURRENCE: unit = Recurrence::Unit::month; break;
    case ICAL_YEARLY_RECURRENCE: unit = Recurrence::Unit::year; break;
    default:
        // Hourly and finer rules have no form in a note: read as daily.
        simplified = true;
        break;
    }
    const qint64 interval = r.interval >= 2 ? r.interval : 1;
    const bool ends = r.count > 0 || !icaltime_is_null_time(r.until);
    if (ends || arrayLength(r.by_set_pos, ICAL_BY_SETPOS_SIZE) > 0
        || arrayLength(r.by_month_day, ICAL_BY_MONTHDAY_SIZE) > 1 || arrayLength(r.by_month, ICAL_BY_MONTH_SIZE) > 1
        || arrayLength(r.by_week_no, ICAL_BY_WEEKNO_SIZE) > 0 || arrayLength(r.by_year_day, ICAL_BY_YEARDAY_SIZE) > 0
        || arrayLength(r.by_hour, ICAL_BY_HOUR_SIZE) > 1 || arrayLength(r.by_minute, ICAL_BY_MINUTE_SIZE) > 1)
        simplified = true;

    const int days = arrayLength(r.by_day, ICAL_BY_DAY_SIZE);
    if (days == 0)
        return {Recurrence(unit, interval), simplified};
    QSet<qint64> weekdays;
    for (int i = 0; i < days; ++i) {
        if (icalrecurrencetype_day_position(r.by_day[i]) != 0)
            return {Recurrence(unit, interval), true};
        weekdays.insert(qint64(icalrecurrencetype_day_day_of_week(r.by_day[i])));
    }
    if (r.freq == ICAL_MONTHLY_RECURRENCE || r.freq == ICAL_YEARLY_RECURRENCE)
        return {Recurrence(unit, interval), true};
    return {Recurrence(Recurrence::Unit::week, interval, weekdays), simplified || interval >= 2};
}

// A task as read, with what ties it to its parent.
struct Task
{
    ImportedReminder reminder;
    QString uid;
    QString parent;
};

Task convert(icalcomponent *todo, const QString &file, int index, bool full, Problems &problems)
{
    Task task;
    task.uid = text(icalcomponent_get_uid(todo));
    const QString id = task.uid.isEmpty() ? file + u'#' + QString::number(index) : task.uid;
    ImportedReminder &r = task.reminder;
    r = ImportedReminder(id, text(icalcomponent_get_summary(todo)));
    if (icalproperty *p = firstProperty(todo, ICAL_DESCRIPTION_PROPERTY))
        r.notes = text(icalproperty_get_description(p));
    if (icalproperty *p = firstProperty(todo, ICAL_URL_PROPERTY)) {
        const QUrl url(text(icalproperty_get_url(p)).trimmed(), QUrl::StrictMode);
        if (url.isValid() && !url.isRelative())
            r.url = url;
    }
    const icalproperty_status status = icalcomponent_get_status(todo);
    icalproperty *completed = firstProperty(todo, ICAL_COMPLETED_PROPERTY);
    r.done = status == ICAL_STATUS_COMPLETED || status == ICAL_STATUS_CANCELLED || completed;
    if (completed)
        r.completed = momentOf(completed, todo, file, problems).at;
    if (icalproperty *p = firstProperty(todo, ICAL_CREATED_PROPERTY))
        r.created = momentOf(p, todo, file, problems).at;
    if (icalproperty *p = firstProperty(todo, ICAL_PRIORITY_PROPERTY))
        r.priority = std::max(0, icalproperty_get_priority(p));

    // Due on its due date, else on its start.
    Moment due = momentOf(firstProperty(todo, ICAL_DUE_PROPERTY), todo, file, problems);
    if (!due.at)
        due = momentOf(firstProperty(todo, ICAL_DTSTART_PROPERTY), todo, file, problems);
    if (due.at)
        (due.isDay ? r.day : r.time) = due.at;

    QList<QDateTime> alerts;
    for (icalcomponent *alarm = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT)) {
        icalproperty *trigger = firstProperty(alarm, ICAL_TRIGGER_PROPERTY);
        if (!trigger)
            continue;
        const icaltriggertype t = icalproperty_get_trigger(trigger);
        if (!icaltime_is_null_time(t.time)) {
            if (icaltime_is_valid_time(t.time))
                alerts << QDateTime::fromSecsSinceEpoch(qint64(
                    icaltime_as_timet_with_zone(t.time, t.time.zone ? t.time.zone : icaltimezone_get_utc_timezone())));
        } else if (due.at) {
            // A relative alert counts from the due date, else from the start: the moment the task
            // is due by in the note.
            alerts << due.at->addSecs(icaldurationtype_as_int(t.duration));
        }
    }
    std::sort(alerts.begin(), alerts.end());
    if (!r.time && !alerts.isEmpty()) {
        r.time = alerts.first();
        r.day.reset();
        r.extraAlerts = int(alerts.size()) - 1;
    } else if (r.time) {
        r.extraAlerts = int(std::count_if(alerts.cbegin(), alerts.cend(),
                                          [&](const QDateTime &a) { return qAbs(a.secsTo(*r.time)) > 59; }));
    }

    QStringList rules;
    for (icalproperty *p = firstProperty(todo, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(todo, ICAL_RRULE_PROPERTY)) {
        if (rules.isEmpty()) {
            const Repeat repeat = repeatRule(icalproperty_get_rrule(p));
            r.recurrence = repeat.rule;
            r.recurrenceSimplified = repeat.simplified;
        } else {
            r.recurrenceSimplified = true;
        }
        rules << text(icalproperty_get_value_as_string(p));
    }
    if (r.recurrenceSimplified)
        r.repeatText = rules.join(QStringLiteral(" and "));

    if (full) {
        for (icalproperty *p = firstProperty(todo, ICAL_CATEGORIES_PROPERTY); p;
             p = icalcomponent_get_next_property(todo, ICAL_CATEGORIES_PROPERTY)) {
            for (const QString &c : text(icalproperty_get_categories(p)).split(u',', Qt::SkipEmptyParts))
                if (!c.trimmed().isEmpty())
                    r.tags << c.trimmed();
        }
        for (icalproperty *p = firstProperty(todo, ICAL_RELATEDTO_PROPERTY); p;
             p = icalcomponent_get_next_property(todo, ICAL_RELATEDTO_PROPERTY)) {
            icalparameter *type = icalproperty_get_first_parameter(p, ICAL_RELTYPE_PARAMETER);
            if (type && icalparameter_get_reltype(type) != ICAL_RELTYPE_PARENT)
                continue;
            task.parent = text(icalproperty_get_relatedto(p)).trimmed();
            break;
        }
    }
    return task;
}

// Whether any property of the component or its parts was one libical couldn't read.
int unreadableValues(icalcomponent *c)
{
    int n = icalcomponent_count_properties(c, ICAL_XLICERROR_PROPERTY);
    for (icalcomponent *sub = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); sub;
         sub = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        n += unreadableValues(sub);
    return n;
}

// Deepest BEGIN/END nesting of a calendar's text, counted before libical builds (and later frees,
// recursively) its tree.
int nestingOf(const QByteArray &bytes)
{
    int depth = 0, deepest = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView line(bytes.constData() + at, end - at);
        if (line.size() >= 6 && qstrnicmp(line.data(), "BEGIN:", 6) == 0)
            deepest = std::max(deepest, ++depth);
        else if (line.size() >= 4 && qstrnicmp(line.data(), "END:", 4) == 0)
            depth = std::max(0, depth - 1);
        at = end + 1;
    }
    return deepest;
}

// The calendars of one file, parsed; nothing (and a problem told) for a file that is refused.
std::vector<Component> calendarsOf(const QString &path, const QString &shown, Problems &problems)
{
    std::vector<Component> out;
    const QFileInfo info(path);
    if (info.size() > RemindersReader::maxFileBytes) {
        problems.add(Problems::tooLarge, shown);
        return out;
    }
    const std::optional<QByteArray> bytes = readRegularFile(path);
    if (!bytes) {
        problems.add(Problems::unreadable, shown);
        return out;
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8.decode(*bytes);
    if (utf8.hasError()) {
        problems.add(Problems::notUtf8, shown);
        return out;
    }
    if (nestingOf(*bytes) > RemindersReader::maxNesting) {
        problems.add(Problems::tooDeep, shown);
        return out;
    }
    Component root(CalendarLines(*bytes).parse());
    if (!root) {
        problems.add(Problems::notCalendar, shown);
        return out;
    }
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        out.push_back(std::move(root));
        return out;
    }
    // Several calendars in one file come inside one root; each is taken out to stand alone.
    QList<icalcomponent *> calendars;
    for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
        calendars << c;
    for (icalcomponent *c : calendars) {
        icalcomponent_remove_component(root.get(), c);
        out.push_back(Component(c));
    }
    if (out.empty() && icalcomponent_isa(root.get()) != ICAL_VTODO_COMPONENT)
        problems.add(Problems::notCalendar, shown);
    return out;
}

// The tasks of one calendar, in file order. A recurring task's changed occurrences (with a
// RECURRENCE-ID) are left out: the task itself carries the rule.
void tasksOf(icalcomponent *calendar, const QString &file, bool full, Problems &problems, QList<Task> &into)
{
    int index = 0;
    for (icalcomponent *todo = icalcomponent_get_first_component(calendar, ICAL_VTODO_COMPONENT); todo;
         todo = icalcomponent_get_next_component(calendar, ICAL_VTODO_COMPONENT)) {
        ++index;
        if (firstProperty(todo, ICAL_RECURRENCEID_PROPERTY))
            continue;
        if (const int bad = unreadableValues(todo))
            problems.add(Problems::badValues, file, bad);
        into << convert(todo, file, index, full, problems);
    }
}

// Open first, then by creation, a missing creation first; ties keep their order.
void sortTasks(QList<ImportedReminder> &reminders)
{
    std::stable_sort(reminders.begin(), reminders.end(), [](const ImportedReminder &a, const ImportedReminder &b) {
        if (a.done != b.done)
            return !a.done;
        const QDateTime ca = a.created.value_or(QDateTime());
        const QDateTime cb = b.created.value_or(QDateTime());
        if (!ca.isValid() || !cb.isValid())
            return !ca.isValid() && cb.isValid();
        return ca < cb;
    });
}

// The tasks to import as a list's reminders: flat, or nested under their parents. A parent that
// isn't there (left out, or in another list) leaves its subtask at the top; a loop of parents is
// cut where it is first met.
QList<ImportedReminder> arrange(QList<Task> tasks, bool full)
{
    QList<ImportedReminder> top;
    if (!full) {
        for (Task &t : tasks)
            top << std::move(t.reminder);
        sortTasks(top);
        return top;
    }
    QHash<QString, qsizetype> byUid;
    for (qsizetype i = 0; i < tasks.size(); ++i)
        if (!tasks[i].uid.isEmpty() && !byUid.contains(tasks[i].uid))
            byUid.insert(tasks[i].uid, i);
    QHash<qsizetype, QList<qsizetype>> childrenOf;
    QList<qsizetype> roots;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const auto parent = byUid.constFind(tasks[i].parent);
        if (tasks[i].parent.isEmpty() || parent == byUid.constEnd() || *parent == i)
            roots << i;
        else
            childrenOf[*parent] << i;
    }
    QList<bool> placed(tasks.size(), false);
    // Built without recursion, and no deeper than maxSubtaskDepth: what a task list nests below
    // that joins the subtasks at that depth, so a long chain of parents can't exhaust the stack
    // here or where the tasks are written.
    const auto build = [&](qsizetype root) {
        struct Frame
        {
            qsizetype index;
            QList<qsizetype> pending;
            QList<ImportedReminder> children;
        };
        std::vector<Frame> stack;
        placed[root] = true;
        stack.push_back(Frame{root, childrenOf.value(root), {}});
        for (;;) {
            Frame &f = stack.back();
            if (!f.pending.isEmpty()) {
                const qsizetype k = f.pending.takeFirst();
                if (placed[k])
                    continue;
                placed[k] = true;
                if (qsizetype(stack.size()) >= RemindersReader::maxSubtaskDepth) {
                    f.children << std::move(tasks[k].reminder);
                    f.pending << childrenOf.value(k);
                } else {
                    stack.push_back(Frame{k, childrenOf.value(k), {}});
                }
                continue;
            }
            ImportedReminder done = std::move(tasks[f.index].reminder);
            done.children = std::move(f.children);
            sortTasks(done.children);
            stack.pop_back();
            if (stack.empty())
                return done;
            stack.back().children << std::move(done);
        }
    };
    for (qsizetype i : std::as_const(roots))
        top << build(i);
    // Tasks in a loop of parents were reached from no root.
    for (qsizetype i = 0; i < tasks.size(); ++i)
        if (!placed[i])
            top << build(i);
    sortTasks(top);
    return top;
}

struct PendingList
{
    QString id;
    QString title;
    std::optional<QString> group;
    QList<Task> tasks;
};

// A vdir collection's own name, as vdirsyncer keeps it beside the items.
QString displayName(const QDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("displayname"));
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() > 4096)
        return {};
    const std::optional<QString> name = readTextFile(path);
    return name ? name->section(u'\n', 0, 0).trimmed() : QString();
}

QStringList icsFiles(const QDir &folder)
{
    QStringList out;
    for (const QFileInfo &f :
         folder.entryInfoList({QStringLiteral("*.ics")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        out << f.filePath();
    return out;
}

void collectFolders(const QDir &folder, int depth, const QString &account, QList<std::pair<QString, QString>> &out)
{
    if (!icsFiles(folder).isEmpty())
        out << std::pair(folder.absolutePath(), account);
    if (depth >= RemindersReader::maxFolderDepth)
        return;
    // Links to folders are not followed: a link can't lead the reading out of the chosen folder
    // or round in a loop.
    for (const QFileInfo &sub : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        collectFolders(QDir(sub.filePath()), depth + 1, depth == 0 ? sub.fileName() : account, out);
}

bool keep(const ImportedReminder &r, const std::optional<QDateTime> &completedSince)
{
    if (!r.done)
        return true;
    return completedSince && r.completed && *r.completed >= *completedSince;
}

} // namespace

RemindersReader::Reading RemindersReader::read(const QString &source, const std::optional<QDateTime> &completedSince,
                                               bool full)
{
    static const bool quiet = [] {
        // A malformed file is the reader's problem to report, not a reason to abort the process.
        icalerror_set_errors_are_fatal(0);
        return true;
    }();
    (void)quiet;

    Reading reading;
    Problems problems;
    QList<PendingList> pending;
    const QFileInfo info(source);
    if (info.isDir()) {
        QList<std::pair<QString, QString>> folders;
        collectFolders(QDir(info.absoluteFilePath()), 0, QString(), folders);
        const QString root = QDir(info.absoluteFilePath()).absolutePath();
        for (const auto &[path, account] : folders) {
            const QDir dir(path);
            PendingList list;
            list.id = path;
            list.title = displayName(dir);
            if (list.title.isEmpty())
                list.title = dir.dirName();
            // A list two levels down sits in an account folder: its group.
            if (full && !account.isEmpty() && QFileInfo(path).dir().absolutePath() != root)
                list.group = account;
            for (const QString &file : icsFiles(dir)) {
                // A quit doesn't wait for the rest of a large folder; what was read is dropped.
                if (Workers::stopping()) {
                    reading.failure = QStringLiteral("Reading was stopped.");
                    return reading;
                }
                const QString shown = QDir(root).relativeFilePath(file);
                for (const Component &calendar : calendarsOf(file, shown, problems))
                    tasksOf(calendar.get(), shown, full, problems, list.tasks);
            }
            pending << std::move(list);
        }
    } else if (info.isFile()) {
        const QString shown = info.fileName();
        QHash<QString, qsizetype> byName;
        for (const Component &calendar : calendarsOf(info.absoluteFilePath(), shown, problems)) {
            QString name = calendarName(calendar.get());
            if (name.isEmpty())
                name = info.completeBaseName();
            auto found = byName.constFind(name);
            if (found == byName.constEnd()) {
                found = byName.insert(name, pending.size());
                PendingList list;
                list.id = info.absoluteFilePath() + u'#' + name;
                list.title = name;
                pending << std::move(list);
            }
            tasksOf(calendar.get(), shown, full, problems, pending[*found].tasks);
        }
        if (pending.isEmpty() && !problems.lines().isEmpty()) {
            reading.failure = problems.lines().first();
            return reading;
        }
    } else {
        reading.failure = info.exists() ? QStringLiteral("“%1” is neither a folder nor a file.").arg(source)
                                        : QStringLiteral("There’s no folder or file at “%1”.").arg(source);
        return reading;
    }

    for (PendingList &p : pending) {
        QList<Task> kept;
        for (Task &t : p.tasks)
            if (keep(t.reminder, completedSince))
                kept << std::move(t);
        reading.lists << ImportedList(p.id, p.title, p.group, {ImportedSection(std::nullopt, arrange(kept, full))});
    }
    QCollator order(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    order.setNumericMode(true);
    order.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(
        reading.lists.begin(), reading.lists.end(),
        [&order](const ImportedList &a, const ImportedList &b) { return order.compare(a.title, b.title) < 0; });
    reading.problems = problems.lines();
    return reading;
}
