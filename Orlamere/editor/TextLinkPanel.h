#pragma once

#include <QObject>

#include "links/LinkPanelModel.h"
#include "platform/TextRange.h"

class LinkPanelController;
class MarkdownTextView;

// The link and move panel of "Link to Note" and "New Note from Selection", a part of its text
// view: which text a command links or moves, and what accepting a row writes, as one undo step
// with the note it made.
class TextLinkPanel : public QObject
{
public:
    explicit TextLinkPanel(MarkdownTextView &view);

    LinkPanelController &controller();
    bool isVisible() const;
    // False (after a beep) when the range can't be linked.
    bool open(TextRange range, bool allowEmpty);
    void show(const LinkPanelModel::Mode &mode, const QString &suggested);
    void accept(const LinkPanelModel::Row &row, bool open);

private:
    MarkdownTextView &m_view;
    LinkPanelController *m_controller = nullptr;
};
