#pragma once

#include <QFrame>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>

#include "notes/Article.h"
#include "reader/ReaderHTML.h"

class Defaults;
class NoteStore;
class QLabel;
class QToolButton;
class ReaderWebView;

// The content of a reader window: a clipped article note or a Markdown file from disk as a themed
// page, with a thin tool bar (close, the original page, text and theme), a progress line, and the
// look popover. The looks are preferences shared by every reader window; a note's place is kept
// per note. The web view comes from the reader module, made with the first reader.
class ReaderView : public QWidget
{
    Q_OBJECT
public:
    // A note of the store.
    ReaderView(const QUuid &note, NoteStore &store, QWidget *parent = nullptr);
    // A Markdown file; reload() reads it again.
    ReaderView(const QString &file, QWidget *parent = nullptr);
    ~ReaderView() override;

    struct Content
    {
        Article::Parts parts;
        std::optional<QString> file;
        std::optional<QUuid> note;
    };
    std::optional<Content> content() const;
    ReaderHTML::Look look() const;
    ReaderLooks::WindowColors windowColors() const;

    // Builds the page again; the web view reloads only when the page changed.
    void reload();
    const QString &loadedHTML() const { return m_loadedHTML; }
    bool isReady() const { return m_ready; }
    double progress() const { return m_progress; }
    bool hasWebView() const { return m_web != nullptr; }
    ReaderWebView *webView() const { return m_web.get(); }
    QToolButton *originalButton() const { return m_original; }
    QFrame *lookPopover() const { return m_popover; }
    // The popover's actions, as its buttons perform them.
    void smaller();
    void larger();
    void chooseFont(const QString &font);
    void chooseLook(ReaderTheme theme);
    void openLink(const QUrl &url);
    // Whether a link of the page may open outside the application.
    static bool opensOutside(const QUrl &url);

    std::function<void()> onClose;
    // Where links that leave the reader go; the desktop's browser or mail program when unset.
    std::function<void(const QUrl &)> opener;

signals:
    void pageLoaded();
    void progressChanged(double fraction);
    void linkOpened(const QUrl &url);

private:
    void build();
    void applyLook(bool force);
    void restyle();
    void showLookPopover();
    void loaded(bool ok);

    NoteStore *m_store = nullptr;
    std::optional<QUuid> m_note;
    std::optional<QString> m_file;
    Defaults &m_defaults;

    std::unique_ptr<ReaderWebView> m_web;
    QWidget *m_bar = nullptr;
    QWidget *m_line = nullptr;
    QWidget *m_empty = nullptr;
    QToolButton *m_close = nullptr;
    QToolButton *m_original = nullptr;
    QToolButton *m_textAndTheme = nullptr;
    QPointer<QFrame> m_popover;
    QString m_loadedHTML;
    std::optional<ReaderHTML::Look> m_appliedLook;
    bool m_ready = false;
    double m_progress = 0;
    double m_lastProgress = 0;
    std::optional<QUrl> m_originalURL;
    QColor m_textColor;
};
