#include "TaskMove.h"

int indentWidth(QStringView line)
{
    int width = 0;
    for (QChar c : line) {
        if (c == QLatin1Char(' '))
            width += 1;
        else if (c == QLatin1Char('\t'))
            width += 4;
        else
            break;
    }
    return width;
}

TaskMove::Block TaskMove::block(const QStringList &lines, int at)
{
    return {at, at};
}

std::optional<TaskMove::Moved> TaskMove::move(const QStringList &, int, int, Position)
{
    return std::nullopt;
}

std::optional<QStringList> TaskMove::shift(const QStringList &, int, int)
{
    return std::nullopt;
}

std::optional<TaskMove::Edit> TaskMove::edit(const QString &, int, int, Position)
{
    return std::nullopt;
}

int TaskMove::lineIndex(const QString &, qsizetype)
{
    return 0;
}

TextRange TaskMove::lineRange(const QString &, int)
{
    return {};
}

TaskMove::Position TaskMove::position(double, bool)
{
    return Position::after;
}

bool TaskMove::isListLine(const QString &)
{
    return false;
}
