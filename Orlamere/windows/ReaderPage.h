#pragma once

#include <QTextBrowser>
#include <functional>

#include "ui/WindowTheme.h"

// A Markdown text for reading: laid out as a document in the window's theme, not editable. Links
// open only when their scheme is web or mail; pictures are read only from inside `root` (the
// shown file's folder), never from the network.
class ReaderPage : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ReaderPage(QWidget *parent = nullptr);

    // Escape closes the reader from inside it.
    std::function<void()> onClose;

    void setRoot(const QString &folder) { m_root = folder; }
    void showMarkdown(const QString &markdown);
    void showMessage(const QString &message);
    void setTheme(const WindowTheme &theme);
    bool showsMessage() const { return m_message; }

    // Whether a link of the page may open outside the application.
    static bool opensOutside(const QUrl &url);
    QVariant loadResource(int type, const QUrl &name) override;

    static constexpr int columnWidth = 720;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_root;
    bool m_message = false;
};
