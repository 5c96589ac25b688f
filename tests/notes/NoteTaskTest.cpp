/*
 * Checks how one to-do line is read into a NoteTask: the markers leave the key, the Markdown
 * leaves the text, and dates, rules, agent state and assignee become fields. Further tests cover
 * the getters that compare those fields with the current day, the JSON form, and the sharing of
 * equal strings and values between to-dos. The fixture sets a fixed time zone and moment before
 * each test, because the day getters depend on them, and resets the clock afterwards. Most tests
 * go through parse(), which gives the line neutral caller fields.
 */
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/NoteTask.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

namespace {

class NoteTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clock::setTimeZone(QTimeZone("Europe/Berlin"));
        now(2025, 3, 5, 10, 0); // a Wednesday
    }
    // The clock is global, so a fixed time would otherwise leak into the tests that run next.
    void TearDown() override { Clock::reset(); }

    // Sets the clock rather than reading it; a test can call it again to move to another moment.
    static void now(int y, int m, int d, int h, int min)
    {
        Clock::setFixedNow(Calendar::dateTime(QDate(y, m, d), QTime(h, min)));
    }
    // Hour and minute default to midnight, which is also how a marker with a date alone is read.
    static QDateTime at(int y, int m, int d, int h = 0, int min = 0)
    {
        return Calendar::dateTime(QDate(y, m, d), QTime(h, min));
    }
    static NoteTask parse(const QString &raw) { return NoteTask(0, raw, false, 0); }
};

} // namespace

TEST_F(NoteTaskTest, KeyTextAndDayFlags)
{
    struct Case
    {
        QString raw, key, text;
        bool today = false;
    };
    // A day flag takes no parentheses and a date marker needs them, so "@today(x)" and a bare
    // "@when" stay as words, as does "@todays". A marker with an unreadable date is still removed
    // from the key. Single stars are kept in the text, while paired marks such as ~~ and == go,
    // and so does a stray "**", leaving the blank before it.
    const QList<Case> cases = {
        {"Buy milk @today", "Buy milk", "Buy milk", true},
        {"lunch@today!", "lunch!", "lunch!", true},
        {"@today.", ".", ".", true},
        {"@today(x) @working(x) @when @todays", "@today(x) @working(x) @when @todays",
         "@today(x) @working(x) @when @todays"},
        {"@Today call", "@Today call", "@Today call"},
        {"*maybe* ~~old~~ ==new==", "*maybe* ~~old~~ ==new==", "*maybe* old new"},
        {"a `code` b", "a `code` b", "a code b"},
        {"Call mom **", "Call mom **", "Call mom "},
        {"@today @remind(2025-03-01)", "", "", true},
        {"between @due(next week) words", "between words", "between words"},
        {"\u00a0 spaced @today \u2003", "spaced", "spaced", true},
    };
    for (const auto &c : cases) {
        const NoteTask t = parse(c.raw);
        EXPECT_EQ(t.key(), c.key) << c.raw.toStdString();
        EXPECT_EQ(t.text(), c.text) << c.raw.toStdString();
        EXPECT_EQ(t.isToday, c.today) << c.raw.toStdString();
    }
    const NoteTask flags = parse("x @evening @someday");
    EXPECT_TRUE(flags.isEvening);
    EXPECT_TRUE(flags.isSomeday);
    EXPECT_FALSE(flags.isToday);
}

