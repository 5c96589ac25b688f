// Finding the "[[" and "](" queries, the notes offered for them and the links written.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "links/LinkCandidates.h"
#include "links/LinkTrigger.h"
#include "links/LinkWriter.h"

namespace {

// Follows a link from typing to writing: LinkTrigger finds the open query and its range,
// LinkCandidates ranks the notes for it and decides on a create row, and LinkWriter returns the
// range to replace, the new text and the caret. Each stage is tested alone, with notes and
// triggers made by hand. Dates count from this fixed moment, so the order by recency does not
// depend on the clock.
const QDateTime base = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// More minutes make a newer note. The folder is set apart from the file path, so a caller that
// needs both passes both.
Note note(const QString &title, int minutes, const std::optional<QString> &file = std::nullopt,
          const QString &folder = QString())
{
    Note n(QUuid::createUuid(), "# " + title + "\n", base, base.addSecs(minutes * 60), file);
    n.setFolderPath(folder);
    return n;
}

QStringList titles(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &n : notes)
        out << n.title();
    return out;
}

} // namespace

TEST(LinkTrigger, LaterPairDecidesAndForbiddenCharactersClose)
{
    using K = LinkTrigger::Kind;
    struct Row
    {
        const char *name;
        QString prefix;
        // An empty expected value means that no query is open at the end of the prefix.
        std::optional<LinkTrigger> expected;
    };
    // Ranges cover the query without its opening pair, and are counted from the prefix's own
    // place, 100. In "See [[Pla" the query starts at index 6, hence {106, 3}; in "[x](y [[z" the
    // later pair decides and z at index 8 gives {108, 1}.
    const Row rows[] = {
        {"wiki at line start", "[[", LinkTrigger{K::wiki, {102, 0}}},
        {"wiki query", "See [[Pla", LinkTrigger{K::wiki, {106, 3}}},
        {"bar closes", "[[Plan|", std::nullopt},
        {"bracket closes", "[[Plan]", std::nullopt},
        {"target after wiki wins", "[[a](b", LinkTrigger{K::target, {105, 1}}},
        {"wiki after target wins", "[x](y [[z", LinkTrigger{K::wiki, {108, 1}}},
        {"empty target", "[x](", LinkTrigger{K::target, {104, 0}}},
        {"web address", "[x](https://a", std::nullopt},
        {"anchor", "[x](#top", std::nullopt},
        {"mail", "[x](mailto:a", std::nullopt},
        {"closed target", "[x](a) more", std::nullopt},
        {"nothing", "plain text", std::nullopt},
        {"surrogates count as two units", "😀[[é", LinkTrigger{K::wiki, {104, 1}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LinkTrigger::find(row.prefix, 100), row.expected);
    }
}

TEST(LinkCandidates, RecentFirstThenRankedThenByFolder)
{
    Note own = note("Own", 50);
    // The archived and trashed notes are the newest and have "plan" in their titles, so they would
    // lead the lists below if they were not left out.
    Note archived = note("Archived plan", 60);
    archived.setArchived(true);
    Note trashed = note("Trashed plan", 61);
    trashed.setTrashed(true);
    const Note plan = note("Plan", 10, "/L/work/Plan.md", "work");
    const Note older = note("Planets", 5, "/L/Planets.md");
    // Only the folder of this note matches "plan". It is newer than Plan and Planets and still
    // comes after them, so the kind of match outweighs recency.
    const Note list = note("Shopping", 30, "/L/plans/Shopping.md", "plans");
    const Note idea = note("Idea", 40);
    const QList<Note> all{own, archived, trashed, plan, older, list, idea};

    EXPECT_EQ(titles(LinkCandidates::candidates(all, " ", own.id(), 10)),
              (QStringList{"Idea", "Shopping", "Plan", "Planets"}));
    // Without a current note, Own is offered like the others and leads with 50 minutes; the limit
    // then cuts the list after two.
    EXPECT_EQ(titles(LinkCandidates::candidates(all, "", std::nullopt, 2)), (QStringList{"Own", "Idea"}));
    // Own titles and file names first; the note whose folder matches follows them.
    EXPECT_EQ(titles(LinkCandidates::candidates(all, "plan", own.id(), 10)),
              (QStringList{"Plan", "Planets", "Shopping"}));
    EXPECT_EQ(titles(LinkCandidates::candidates(all, "plan", own.id(), 1)), (QStringList{"Plan"}));
    // %70 is the escape for p, so the query is decoded to "Shopp" before matching.
    EXPECT_EQ(titles(LinkCandidates::candidates(all, "Shop%70", own.id(), 10)), (QStringList{"Shopping"}));
}

TEST(LinkCandidates, CreateRowAndLabels)
{
    // Title and file name differ, so the first two rows below show that either one suffices to
    // suppress the create row.
    const Note plan = note("Plan", 10, "/L/work/plans/Q3.md", "work/plans");
    const Note tagged = note("Idea", 10);
    struct Row
    {
        const char *name;
        QList<Note> results;
        QString query;
        std::optional<QString> expected;
    };
    // An empty result means no create row. "Pla" is only part of the title "Plan" and may be
    // created, while "50%zz" stays as typed because zz is not a pair of hex digits.
    const Row rows[] = {
        {"title in other case", {plan}, " pLAN ", std::nullopt},
        {"file name", {plan}, "q3", std::nullopt},
        {"new title", {plan}, "Pla", QString("Pla")},
        {"escapes decoded", {}, "Trip%20plan", QString("Trip plan")},
        {"broken escape kept", {}, "50%zz", QString("50%zz")},
        {"path never a title", {}, "a/b", std::nullopt},
        {"blank", {}, "  ", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LinkCandidates::createTitle(row.results, row.query), row.expected);
    }
    // The label is built from the folder path and the file name, never from the leading /L; a note
    // without a file gets an empty label.
    EXPECT_EQ(LinkCandidates::locationLabel(plan), "work › plans › Q3.md");
    EXPECT_EQ(LinkCandidates::locationLabel(note("Top", 1, "/L/Top.md")), "Top.md");
    EXPECT_EQ(LinkCandidates::locationLabel(tagged), "");
}

TEST(LinkWriter, FormsOfTheWrittenLink)
{
    const Note shopping = note("Shopping list", 1, "/L/home/Shopping list.md", "home");
    const Note plan = note("plan", 1, "/L/work/plan.md", "work");
    const Note bare = note("Idea (draft)", 1);
    const Note bracketed = note("Q3 [draft]", 1, "/L/Q3 [draft].md");
    // The first note is the one that holds the link: from /L/work the path climbs one folder and
    // goes down into home, with the space escaped.
    EXPECT_EQ(LinkWriter::target(plan, shopping, "markdown"), "../home/Shopping%20list.md");
    EXPECT_EQ(LinkWriter::target(plan, shopping, "wiki"), std::nullopt);
    // A note without a file has no folder to start a relative path from.
    EXPECT_EQ(LinkWriter::target(bare, shopping, "markdown"), std::nullopt);
    EXPECT_EQ(LinkWriter::target(std::nullopt, shopping, "markdown"), std::nullopt);

    using K = LinkTrigger::Kind;
    struct Row
    {
        const char *name;
        QString text;
        LinkTrigger trigger;
        Note picked;
        std::optional<QString> target;
        // Holds the replaced range, the new text and the caret after it. In the first row the
        // range reaches back over the two brackets, from {4, 3} to {2, 5}, and the caret is 2 + 43
        // = 45.
        LinkWriter::Insertion expected;
    };
    // For a target query only the query is replaced and a closing parenthesis is added if none
    // follows. Where one is there already, the 18 units of "Idea%20%28draft%29" end at 22 and the
    // caret steps over the parenthesis to 23, the same place as when it is written.
    const Row rows[] = {
        {"wiki with a target",
         "a [[Sho b",
         {K::wiki, {4, 3}},
         shopping,
         "../home/Shopping%20list.md",
         {{2, 5}, "[Shopping list](../home/Shopping%20list.md)", 45}},
        {"wiki without target", "[[Sho", {K::wiki, {2, 3}}, shopping, std::nullopt, {{0, 5}, "[[Shopping list]]", 17}},
        {"closing brackets taken in",
         "[[Sho]] x",
         {K::wiki, {2, 3}},
         shopping,
         std::nullopt,
         {{0, 7}, "[[Shopping list]]", 17}},
        {"brackets in a title escaped",
         "[[Q3",
         {K::wiki, {2, 2}},
         bracketed,
         "Q3%20[draft].md",
         {{0, 4}, "[Q3 \\[draft\\]](Q3%20[draft].md)", 31}},
        {"target path",
         "[x](Sh",
         {K::target, {4, 2}},
         shopping,
         "../home/Shopping%20list.md",
         {{4, 2}, "../home/Shopping%20list.md)", 31}},
        {"target file name",
         "[x](Sh",
         {K::target, {4, 2}},
         shopping,
         std::nullopt,
         {{4, 2}, "Shopping%20list.md)", 23}},
        {"target title without a file",
         "[x](Id",
         {K::target, {4, 2}},
         bare,
         std::nullopt,
         {{4, 2}, "Idea%20%28draft%29)", 23}},
        {"closing parenthesis kept",
         "[x](Id) y",
         {K::target, {4, 2}},
         bare,
         std::nullopt,
         {{4, 2}, "Idea%20%28draft%29", 23}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LinkWriter::insertion(row.text, row.trigger, row.picked, row.target), row.expected);
    }
}

// Names are folded once and kept between keystrokes: a changed title, file or folder, or a new
// note, must show in the very next query.
TEST(LinkCandidates, KeptNamesFollowRenamesAndNewNotes)
{
    Note a = note("Alpha", 10, "/L/Alpha.md");
    const Note b = note("Beta", 20, "/L/Beta.md");
    QList<Note> all{a, b};
    // This query comes before the edits so that names can be kept from it; without it, a stale
    // name could not show up below.
    EXPECT_EQ(titles(LinkCandidates::candidates(all, "alp", std::nullopt, 10)), QStringList{"Alpha"});
    all[0].setText("# Gamma\n");
    // The file is still Alpha.md.
    EXPECT_EQ(titles(LinkCandidates::candidates(all, "alp", std::nullopt, 10)), QStringList{"Gamma"});
    all[0].setFileURL(QStringLiteral("/L/Gamma.md"));
    // Title and file both say Gamma now, so nothing of the old name may match.
    EXPECT_TRUE(LinkCandidates::candidates(all, "alp", std::nullopt, 10).isEmpty());
    EXPECT_EQ(titles(LinkCandidates::candidates(all, "gam", std::nullopt, 10)), QStringList{"Gamma"});
    // The folder path only serves the fill-up rows.
    all[0].setFolderPath(QStringLiteral("archive"));
    EXPECT_EQ(titles(LinkCandidates::candidates(all, "archive", std::nullopt, 10)), QStringList{"Gamma"});
    all << note("Alphabet", 30, "/L/Alphabet.md");
    EXPECT_EQ(titles(LinkCandidates::candidates(all, "alp", std::nullopt, 10)), QStringList{"Alphabet"});
}
