#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs work once a widget has drawn itself (its next paint after now), or after a short while when
// it draws nothing (hidden, covered): what the user waits for is drawn before what can wait.
class AfterPaint : public QObject
{
public:
    AfterPaint(QWidget *painted, std::function<void()> work, int fallbackMs = 100);
    // True while the work waits.
    bool isPending() const { return m_pending; }
    // Asks for the work after the next paint; a request while one waits adds nothing.
    void request();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void run();

    QPointer<QWidget> m_painted;
    std::function<void()> m_work;
    QTimer m_fallback;
    bool m_pending = false;
};
