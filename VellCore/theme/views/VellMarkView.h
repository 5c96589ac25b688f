#pragma once

#include "theme/VellMark.h"

#include <QWidget>

// The logo mark as a widget, kept to its aspect and centred in whatever space it is given.
class VellMarkView : public QWidget
{
    Q_OBJECT
public:
    explicit VellMarkView(const VellMark &mark, QWidget *parent = nullptr);

    const VellMark &mark() const { return m_mark; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VellMark m_mark;
};
