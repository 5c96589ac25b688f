#pragma once

#include <optional>

#include "editor/TextPicker.h"
#include "links/LinkTrigger.h"

class LinkPickerController;
class Note;

// The inline link picker of "[[" and "](", a part of its text view: opened by typing, following
// the caret while it stays in the query; the chosen note's link replaces the query as typing does.
class TextLinkPicker : public TextPicker
{
public:
    using TextPicker::TextPicker;

    LinkPickerController &controller();
    bool isVisible() const override;
    void hide() override;
    // Opens, refreshes or closes the picker for the query at the caret.
    void update();
    void insertLink(const Note &note);
    void createLinkedNote(const QString &title);
    // The relative Markdown target from the shown note to `note`; none for wiki links.
    std::optional<QString> linkTarget(const Note &note) const;

protected:
    bool handleArrow(int key) override;
    bool chooseHighlighted() override;

private:
    std::optional<LinkTrigger> currentTrigger() const;
    void show(const QString &query);

    LinkPickerController *m_controller = nullptr;
    // The query the open picker answers.
    std::optional<LinkTrigger> m_active;
};
