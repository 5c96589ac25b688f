#include "NoteActivity.h"

NoteActivity &NoteActivity::shared()
{
    static NoteActivity *instance = new NoteActivity(nullptr);
    return *instance;
}
