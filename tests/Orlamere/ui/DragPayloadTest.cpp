#include <gtest/gtest.h>

#include "ui/DragPayload.h"

// What a drop target reads of a drag: the window's own types only from its own drags, and from
// anything else only the plain-text lines that are no folder or favourite.
TEST(DragPayload, OwnTypesAreReadOnlyFromOwnDrags)
{
    const QString note = QStringLiteral("0E3A5F1C-2B4D-4C6E-8F90-A1B2C3D4E5F6");
    const QString fav = DragPayload::favoritePrefix + QStringLiteral("folder:/home/u/Notes");
    struct Row
    {
        const char *name;
        QStringList dragged; // made with DragPayload::make
        QString plain; // or plain text only
        bool own;
        QStringList read;
    };
    const Row rows[] = {
        {"our drag, in order favourites, folders, notes",
         {note, "folder:Work", fav},
         {},
         true,
         {fav, "folder:Work", note}},
        {"our types from elsewhere", {note, "folder:Work", fav}, {}, false, {note}},
        {"plain text naming a folder", {}, "folder:Work\n" + note, false, {note}},
        {"plain text naming a favourite", {}, fav, false, {}},
        {"plain text in our drag is not read twice", {}, " " + note + " \n\n", true, {note}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QMimeData> data(row.dragged.isEmpty() ? new QMimeData : DragPayload::make(row.dragged));
        if (row.dragged.isEmpty())
            data->setText(row.plain);
        EXPECT_EQ(DragPayload::texts(data.get(), row.own), row.read);
    }
}
