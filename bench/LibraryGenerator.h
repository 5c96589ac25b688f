#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QString>

// Writes a folder library of realistic notes (about 7 KB and 17 to-do lines each: headings,
// paragraphs, tags, to-dos with markers, wiki links) into 100 subfolders, the same every time for a
// given count. 10,000 notes make about 70 MB and 170,000 to-do lines, a heavy user's library.
namespace LibraryGenerator {

inline QString noteText(int i, QRandomGenerator &random)
{
    static const QStringList words = {"plan",    "meeting", "garden",  "invoice", "draft",   "review", "travel",
                                      "kitchen", "budget",  "release", "reading", "project", "call",   "notes"};
    auto word = [&] {
        return words[random.bounded(int(words.size()))];
    };
    QString text = QStringLiteral("# Note %1 %2 %3\n\n#%4 #area/%5\n\n").arg(i).arg(word(), word(), word(), word());
    static const QStringList todoShapes = {
        QStringLiteral("- [ ] ask about the %1 @due(2025-07-%2)\n"),
        QStringLiteral("- [x] booked the %1 @done(2025-04-%2)\n"),
        QStringLiteral("- [ ] %1 follow-up @remind(2025-05-%2 14:30)\n"),
        QStringLiteral("- [ ] sort out the %1 @every(month) @due(2025-08-%2)\n"),
        QStringLiteral("- [ ] read the %1 notes %2 times\n"),
        QStringLiteral("- [ ] @claude check the %1 by the %2th @today\n"),
    };
    while (text.size() < 6400) {
        text += QStringLiteral("## %1 %2\n\n").arg(word(), word());
        for (int p = 0; p < 3; ++p) {
            for (int w = 0; w < 40; ++w)
                text += word() + (w % 11 == 10 ? QStringLiteral(". ") : QStringLiteral(" "));
            text += QStringLiteral("\n\n");
        }
        for (int t = 0; t < 2; ++t)
            text += todoShapes[random.bounded(int(todoShapes.size()))].arg(word()).arg(10 + random.bounded(18));
        text += QStringLiteral("\n");
        if (text.size() < 1500) {
            text += QStringLiteral("- [ ] call about the %1 @today @remind(2025-05-01 09:00)\n").arg(word());
            text += QStringLiteral("- [x] sent the %1\n").arg(word());
            text += QStringLiteral("- [ ] see [[Note %1 %2]] @due(2025-06-01) @every(week)\n\n")
                        .arg(random.bounded(10000))
                        .arg(word());
        }
    }
    return text;
}

// Returns the folder; leaves an existing library of the same size alone.
inline QString generate(const QString &root, int count)
{
    if (QFile::exists(root + "/.generated-todos"))
        return root;
    QRandomGenerator random(20261216);
    for (int f = 0; f < 100; ++f)
        QDir().mkpath(QStringLiteral("%1/Folder %2").arg(root).arg(f));
    for (int i = 0; i < count; ++i) {
        QFile file(QStringLiteral("%1/Folder %2/Note %3.md").arg(root).arg(i % 100).arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(noteText(i, random).toUtf8());
    }
    QFile marker(root + "/.generated-todos");
    marker.open(QIODevice::WriteOnly);
    return root;
}

// The notes generate() writes for `count`, in its order, as the built-in library's file at `file`
// (ids and dates made from the note's number); leaves an existing file of the same count alone.
inline QString generateBuiltIn(const QString &file, int count)
{
    const QString done = file + QStringLiteral(".generated-%1").arg(count);
    if (QFile::exists(done) && QFile::exists(file))
        return file;
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return file;
    QRandomGenerator random(20261216);
    const QDateTime base(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    out.write("[\n");
    for (int i = 0; i < count; ++i) {
        QJsonObject row;
        row.insert(QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        row.insert(QStringLiteral("text"), noteText(i, random));
        row.insert(QStringLiteral("created"), base.addSecs(-60 * i).toString(Qt::ISODate));
        row.insert(QStringLiteral("modified"), base.addSecs(-30 * i).toString(Qt::ISODate));
        row.insert(QStringLiteral("pinned"), false);
        row.insert(QStringLiteral("archived"), false);
        row.insert(QStringLiteral("trashed"), false);
        out.write(QJsonDocument(row).toJson(QJsonDocument::Compact));
        out.write(i + 1 < count ? ",\n" : "\n");
    }
    out.write("]\n");
    out.close();
    QFile marker(done);
    marker.open(QIODevice::WriteOnly);
    return file;
}

} // namespace LibraryGenerator
