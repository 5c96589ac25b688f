// What a click on a link does, on real files: notes are selected, documents and folders open, and
// nothing that could run is ever handed to the desktop's opener.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "TestSupport.h"
#include "links/LinkClick.h"

// Runs LinkClick::decide over one table of links and compares its action and, where the row calls
// for it, the note's id, the title or the path. The files are written before the table runs
// because the answer depends on the disk: report.pdf opens, while gone.md, written by no step
// here, is refused.
TEST(LinkClick, EachKindOfLink)
{
    const QString root = VellTest::homeRoot() + "/LinkClick";
    VellTest::writeFile(root + "/work/Plan.md", "# Plan\n");
    VellTest::writeFile(root + "/work/Trip plan.md", "# Trip\n");
    VellTest::writeFile(root + "/work/report.pdf", "%PDF");
    VellTest::writeFile(root + "/work/run.sh", "#!/bin/sh\n");
    // The execute bit is set for run.sh alone. app.desktop and Tool.AppImage get none here and
    // must still be revealed instead of opened.
    QFile::setPermissions(root + "/work/run.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    VellTest::writeFile(root + "/work/app.desktop", "[Desktop Entry]\nExec=true\n");
    VellTest::writeFile(root + "/work/Tool.AppImage", "x");
    QDir().mkpath(root + "/work/pictures");
    const QString from = root + "/work/Plan.md";
    const Note plan(QUuid::createUuid(), "# Plan\n", QDateTime::currentDateTimeUtc(), std::nullopt, from);
    // The heading says Trip while the file is Trip plan.md, so the rows that select this note can
    // match it only by its file.
    const Note trip(QUuid::createUuid(), "# Trip\n", QDateTime::currentDateTimeUtc(), std::nullopt,
                    root + "/work/Trip plan.md");
    const QList<Note> notes{plan, trip};

    using A = LinkClick::Action;
    struct Row
    {
        const char *name;
        // A QVariant lets a row carry either form of link: most hold a QString, the file URL and
        // ftp rows a QUrl.
        QVariant link;
        std::optional<QString> noteFile;
        A action;
        QString path;
    };
    const Row rows[] = {
        {"note link", QString("vell-note:Trip%20plan"), from, A::openNoteTitled, {}},
        {"note of the library", QString("Trip%20plan.md"), from, A::selectNote, {}},
        {"with a heading", QString("Trip%20plan.md#Day%201"), from, A::selectNote, {}},
        {"as a file URL", QUrl::fromLocalFile(root + "/work/Trip plan.md"), from, A::selectNote, {}},
        {"document", QString("report.pdf"), from, A::openFile, root + "/work/report.pdf"},
        {"folder", QString("pictures"), from, A::openFile, root + "/work/pictures"},
        {"program", QString("run.sh"), from, A::revealFile, root + "/work/run.sh"},
        {"launcher", QString("app.desktop"), from, A::revealFile, root + "/work/app.desktop"},
        {"AppImage", QString("Tool.AppImage"), from, A::revealFile, root + "/work/Tool.AppImage"},
        {"missing file", QString("gone.md"), from, A::refuse, {}},
        {"web", QString("https://example.com/a"), from, A::openAddress, {}},
        {"mail", QString("mailto:anna@example.com"), from, A::openAddress, {}},
        {"other scheme", QString("javascript:alert(1)"), from, A::refuse, {}},
        {"ftp", QUrl("ftp://example.com/x"), from, A::refuse, {}},
        {"anchor", QString("#top"), from, A::refuse, {}},
        {"relative without a note file", QString("report.pdf"), std::nullopt, A::refuse, {}},
        {"absolute without a note file", QString(root + "/work/report.pdf"), std::nullopt, A::openFile,
         root + "/work/report.pdf"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const LinkClick click = LinkClick::decide(row.link, row.noteFile, notes);
        EXPECT_EQ(click.action, row.action);
        // The selectNote rows all point to Trip plan.md, so one id serves for them.
        if (row.action == A::selectNote) {
            EXPECT_EQ(click.id, trip.id());
        }
        // The scheme is dropped and the escape decoded: vell-note:Trip%20plan gives "Trip plan".
        if (row.action == A::openNoteTitled) {
            EXPECT_EQ(click.title, "Trip plan");
        }
        // A row with an empty path makes no claim about click.path.
        if (!row.path.isEmpty()) {
            EXPECT_EQ(click.path, row.path);
        }
    }
}
