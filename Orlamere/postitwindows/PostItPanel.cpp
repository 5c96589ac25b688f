#include "postitwindows/PostItPanel.h"

#include <QVBoxLayout>

#include "postitwindows/PostItView.h"

namespace {
// A resize counts as done once the size stops changing for this long.
constexpr int resizeSettleMs = 250;
constexpr QSize smallest{200, 140};
} // namespace

PostItPanel::PostItPanel(const QString &key, NoteStore &store, PostItBoard &board)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_key(key)
    , m_store(store)
    , m_board(board)
{
    setObjectName(QStringLiteral("postIt"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A post-it is one of the application's windows: while one is open, closing the main window
    // doesn't quit, and closing the last one left does as closing the last window does.
    setAttribute(Qt::WA_QuitOnClose);
    setMinimumSize(smallest);
    setWindowTitle(QStringLiteral("Post-it"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_resizeSettle.setSingleShot(true);
    m_resizeSettle.setInterval(resizeSettleMs);
    connect(&m_resizeSettle, &QTimer::timeout, this, &PostItPanel::frameChanged);
    setKey(key);
}

PostItPanel::~PostItPanel() = default;

void PostItPanel::setKey(const QString &key)
{
    m_key = key;
    if (m_view)
        m_view->deleteLater();
    m_view = new PostItView(key, m_store, m_board, this);
    layout()->addWidget(m_view);
}

void PostItPanel::place(const QRectF &frame)
{
    m_placing = true;
    setGeometry(frame.toRect());
    m_placing = false;
}

void PostItPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (!m_placing && isVisible())
        emit frameChanged();
}

void PostItPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_placing && isVisible())
        m_resizeSettle.start();
}