// A bare marker needs ICU's word boundary after it, which never falls before a mark or a format
// character; the blanks a marker takes are ICU's white space.
TEST_F(NoteTaskTest, MarkersFollowIcuBoundariesAndSpaces)
{
    // Whether the marker was read shows twice: in the flag and in the key, which keeps the marker
    // as words when it was not. U+200B is no white space, so it stays in the key when it stands
    // before a marker; U+000B, U+0085 and U+3000 are taken along with it.
    struct Row
    {
        const char *raw;
        const char *key;
        bool today;
    } rows[] = {
        {"a @today\u200e", "a @today\u200e", false},
        {"a @today\u200b", "a @today\u200b", false},
        {"a @today\u00ad", "a @today\u00ad", false},
        {"a @today\u0301", "a @today\u0301", false},
        {"a @today\u00b2", "a\u00b2", true}, // "²" is no word character
        {"a @today\u2014b", "a\u2014b", true},
        {"a\u000b@today", "a", true},
        {"a\u0085@today", "a", true},
        {"a\u200b@today", "a\u200b", true},
        {"a\u3000@today b", "a b", true},
    };
    for (const Row &row : rows) {
        const NoteTask t(0, QString::fromUtf8(row.raw), false, 0);
        EXPECT_EQ(t.key(), QString::fromUtf8(row.key)) << row.raw;
        EXPECT_EQ(t.isToday, row.today) << row.raw;
    }
    EXPECT_EQ(NoteTask::markerRx().matches(QString::fromUtf8("x @today\u200e")).size(), 0);
    // The blank before the marker goes with it and the one after stays, so the words are neither
    // joined nor doubly spaced.
    EXPECT_EQ(NoteTask::withoutMarkers(QString::fromUtf8("x\u0085@due(2025-01-01) y")), "x y");
    // A name may hold a combining mark. The superscript two is neither part of a name nor a blank
    // that could end one, so no assignee is read there, while U+0085 does end the name.
    EXPECT_EQ(NoteTask(0, QString::fromUtf8("@al\u0301ex go"), false, 0).assignee(), QString::fromUtf8("al\u0301ex"));
    EXPECT_FALSE(NoteTask(0, QString::fromUtf8("@al\u00b2 go"), false, 0).assignee().has_value());
    EXPECT_EQ(NoteTask(0, QString::fromUtf8("@al\u0085go"), false, 0).assignee(), "al");
}

TEST_F(NoteTaskTest, StoresCallerFieldsAndDefaults)
{
    const NoteTask t(7, "x", true, 4);
    EXPECT_EQ(t.line, 7);
    EXPECT_TRUE(t.done);
    EXPECT_EQ(t.indent, 4);
    // Depth and parent are not read from the line; they keep these defaults until a caller sets
    // them.
    EXPECT_EQ(t.depth, 0);
    EXPECT_FALSE(t.parentLine);
}

TEST_F(NoteTaskTest, DatesAndRules)
{
    const NoteTask t = parse("Call **Bob** @remind(2025-03-01 09:30) @due(2025-03-02)");
    EXPECT_EQ(t.key(), "Call **Bob**");
    EXPECT_EQ(t.text(), "Call Bob");
    EXPECT_EQ(t.remind, at(2025, 3, 1, 9, 30));
    EXPECT_EQ(t.due, at(2025, 3, 2));

    EXPECT_EQ(parse("@remind(2025-03-01)").remind, at(2025, 3, 1));
    // Blanks just inside the parentheses are allowed.
    EXPECT_EQ(parse("@when( 2025-03-01 10:15 )").when, at(2025, 3, 1, 10, 15));
    EXPECT_EQ(parse("@snoozed(2025-03-01 08:00)").snoozedFrom(), at(2025, 3, 1, 8, 0));
    EXPECT_FALSE(parse("@due(next week)").due);
    // The last marker of a kind decides even when it cannot be read: a good date followed by
    // "soon" gives none, and the other way round the date holds.
    EXPECT_FALSE(parse("@due(2025-03-02) @due(soon)").due);
    EXPECT_EQ(parse("@due(soon) @due(2025-03-02)").due, at(2025, 3, 2));
    // A day or hour that does not exist gives no date at all; it is not rolled over into the next
    // month or day.
    EXPECT_FALSE(parse("@due(2025-02-30)").due);
    EXPECT_FALSE(parse("@remind(2025-03-01 25:00)").remind);

    // The rule is read without regard to case, and the word "every" may be repeated inside it.
    EXPECT_EQ(parse("@every(Every 2 Weeks)").recurrence(), Recurrence(Recurrence::Unit::week, 2));
    // An unknown rule is dropped, but its marker still leaves the key.
    const NoteTask bad = parse("x @every(sometimes)");
    EXPECT_FALSE(bad.recurrence());
    EXPECT_EQ(bad.key(), "x");
}

