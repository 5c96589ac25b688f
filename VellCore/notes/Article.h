#pragma once

class Note;

// Whether a note is a clipped article, and whether the reader can show it.
class Article
{
public:
    // Filed under "Reading" (the first folder of its path) or tagged "article".
    static bool isArticle(const Note &note);
    static bool canRead(const Note &note);
};
