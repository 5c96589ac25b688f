#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QKeyEvent;

// Which part of the main window's sidebar and list columns holds the keyboard.
enum class ListFocus { none, search, list, sidebar };

// A column's own keys (sidebar, note list, to-do pane), handed each key-down by the application's
// key layer after its fixed shortcuts and before the focused view and the menus see it. The
// handler says whether it used the key. Routers are asked in the order of their rank.
class KeyRouter : public QObject
{
    Q_OBJECT
public:
    enum class Key { up, down, left, right, ret, other };
    // The columns' order of asking.
    enum Rank { sidebar = 0, list = 1, todos = 2 };
    using Handler = std::function<bool(QKeyEvent *event)>;

    KeyRouter(Rank rank, Handler handler, QObject *parent = nullptr);
    ~KeyRouter() override;

    void start();
    void stop();
    bool isStarted() const { return m_started; }
    // True when the handler used the key.
    bool route(QKeyEvent *event);

    static Key key(const QKeyEvent *event);
    // The column named by `focus` has the keyboard: the main window's list focus says so, its
    // window is the active one, and no text field has the focus there.
    static bool listOwnsKeys(ListFocus focus);
    // The main window's list focus, kept by the window for the routers.
    static ListFocus current();
    static void setCurrent(ListFocus focus);
    // The started routers, by rank.
    static QList<KeyRouter *> active();

private:
    Rank m_rank;
    Handler m_handler;
    bool m_started = false;
};