TEST_F(NoteTaskTest, DatesInDaylightSavingGapMoveForward)
{
    // Berlin skips 02:00-03:00 on 30 March 2025.
    EXPECT_EQ(parse("@remind(2025-03-30 02:30)").remind, at(2025, 3, 30, 3, 30));
    EXPECT_EQ(NoteTask::formatTime(at(2025, 3, 30, 3, 30)), "2025-03-30 03:30");
    // The clocks go back on this day, which makes it 25 hours long; its last minute must still
    // format as the same date.
    EXPECT_EQ(NoteTask::formatDay(at(2025, 10, 26, 23, 59)), "2025-10-26");
}

TEST_F(NoteTaskTest, AgentStatesAndAssignee)
{
    using S = NoteTask::AgentState;
    struct Case
    {
        QString raw;
        std::optional<S> state;
        std::optional<QString> note;
        std::optional<QString> assignee;
    };
    // The last state wins, but a note from an earlier marker is kept: "@blocked(waiting) @working"
    // is working with the note "waiting". An assignee must come first once the markers are gone,
    // start with a letter and be followed by a blank or the end, so "@bob," names nobody. Markers
    // are case-sensitive, which is why "@Today" is read as a name.
    const QList<Case> cases = {
        {"@blocked (later)", S::blocked, std::nullopt, std::nullopt},
        {"@blocked( )", S::blocked, std::nullopt, std::nullopt},
        {"@failed(disk full)", S::failed, "disk full", std::nullopt},
        {"@blocked(waiting) @working", S::working, "waiting", std::nullopt},
        {"@alex fix the build", std::nullopt, std::nullopt, "alex"},
        {"fix it @alex", std::nullopt, std::nullopt, std::nullopt},
        {"@9lives", std::nullopt, std::nullopt, std::nullopt},
        {"@today @alex fix", std::nullopt, std::nullopt, "alex"},
        {"@al.ex-1 go", std::nullopt, std::nullopt, "al.ex-1"},
        {"@Today call", std::nullopt, std::nullopt, "Today"},
        {"@bob", std::nullopt, std::nullopt, "bob"},
        {"@bob, hi", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const NoteTask t = parse(c.raw);
        EXPECT_EQ(t.agentState(), c.state) << c.raw.toStdString();
        EXPECT_EQ(t.agentNote(), c.note) << c.raw.toStdString();
        EXPECT_EQ(t.assignee(), c.assignee) << c.raw.toStdString();
    }
    // With a blank before it the parenthesis is no note, so it remains as words of the key.
    EXPECT_EQ(parse("@blocked (later)").key(), "(later)");
    // Unlike a marker, the assignee stays in the key.
    EXPECT_EQ(parse("@today @alex fix").key(), "@alex fix");

    EXPECT_EQ(NoteTask::agentStateFromRaw("blocked"), S::blocked);
    EXPECT_FALSE(NoteTask::agentStateFromRaw("Blocked"));
    EXPECT_EQ(NoteTask::rawValue(S::failed), "failed");
}

TEST_F(NoteTaskTest, ReminderText)
{
    // A blocked to-do asks for help: the assignee's name is capitalised, or "An agent" stands in
    // for it, and the note is used before the text.
    EXPECT_EQ(parse("@alex @blocked(need a key)").reminderText(), "Alex needs you: need a key");
    EXPECT_EQ(parse("Deploy @blocked").reminderText(), "An agent needs you: Deploy");
    // With no words left after the markers, a fixed label keeps the reminder from being empty.
    EXPECT_EQ(parse("@today").reminderText(), "To-do");
    // A failed to-do gets no request for help, only its text without Markdown.
    EXPECT_EQ(parse("Pay **rent** @failed").reminderText(), "Pay rent");
}

TEST_F(NoteTaskTest, DayGetters)
{
    // Now: Wednesday 5 March 2025, 10:00.
    EXPECT_TRUE(parse("x @remind(2025-03-05 18:00)").inEvening());
    // The evening starts at 18:00 sharp, and a reminder counts only if it falls on the current
    // day.
    EXPECT_FALSE(parse("x @remind(2025-03-05 17:59)").inEvening());
    EXPECT_FALSE(parse("x @remind(2025-03-06 19:00)").inEvening());
    EXPECT_TRUE(parse("x @evening").inEvening());

    EXPECT_TRUE(parse("x @when(2025-03-04)").isDueNow());
    EXPECT_TRUE(parse("x @remind(2025-03-05 08:00)").isDueNow());
    // A reminder counts for its whole day: it is 10:00 now, and the one for 23:00 is already due.
    EXPECT_TRUE(parse("x @remind(2025-03-05 23:00)").isDueNow());
    EXPECT_TRUE(parse("x @due(2025-03-05)").isDueNow());
    // A deadline with a time is not due at 10:00 on its day, unlike one with the date alone.
    EXPECT_FALSE(parse("x @due(2025-03-05 15:00)").isDueNow());
    EXPECT_FALSE(parse("x @when(2025-03-06)").isDueNow());
    EXPECT_TRUE(parse("x @evening").isDueNow());
    // Moves on to the next midnight, when the 15:00 deadline has passed. The clock is set back
    // below because the remaining expectations count from Wednesday.
    now(2025, 3, 6, 0, 0);
    EXPECT_TRUE(parse("x @due(2025-03-05 15:00)").isDueNow());
    now(2025, 3, 5, 10, 0);

    // The result is the start of the day, without the time of the reminder or deadline.
    EXPECT_EQ(parse("x @remind(2025-03-06 09:00)").upcomingDay(), at(2025, 3, 6));
    EXPECT_EQ(parse("x @due(2025-03-08 12:00)").upcomingDay(), at(2025, 3, 8));
    EXPECT_FALSE(parse("x @today").upcomingDay());
    // With a start on the 7th and a reminder on the 9th, the later day is the answer.
    EXPECT_EQ(parse("x @when(2025-03-07) @remind(2025-03-09 08:00)").startDay(), at(2025, 3, 9));

    // A rule, a snoozed date or an agent state alone does not place a to-do on a day.
    EXPECT_FALSE(parse("x @every(week)").hasOwnSchedule());
    EXPECT_FALSE(parse("x @snoozed(2025-03-05 08:00) @working").hasOwnSchedule());
    EXPECT_TRUE(parse("x @someday").hasOwnSchedule());
    EXPECT_TRUE(parse("x @due(2025-04-01)").hasOwnSchedule());
}

TEST_F(NoteTaskTest, EncodesByKeysAndRoundTrips)
{
    NoteTask full(3,
                  "@alex Pay **rent** @today @evening @someday @when(2025-03-07) @remind(2025-03-06 09:15) "
                  "@due(2025-03-10) @every(mon, thu) @snoozed(2025-03-05 08:00) @blocked(need a key)",
                  true, 2);
    // Set by hand, since parsing leaves them at their defaults and the round trip should cover
    // them with real values.
    full.parentLine = 1;
    full.depth = 1;
    const NoteTask plain = parse("just words");
    for (const NoteTask &t : {full, plain}) {
        const QJsonObject o = t.toJson();
        // Goes through the written JSON text and not just the object, so the values must survive
        // being serialised as well.
        const auto back = NoteTask::fromJson(QJsonDocument::fromJson(QJsonDocument(o).toJson()).object());
        ASSERT_TRUE(back.ok()) << back.error().toStdString();
        EXPECT_EQ(back.value(), t);
        EXPECT_EQ(qHash(back.value()), qHash(t));
    }
    const QJsonObject o = full.toJson();
    EXPECT_EQ(o.value("agentState").toString(), "blocked");
    // The rule "mon, thu" names weekdays, so it is stored with the unit week.
    EXPECT_EQ(o.value("recurrence").toObject().value("unit").toString(), "week");
    // The full to-do has a value in every optional field, so this is the largest record; absent
    // values are left out, as the plain one shows.
    EXPECT_EQ(o.size(), 18);
    EXPECT_FALSE(plain.toJson().contains("assignee"));
    EXPECT_FALSE(plain.toJson().contains("when"));

    // Depth is required even when it is 0, whereas a missing assignee further down just reads as
    // none.
    QJsonObject noDepth = plain.toJson();
    noDepth.remove("depth");
    EXPECT_FALSE(NoteTask::fromJson(noDepth).ok());
    // A value of the wrong type is refused, not converted.
    QJsonObject wrongType = plain.toJson();
    wrongType.insert("done", "yes");
    EXPECT_FALSE(NoteTask::fromJson(wrongType).ok());
    QJsonObject noAssignee = full.toJson();
    noAssignee.remove("assignee");
    const auto read = NoteTask::fromJson(noAssignee);
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->assignee());

    // Depth is part of equality, although it does not come from the line.
    NoteTask other = full;
    other.depth = 2;
    EXPECT_NE(other, full);
}

