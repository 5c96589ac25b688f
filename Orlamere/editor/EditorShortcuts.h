#pragma once

#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "editor/EditorCommand.h"

class QKeyEvent;
class MarkdownTextView;

// The editor's keyboard layer: the formatting keys the welcome note teaches, each sent to the text
// view as its command. While the text view has the focus these keys are the editor's, ahead
// of any window shortcut with the same keys.
class EditorShortcuts : public QObject
{
public:
    struct Binding
    {
        QKeyCombination keys;
        EditorCommand command;
    };

    static const QList<Binding> &bindings();
    // The command bound to the event's keys (the keypad's Enter counts as Return).
    static std::optional<EditorCommand> commandFor(const QKeyEvent *event);
    // The keys of a command as the user reads them ("Ctrl+B"), empty when it has none.
    static QString keysFor(const EditorCommand &command);
    // Makes the view answer the bound keys; the layer lives as long as the view.
    static void install(MarkdownTextView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EditorShortcuts(MarkdownTextView *view);
    MarkdownTextView *m_view;
};
