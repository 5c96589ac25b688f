#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSharedData>
#include <QString>
#include <optional>

#include "notes/Recurrence.h"
#include "notes/TaskFields.h"
#include "platform/IcuPattern.h"
#include "platform/Result.h"

// One to-do line, parsed. Its schedule, reminder, deadline, repeat rule and agent state are read
// from the inline markers of the line ("@today", "@remind(2025-03-01 09:30)", "@every(week)" …).
// Values are immutable once made and safe to share between threads.
class NoteTask
{
public:
    enum class AgentState : quint8 { working, blocked, failed };
    static QString rawValue(AgentState state);
    static std::optional<AgentState> agentStateFromRaw(const QString &raw);

    // A library keeps one of these for every to-do line, so the fields are laid out to take little
    // room: the optional ones hold the number of a value kept once for every to-do that names it
    // (dates, rules, names), and read as std::optional does; the flags take a bit each. The values
    // most to-dos lack (a text other than the key, the snoozed date, the rule, the assignee, the
    // agent state and note) are read and set through the functions below: they live apart.
    int line = 0;
    int indent = 0;
    TaskFields::OptionalDate when;
    TaskFields::OptionalDate remind;
    TaskFields::OptionalDate due;
    // Filled in when the to-do is placed in its note's outline.
    TaskFields::OptionalLine parentLine;
    int depth = 0;
    bool done : 1 = false;
    bool isToday : 1 = false;
    bool isEvening : 1 = false;
    bool isSomeday : 1 = false;

    NoteTask() = default;
    // `raw` is the to-do's text after the bullet and the check box, trimmed. Never fails: text
    // that is not a marker stays in `key` and `text`.
    NoteTask(int line, const QString &raw, bool done, int indent);
    NoteTask(int line, QStringView raw, bool done, int indent);

    // Finds every marker; group 1 a bare marker's word, group 2 and 3 word and argument.
    static const IcuPattern &markerRx();
    // The text with every marker (and the blanks before it) taken out.
    static QString withoutMarkers(QStringView text);
    // "yyyy-MM-dd" and "yyyy-MM-dd HH:mm" in the user's time zone.
    static QString formatDay(const QDateTime &moment);
    static QString formatTime(const QDateTime &moment);
    // Either form; a day-form date is local midnight.
    static std::optional<QDateTime> parseDate(const QString &text);

    bool hasOwnSchedule() const;
    QString reminderText() const;
    std::optional<QDateTime> startDay() const;
    bool isDueNow() const;
    bool inEvening() const;
    std::optional<QDateTime> upcomingDay() const;

    QJsonObject toJson() const;
    static Result<NoteTask> fromJson(const QJsonObject &object);

    // An assignee or agent note as to-dos keep it: equal names read on one thread share one value.
    static TaskFields::SharedOptional<QString> sharedName(QStringView name);
    // A to-do's key or text as to-dos keep it: the same chore is written in many notes, so equal
    // texts read lately on one thread share one string. Compares equal to the text it is given.
    static QString sharedText(QString text);
    // The same for a text not yet made: one already kept is shared without making it again.
    static QString sharedText(QStringView text);

    bool operator==(const NoteTask &other) const;
    bool operator!=(const NoteTask &other) const { return !(*this == other); }

    // The to-do's words for display: the key without its emphasis marks. The rare values come
    // back as const copies, so a write to one is an error, not a change lost.
    const QString &text() const { return m_rare && m_rare->ownText ? m_rare->text : m_key; }
    const QString &key() const { return m_key; }
    const TaskFields::OptionalDate snoozedFrom() const
    {
        return m_rare ? m_rare->snoozedFrom : TaskFields::OptionalDate();
    }
    const TaskFields::SharedOptional<Recurrence> recurrence() const
    {
        return m_rare ? m_rare->recurrence : TaskFields::SharedOptional<Recurrence>();
    }
    const TaskFields::SharedOptional<QString> assignee() const
    {
        return m_rare ? m_rare->assignee : TaskFields::SharedOptional<QString>();
    }
    const TaskFields::SharedOptional<QString> agentNote() const
    {
        return m_rare ? m_rare->agentNote : TaskFields::SharedOptional<QString>();
    }
    const std::optional<AgentState> agentState() const { return m_rare ? m_rare->agentState : std::nullopt; }

    // Each setter takes what the field takes: a value, an optional or std::nullopt. A text set
    // equal to the key reads as the key; one set apart from it stays when the key changes.
    void setText(QString text);
    void setKey(QString key);
    // Both at once, as a stored record gives them: nothing is kept apart for a text equal to its key.
    void setKeyAndText(QString key, QString text);
    template<class V>
    void setSnoozedFrom(V &&date)
    {
        setRareFrom(&Rare::snoozedFrom, std::forward<V>(date));
    }
    template<class V>
    void setRecurrence(V &&rule)
    {
        setRareFrom(&Rare::recurrence, std::forward<V>(rule));
    }
    template<class V>
    void setAssignee(V &&name)
    {
        setRareFrom(&Rare::assignee, std::forward<V>(name));
    }
    template<class V>
    void setAgentNote(V &&note)
    {
        setRareFrom(&Rare::agentNote, std::forward<V>(note));
    }
    void setAgentState(std::optional<AgentState> state) { setRare(&Rare::agentState, state); }
    // The values besides the text that most to-dos lack, all at once, as the readers of stored
    // records gather them: equal values set on one thread lately share one block, as equal texts
    // share a string, and none is made only to be dropped.
    struct RareValues
    {
        std::optional<AgentState> agentState;
        TaskFields::OptionalDate snoozedFrom;
        TaskFields::SharedOptional<Recurrence> recurrence;
        TaskFields::SharedOptional<QString> assignee;
        TaskFields::SharedOptional<QString> agentNote;
    };
    void setRareValues(const RareValues &values);

private:
    // Immutable while shared: a change through one copy copies the block first, so no other copy
    // and no other thread ever sees it.
    struct Rare : QSharedData, RareValues
    {
        QString text;
        bool ownText = false;

        bool isEmpty() const
        {
            return !ownText && !agentState && !snoozedFrom && !recurrence && !assignee && !agentNote;
        }
        bool operator==(const Rare &other) const;
    };
    Rare &editRare();
    // Takes the values of `rare`: none, a block read lately with the same values, or a copy.
    void adoptRare(const Rare &rare);
    void dropEmptyRare()
    {
        if (m_rare && m_rare.constData()->isEmpty())
            m_rare.reset();
    }
    // Whatever the field takes (a value, an optional or std::nullopt), made into the field's type.
    template<class F, class V>
    void setRareFrom(F RareValues::*field, V &&given)
    {
        F value;
        value = std::forward<V>(given);
        setRare(field, value);
    }
    // Assigned, not compared first: a date equal to the one held may be given in another zone.
    template<class F>
    void setRare(F RareValues::*field, const F &value)
    {
        if (!m_rare && !value)
            return;
        editRare().*field = value;
        dropEmptyRare();
    }

    QString m_key;
    // Null for the common to-do, which has none of the rare values.
    QSharedDataPointer<Rare> m_rare;
};

size_t qHash(const NoteTask &task, size_t seed = 0);

// A library holds one for each of its to-do lines.
static_assert(sizeof(NoteTask) <= 64);