TEST_F(NoteTaskTest, ParsesFromSeveralThreads)
{
    const QString raw = "@sam Ship it @today @remind(2025-03-06 09:15) @due(2025-03-10) @every(weekday) @working";
    const NoteTask expected = parse(raw);
    // Atomic because the four threads count in it at once, over 4 * 500 = 2000 parses.
    std::atomic<int> failures = 0;
    QList<QThread *> threads;
    // The lambda holds references to locals of this test, which is sound because every thread is
    // waited for before they go away.
    for (int i = 0; i < 4; ++i)
        threads << QThread::create([&] {
            for (int n = 0; n < 500; ++n)
                if (parse(raw) != expected)
                    ++failures;
        });
    for (auto *t : threads)
        t->start();
    for (auto *t : threads) {
        // A QThread must have finished before it is deleted; destroying a running one aborts the
        // program.
        t->wait();
        delete t;
    }
    EXPECT_EQ(failures, 0);
}

// A library keeps a record for every to-do line: the optional fields read as optionals do, in the
// room of a number, and to-dos that name one rule, assignee or date share it.
TEST_F(NoteTaskTest, OptionalFieldsAreCompactAndShared)
{
    EXPECT_LE(sizeof(NoteTask), 96u);
    const NoteTask a = parse("@sam one @every(week) @due(2025-03-10)");
    const NoteTask b = parse("@sam two @every(week) @due(2025-03-10)");
    // Stops the test here if a value is absent, since the next lines dereference them.
    ASSERT_TRUE(a.recurrence() && b.recurrence() && a.assignee() && b.assignee());
    // Compares addresses, not values: both to-dos must point at the same stored rule.
    EXPECT_EQ(&*a.recurrence(), &*b.recurrence());
    EXPECT_EQ(&*a.assignee(), &*b.assignee());
    EXPECT_EQ(a.due, b.due);

    NoteTask t = a;
    t.setAssignee(std::nullopt);
    t.due = std::nullopt;
    t.parentLine = 0;
    EXPECT_FALSE(t.assignee());
    EXPECT_EQ(t.due, std::nullopt);
    EXPECT_EQ(t.parentLine, 0);
    EXPECT_EQ(a.assignee(), "sam"); // the copy's change leaves the original alone
    t.setAssignee(QStringLiteral("sam"));
    t.due = a.due;
    t.parentLine = std::nullopt;
    EXPECT_EQ(t, a); // equal values in different places compare equal
    EXPECT_EQ(qHash(t), qHash(a));
    // The compact field must also convert to a plain std::optional with the same value.
    const std::optional<QDateTime> due = t.due;
    EXPECT_EQ(due, at(2025, 3, 10));
    EXPECT_EQ(std::optional<QString>(t.assignee()).value_or(""), "sam");

    // The same moment given in other zones or as an offset is kept apart: each reads back as given.
    const QDateTime berlin = at(2025, 3, 10, 9, 0);
    // QDateTime compares by moment, so these five are equal to each other. Sharing stored dates by
    // that equality alone would hand back the zone of whichever came first.
    for (const QDateTime &given : {berlin, berlin.toUTC(), berlin.toTimeZone(QTimeZone("Asia/Tokyo")),
                                   berlin.toOffsetFromUtc(5 * 3600), berlin.toLocalTime()}) {
        const TaskFields::OptionalDate kept(given);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->timeSpec(), given.timeSpec());
        EXPECT_EQ(kept->timeZone(), given.timeZone());
        EXPECT_EQ(kept->toString(Qt::ISODateWithMs), given.toString(Qt::ISODateWithMs));
        EXPECT_EQ(*kept, berlin);
    }
    // An invalid date counts as absent, and reading an absent one gives an invalid date instead of
    // undefined behaviour.
    EXPECT_FALSE(TaskFields::OptionalDate(QDateTime()));
    EXPECT_FALSE((*TaskFields::OptionalDate()).isValid());
}

