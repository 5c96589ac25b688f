/*
 * Checks that NoteHeadings::sections finds the headings of a text with their line, level and
 * title.
 */
#include <gtest/gtest.h>

#include "notes/NoteHeadings.h"

using Heading = NoteHeadings::Heading;

TEST(NoteHeadingsTest, HeadingsOutsideFencesWithTheirLevels)
{
    const QString text = "# Plan\n"
                         "#tag is no heading\n"
                         "####### seven is too many\n"
                         " # indented is text\n"
                         "## Week \t\n"
                         "```\n"
                         "# inside code\n"
                         "```\n"
                         "~~~\n"
                         "### inside tildes\n"
                         "~~~\n"
                         "###### Six\n"
                         "#";
    EXPECT_EQ(NoteHeadings::sections(text), QList<Heading>({{0, 1, "Plan"}, {4, 2, "Week"}, {11, 6, "Six"}}));
}
