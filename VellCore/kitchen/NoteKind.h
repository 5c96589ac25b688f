#pragma once

#include <QString>

class Note;

// The kind of a note as a symbol beside its title: a shopping list ("cart"), a recipe
// ("fork.knife"), an article ("book") or a plain note ("doc.text"). Reads only tags, folder and
// content stamp, never the text; safe on any thread.
namespace NoteKind {
QString symbol(const Note &note);
}
