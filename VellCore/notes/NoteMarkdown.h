#pragma once

#include <QMimeData>
#include <memory>

#include "notes/Note.h"

// A note offered as its Markdown text to drags and shares: plain text only, nothing to import.
struct NoteMarkdown
{
    Note note;

    explicit NoteMarkdown(Note n) : note(std::move(n)) { }

    // The note's Markdown; read through the text cache (and left there) when the note holds no
    // text; empty when the text can't be had.
    QString text() const { return note.loadText(true).value_or(QString()); }

    std::unique_ptr<QMimeData> mimeData() const
    {
        auto data = std::make_unique<QMimeData>();
        data->setText(text());
        return data;
    }
};
