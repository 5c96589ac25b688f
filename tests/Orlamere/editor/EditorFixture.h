#pragma once

#include <QApplication>
#include <QUuid>

#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "theme/EditorStyle.h"

// An editor on screen with the keyboard focus, as a user types into it.
struct Editor
{
    EditorView view{EditorStyle::fromPreferences(ColorScheme::light)};

    explicit Editor(const QString &text, TextRange selection = {0, 0})
    {
        view.resize(700, 500);
        view.show();
        view.update(QUuid::createUuid(), text);
        view.textView()->setFocus();
        QApplication::processEvents();
        tv()->setSelection(selection);
    }
    MarkdownTextView *tv() const { return view.textView(); }
    QString text() const { return view.text(); }
    TextRange selection() const { return tv()->selection(); }
};
