#pragma once

#include <QApplication>
#include <QTest>

#include "FakeFeed.h"
#include "list/NoteListView.h"
#include "platform/StallWatch.h"
#include "window/ContentView.h"

// Tap positions are taken from the list's own geometry, so a row is clicked where it is drawn.
inline QPoint rowCenter(NoteListView *list, int row)
{
    QListView *view = list->listView();
    return view->visualRect(view->model()->index(row, 0)).center();
}

inline void clickRow(NoteListView *list, int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, mods, rowCenter(list, row));
}

// A window with `count` notes in the built-in library, shown and laid out.
struct WindowFixture
{
    FakeFeed feed;
    std::unique_ptr<ContentView> view;

    void open(int count, QSize size = QSize(1260, 820))
    {
        {
            // The library the window opens on, made by the test.
            const StallWatch::Excused making;
            for (int i = 0; i < count; ++i)
                feed.add(QStringLiteral("Note %1").arg(i, 3, 10, QLatin1Char('0')), i);
        }
        view = std::make_unique<ContentView>(&feed);
        view->resize(size);
        view->show();
        view->appear();
        QApplication::processEvents();
    }
};
