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

using Problems = RemindersReader::Problems;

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

// Whether a rule's single BY value says no more than the task's own date or time does: the
// marker repeats from that date, so "monthly on the 15th" is exactly "every month" from a task due
// on a 15th, and only approximately from one due on the 3rd, or from no date at all.
bool anchoredBy(const short *values, int size, const std::optional<int> &own)
{
    const int n = arrayLength(values, size);
    return n == 0 || (n == 1 && own && values[0] == *own);
}

// The note model holds every N days, weeks, months or years, and weekly on a set of weekdays;
// what a rule says beyond that is dropped and the rule marked simplified. `due` is the moment the
// task is due by, from which the marker repeats.
Repeat repeatRule(const icalrecurrencetype &r, const Moment &due)
{
    Recurrence::Unit unit = Recurrence::Unit::day;
    qint64 interval = r.interval >= 2 ? r.interval : 1;
    bool simplified = false;
    bool finerThanDays = false;
    switch (r.freq) {
    case ICAL_DAILY_RECURRENCE: unit = Recurrence::Unit::day; break;
    case ICAL_WEEKLY_RECURRENCE: unit = Recurrence::Unit::week; break;
    case ICAL_MONTHLY_RECURRENCE: unit = Recurrence::Unit::month; break;
    case ICAL_YEARLY_RECURRENCE: unit = Recurrence::Unit::year; break;
    case ICAL_SECONDLY_RECURRENCE:
    case ICAL_MINUTELY_RECURRENCE:
    case ICAL_HOURLY_RECURRENCE: {
        // The marker repeats by whole days at the finest. A step of whole days is that many days;
        // any other rings on every day, or nearly: every day, never a count of days that would
        // ring on days the rule doesn't ("every 2 hours" is not "every 2 days").
        finerThanDays = true;
        const qint64 unitSeconds = r.freq == ICAL_HOURLY_RECURRENCE ? 3600
            : r.freq == ICAL_MINUTELY_RECURRENCE                    ? 60
                                                                    : 1;
        const qint64 step = unitSeconds * interval;
        constexpr qint64 day = 24 * 3600;
        interval = step % day == 0 ? step / day : 1;
        simplified = step % day != 0;
        break;
    }
    default: simplified = true; break;
    }
    const bool ends = r.count > 0 || !icaltime_is_null_time(r.until);
    if (ends || arrayLength(r.by_set_pos, ICAL_BY_SETPOS_SIZE) > 0 || arrayLength(r.by_week_no, ICAL_BY_WEEKNO_SIZE) > 0
        || arrayLength(r.by_year_day, ICAL_BY_YEARDAY_SIZE) > 0)
        simplified = true;
    // Another calendar than the Gregorian one counts its months and days otherwise.
    if (r.rscale && qstricmp(r.rscale, "GREGORIAN") != 0)
        simplified = true;

    // The day of the month and the month hold only as the task's own date, and only where the
    // rule steps by months or years; the hour, minute and second only as its own time.
    const std::optional<QDateTime> local = due.at ? std::optional(due.at->toLocalTime()) : std::nullopt;
    const auto own = [&](auto part) -> std::optional<int> {
        return local ? std::optional(int(part(*local))) : std::nullopt;
    };
    const auto ownTime = [&](auto part) -> std::optional<int> {
        return local && !due.isDay ? std::optional(int(part(local->time()))) : std::nullopt;
    };
    const bool monthly = r.freq == ICAL_MONTHLY_RECURRENCE || r.freq == ICAL_YEARLY_RECURRENCE;
    if (!anchoredBy(r.by_month_day, ICAL_BY_MONTHDAY_SIZE,
                    monthly ? own([](const QDateTime &d) { return d.date().day(); }) : std::nullopt)
        || !anchoredBy(r.by_month, ICAL_BY_MONTH_SIZE,
                       r.freq == ICAL_YEARLY_RECURRENCE ? own([](const QDateTime &d) { return d.date().month(); })
                                                        : std::nullopt)
        || !anchoredBy(r.by_hour, ICAL_BY_HOUR_SIZE, ownTime([](const QTime &t) { return t.hour(); }))
        || !anchoredBy(r.by_minute, ICAL_BY_MINUTE_SIZE, ownTime([](const QTime &t) { return t.minute(); }))
        || !anchoredBy(r.by_second, ICAL_BY_SECOND_SIZE, ownTime([](const QTime &t) { return t.second(); })))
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
    if (monthly)
        return {Recurrence(unit, interval), true};
    // Several times a day on some weekdays: on those weekdays, every week.
    if (finerThanDays)
        return {Recurrence(Recurrence::Unit::week, 1, weekdays), true};
    return {Recurrence(Recurrence::Unit::week, interval, weekdays), simplified || interval >= 2};
}

