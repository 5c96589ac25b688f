#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "ui/UiFont.h"

// The row at the top of a floating card that searches as the user types: a symbol, then a
// frameless field taking the rest of the width. The card draws the background, so the field has
// no frame of its own.
struct SearchHeader
{
    QWidget *row;
    QLabel *symbol;
    QLineEdit *field;
};

inline SearchHeader makeSearchHeader(QWidget *parent, const QString &fieldName, int height, int sideMargin, int spacing,
                                     int fontSize)
{
    auto *row = new QWidget(parent);
    row->setFixedHeight(height);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(sideMargin, 0, sideMargin, 0);
    layout->setSpacing(spacing);
    auto *symbol = new QLabel(row);
    auto *field = new QLineEdit(row);
    field->setObjectName(fieldName);
    field->setFrame(false);
    field->setFont(uiFont(fontSize));
    layout->addWidget(symbol);
    layout->addWidget(field, 1);
    return {row, symbol, field};
}
