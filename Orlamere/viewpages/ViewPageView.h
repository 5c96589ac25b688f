#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "agents/boards/PageContent.h"
#include "formats/ViewSpec.h"
#include "ui/WindowTheme.h"

class AddField;

// An agent view of kind "page" drawn as a document: its title and description, then each part
// (metrics, to-do lists, note excerpts, add fields, buttons, diagrams, Markdown, problems) in a
// centred column that narrows on small windows. What the user does leaves through the host's
// callbacks; the only state kept is which button last sent its message to the agent, and what is
// typed in the add fields, which a reload carries over.
class ViewPageView : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(const QUuid &, int)> onOpen;
        std::function<void(const QString &)> onOpenView;
        std::function<void(const PluginUI::Board::Card &)> onToggle;
        std::function<void(const std::optional<QString> &)> onProblem;
    };

    ViewPageView(const ViewSpec &view, const PageContent &content, const WindowTheme &theme, Callbacks callbacks,
                 bool scrolls = true, QWidget *parent = nullptr);

    // A reload: new content drawn, the "Sent to" mark kept.
    void setContent(const ViewSpec &view, const PageContent &content);
    const std::optional<QString> &sent() const { return m_sent; }

    // What a click on a button, a diagram node or a card does.
    void perform(const ViewSpec::Item &item);
    void openNote(const QString &reference);
    void openCard(const PluginUI::Board::Card &card);
    // A button's title and help text as the page shows them now.
    QString buttonTitle(const ViewSpec::Item &item) const;
    QString buttonHelp(const ViewSpec::Item &item) const;
    static QString buttonIcon(const ViewSpec::Item &item);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // What the user has in an add field: it goes to the same field of the next content.
    struct Typing
    {
        QString key;
        QString text;
        int cursor = 0;
        bool focused = false;
    };

    void rebuild();
    QList<Typing> typing() const;
    void carryOver(const QList<Typing> &typed, bool focusInside);
    QWidget *partView(const PageContent::Part &part, qsizetype index);
    QWidget *diagramView(const PageContent::Diagram &diagram);
    QWidget *actionsView(const QList<ViewSpec::Item> &items);

    ViewSpec m_view;
    PageContent m_content;
    // Counts the contents shown, so a diagram laid out for one that is gone isn't put in another.
    quint64 m_contentCount = 0;
    WindowTheme m_theme;
    Callbacks m_callbacks;
    bool m_scrolls;
    std::optional<QString> m_sent;
    bool m_builtCompact = false;
    QWidget *m_body = nullptr;
    std::optional<int> m_keepScroll;
    // The add fields drawn, each with the note and heading it adds to.
    QList<std::pair<QPointer<AddField>, QString>> m_adds;
    // The text of an add being refused, for the field that the page draws anew to tell why.
    std::optional<QString> m_refusedAdd;
};
