/*
 * Small calculations for cooking mode without any state: each result depends on the arguments
 * alone, and step indexes count from 0 while the texts count from 1.
 */
#include "kitchen/Cooking.h"

#include <algorithm>

namespace Cooking {

double scale(std::optional<int> recipeServings, std::optional<int> chosen)
{
    // The test for under 1 also keeps the division from meeting zero. 4 servings with 6 chosen
    // give 1.5.
    if (!recipeServings || *recipeServings < 1 || !chosen)
        return 1;
    return double(*chosen) / double(*recipeServings);
}

int fewer(int servings)
{
    return std::max(1, servings - 1);
}

int more(int servings)
{
    // From 0 (a recipe that says 0 servings) both buttons lead to 1.
    return std::max(1, servings + 1);
}

QString servingsText(int servings)
{
    return QStringLiteral("%1 serving%2").arg(servings).arg(servings == 1 ? QString() : QStringLiteral("s"));
}

int shown(int step, int stepCount)
{
    return std::clamp(step, 0, std::max(0, stepCount - 1));
}

int forward(int step, int stepCount)
{
    return step < stepCount - 1 ? step + 1 : step;
}

int back(int step)
{
    return step > 0 ? step - 1 : step;
}

bool isLast(int step, int stepCount)
{
    // Without steps shown() gives 0, which is compared with -1, so the answer is false.
    return shown(step, stepCount) == stepCount - 1;
}

bool usesDots(int stepCount)
{
    return stepCount <= mostDots;
}

QString position(int step, int stepCount)
{
    return QStringLiteral("%1 / %2").arg(shown(step, stepCount) + 1).arg(stepCount);
}

bool isWide(double width)
{
    return width > narrowWidth;
}

QString duration(double minutes)
{
    if (minutes >= 1)
        return Ingredient::format(minutes) + QStringLiteral(" min");
    // Parts of a second are cut off: 0.25 minutes give "15 sec".
    return QString::number(qint64(minutes * 60)) + QStringLiteral(" sec");
}

QString remaining(qint64 seconds)
{
    // A countdown past its end stays at "0:00". Minutes are not turned into hours: 3605 seconds
    // give "60:05".
    seconds = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString stepTitle(int step, int stepCount)
{
    return QStringLiteral("Step %1 of %2").arg(step + 1).arg(stepCount);
}

} // namespace Cooking