// An alarm at a place, in the form the Reminders export writes ("X-APPLE-PROXIMITY:DEPART" and
// "X-APPLE-STRUCTURED-LOCATION;X-TITLE=Home:geo:…"), as one line: "Leaving: Home", "Arriving: a
// place"; nothing for an alarm at a time.
std::optional<QString> placeOf(icalcomponent *alarm)
{
    std::optional<QString> proximity;
    std::optional<QString> title;
    for (icalproperty *p = icalcomponent_get_first_property(alarm, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(alarm, ICAL_X_PROPERTY)) {
        const char *name = icalproperty_get_x_name(p);
        if (!name)
            continue;
        if (qstricmp(name, "X-APPLE-PROXIMITY") == 0) {
            proximity = text(icalproperty_get_x(p)).trimmed();
        } else if (qstricmp(name, "X-APPLE-STRUCTURED-LOCATION") == 0) {
            title = QString();
            for (icalparameter *q = icalproperty_get_first_parameter(p, ICAL_X_PARAMETER); q;
                 q = icalproperty_get_next_parameter(p, ICAL_X_PARAMETER)) {
                const char *param = icalparameter_get_xname(q);
                if (param && qstricmp(param, "X-TITLE") == 0)
                    title = text(icalparameter_get_xvalue(q));
            }
        }
    }
    if (!proximity && !title)
        return std::nullopt;
    QString place = title.value_or(QString());
    if (place.size() >= 2 && place.startsWith(u'"') && place.endsWith(u'"'))
        place = place.mid(1, place.size() - 2);
    // One line: the note keeps it under its to-do.
    for (QChar &c : place)
        if (c == u'\n' || c == u'\r')
            c = u' ';
    place = place.simplified();
    const bool leaving = proximity && proximity->compare(QLatin1String("DEPART"), Qt::CaseInsensitive) == 0;
    return (leaving ? QStringLiteral("Leaving: ") : QStringLiteral("Arriving: "))
        + (place.isEmpty() ? QStringLiteral("a place") : place);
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
        // An alarm at a place rings there, not at its trigger (a placeholder date): a line of
        // its own, the last such alarm's.
        if (const std::optional<QString> place = placeOf(alarm)) {
            r.location = *place;
            continue;
        }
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
            const Repeat repeat = repeatRule(icalproperty_get_rrule(p), due);
            r.recurrence = repeat.rule;
            r.recurrenceSimplified = repeat.simplified;
        } else {
            r.recurrenceSimplified = true;
        }
        rules << text(icalproperty_get_value_as_string(p));
    }
    // Dates added to the rule or taken out of it are more than the marker holds.
    if (!rules.isEmpty()) {
        for (icalproperty_kind kind : {ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY}) {
            for (icalproperty *p = firstProperty(todo, kind); p; p = icalcomponent_get_next_property(todo, kind)) {
                r.recurrenceSimplified = true;
                rules << text(icalproperty_kind_to_string(kind)) + u':' + text(icalproperty_get_value_as_string(p));
            }
        }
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
// A property written with nothing after its colon ("SUMMARY:", a task without a title) loses
// nothing: libical drops it with an error of its own, which isn't one to tell.
bool isEmptyValue(icalproperty *error)
{
    return QByteArrayView(icalproperty_get_xlicerror(error)).startsWith("No value for ");
}

int unreadableValues(icalcomponent *c)
{
    int n = 0;
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
        n += isEmptyValue(p) ? 0 : 1;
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
    Problems problems;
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

// ---- What was left out, told once per kind ----

void RemindersReader::Problems::add(Kind kind, const QString &file, int values)
{
    Entry &e = m_entries[kind];
    if (!e.files.contains(file))
        e.files.append(file);
    e.values += values;
    if (!m_order.contains(kind))
        m_order.append(kind);
}

void RemindersReader::Problems::addZone(const QString &file, const QString &zone)
{
    add(unknownZones, file);
    if (!m_zones.contains(zone) && m_zones.size() < 3)
        m_zones.append(zone);
}

void RemindersReader::Problems::append(const Problems &other)
{
    for (Kind kind : other.m_order) {
        const Entry &theirs = other.m_entries[kind];
        Entry &e = m_entries[kind];
        for (const QString &file : theirs.files)
            if (!e.files.contains(file))
                e.files.append(file);
        e.values += theirs.values;
        if (!m_order.contains(kind))
            m_order.append(kind);
    }
    for (const QString &zone : other.m_zones)
        if (!m_zones.contains(zone) && m_zones.size() < 3)
            m_zones.append(zone);
}

QStringList RemindersReader::Problems::lines() const
{
    QStringList out;
    for (Kind kind : m_order) {
        const Entry &e = m_entries[kind];
        QString subject = u'“' + e.files.first() + u'”';
        if (e.files.size() > 1)
            subject += QStringLiteral(" and %1 more file%2").arg(e.files.size() - 1).arg(e.files.size() > 2 ? "s" : "");
        out << subject + QStringLiteral(": ") + reason(kind, e.values);
    }
    return out;
}

QString RemindersReader::Problems::reason(Kind kind, int n) const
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

QStringList RemindersReader::Reading::problemsOf(const QList<ImportedList> &chosen) const
{
    Problems all;
    for (const ImportedList &list : chosen)
        if (const auto it = problems.constFind(list.id); it != problems.constEnd())
            all.append(*it);
    return all.lines();
}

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
                for (const Component &calendar : calendarsOf(file, shown, list.problems))
                    tasksOf(calendar.get(), shown, full, list.problems, list.tasks);
            }
            pending << std::move(list);
        }
    } else if (info.isFile()) {
        const QString shown = info.fileName();
        QHash<QString, qsizetype> byName;
        Problems problems;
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
            tasksOf(calendar.get(), shown, full, pending[*found].problems, pending[*found].tasks);
        }
        if (pending.isEmpty() && !problems.isEmpty()) {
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
        if (!p.problems.isEmpty())
            reading.problems.insert(p.id, p.problems);
    }
    QCollator order(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    order.setNumericMode(true);
    order.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(
        reading.lists.begin(), reading.lists.end(),
        [&order](const ImportedList &a, const ImportedList &b) { return order.compare(a.title, b.title) < 0; });
    return reading;
}
