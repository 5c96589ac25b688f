#pragma once

#include <QObject>
#include <QPointer>

#include "commandbar/BarCommand.h"
#include "quicksearch/QuickSearch.h"

class ContentView;
class QuickOpenView;

// Puts the command bar over the main window while the window asks for it, and answers the bar's
// choices in the window: opening and creating notes, closing, and the actions of one note.
class CommandBarHost : public QObject
{
    Q_OBJECT
public:
    // `context` supplies the openers the bar's commands need (settings, windows, file actions).
    CommandBarHost(ContentView *content, BarContext context);
    ~CommandBarHost() override;

    QuickOpenView *bar() const;

private:
    void setShown(bool shown, const QString &query);

    ContentView *m_content;
    BarContext m_context;
    QPointer<QuickOpenView> m_bar;
    // The notes' names as the last bar saw them: a bar opened over unchanged notes ranks at once.
    std::shared_ptr<QuickSearch::Memory> m_memory = QuickSearch::newMemory();
};
