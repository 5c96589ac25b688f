#pragma once

#include <QUuid>
#include <QWidget>

class EditorPane;
class NoteStore;
class QLabel;
class QStackedLayout;

// A window of its own that edits one note with the main window's editor and appearance settings.
// It holds nothing but the note's id: what it shows is read from the store on every change, so a
// note that goes away (deleted, or its library closed) leaves the window saying so.
class NoteWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Content { editor, missing, unreadable };

    NoteWindow(const QUuid &id, NoteStore &store, QWidget *parent = nullptr);
    ~NoteWindow() override;

    const QUuid &id() const { return m_id; }
    Content content() const { return m_content; }
    EditorPane *pane() const { return m_pane; }
    QString message() const;

    static constexpr QSize defaultSize{720, 760};
    static constexpr QSize smallestSize{420, 320};

private:
    void refresh();
    void applyTheme();

    QUuid m_id;
    NoteStore &m_store;
    Content m_content = Content::missing;
    QStackedLayout *m_stack;
    EditorPane *m_pane;
    QLabel *m_message;
};
