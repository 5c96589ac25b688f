#pragma once

#include <QSet>
#include <QString>

class Note;

// What the rest of the system reads of the model's recipe readings: the content keys of the note
// texts the model judged to be recipes. The set is replaced whole by whoever holds the readings
// and read from any thread under its own lock.
class RecipeReader
{
public:
    // The decimal length of the note's content stamp, "-", and its hash in base 36.
    static QString key(const Note &note);
    static bool isKnownRecipe(const QString &key);
    static void setKnownRecipeKeys(QSet<QString> keys);
};