// The same chore in many notes keeps one string; every to-do still reads its own words, whatever
// else was read in between (a table of raw lines against the key and text each must give).
TEST_F(NoteTaskTest, EqualTextsShareOneString)
{
    struct Case
    {
        QString raw, key, text;
    };
    QList<Case> cases = {
        {"call the bank", "call the bank", "call the bank"},
        {"  call the bank @today ", "call the bank", "call the bank"},
        {"call the **bank** @due(2025-03-10)", "call the **bank**", "call the bank"},
        {"call the bank!", "call the bank!", "call the bank!"},
        {"@today", "", ""},
        {"", "", ""},
    };
    // Enough distinct texts to fill every remembered place several times over.
    for (int i = 0; i < 5000; ++i)
        cases.append({QStringLiteral("chore %1 @today").arg(i), QStringLiteral("chore %1").arg(i),
                      QStringLiteral("chore %1").arg(i)});
    // Kept alive during the rounds below, to show that to-dos read earlier keep their words while
    // thousands of others are parsed.
    QList<NoteTask> first;
    for (const Case &c : cases)
        first.append(parse(c.raw));
    // Runs backwards, and twice, so that texts are met again in another order than the one in
    // which they were first remembered.
    for (int round = 0; round < 2; ++round)
        for (qsizetype i = cases.size() - 1; i >= 0; --i) {
            const NoteTask again = parse(cases[i].raw);
            ASSERT_EQ(again.key(), cases[i].key) << i;
            ASSERT_EQ(again.text(), cases[i].text) << i;
            ASSERT_EQ(first[i].key(), cases[i].key) << i;
            ASSERT_EQ(first[i].text(), cases[i].text) << i;
        }

    const NoteTask a = parse("water the plants @due(2025-03-10)");
    const NoteTask b = parse("  water the plants @today");
    const NoteTask c = parse("water the plants");
    // Equal data pointers prove one shared buffer. The blanks and markers around the words do not
    // matter, since the key is compared after they are gone.
    EXPECT_EQ(a.key().constData(), b.key().constData());
    EXPECT_EQ(a.key().constData(), c.key().constData());
    // Without Markdown the text equals the key and uses the same buffer.
    EXPECT_EQ(a.text().constData(), a.key().constData());
    const NoteTask d = parse("water the *plants* __now__");
    const NoteTask e = parse("water the *plants* __now__ @someday");
    EXPECT_EQ(d.text(), "water the *plants* now");
    // This text differs from its key, so it is a string of its own, and it too is shared between
    // the two to-dos.
    EXPECT_EQ(d.text().constData(), e.text().constData());

    // A shared string stays the to-do's own: changing one copy leaves the others as they were.
    NoteTask changed = a;
    // The sum is a new string, so the buffer that b still uses is not touched.
    changed.setKey(changed.key() + " now");
    EXPECT_EQ(b.key(), "water the plants");
    EXPECT_EQ(changed.key(), "water the plants now");
}
