#pragma once

#include <QUuid>
#include <functional>

#include "base/HandOff.h"

class NoteStore;
class QWidget;

// What the note menus act through besides the store: the window's hand-offs (reader, windows,
// export, reveal) and the widget their questions are asked over.
struct NoteMenuContext
{
    NoteStore *store = nullptr;
    std::function<void(HandOff, const QUuid &)> handOff;
    QWidget *dialogParent = nullptr;
};
