#pragma once

#include <QString>
#include <optional>

#include "kitchen/Recipe.h"

// The rules of cooking mode that don't depend on how it is drawn: the servings and the scale they
// give, moving between steps, and the texts of the servings, the step position and the timers.
// Pure; any thread.
namespace Cooking {

// A window wider than this shows the ingredients beside the steps.
constexpr double narrowWidth = 760;
// Up to this many steps show as dots; more as "3 / 7".
constexpr int mostDots = 6;

// The factor every amount is multiplied by: chosen ÷ the recipe's servings, 1 while either is
// missing or the recipe's is under 1.
double scale(std::optional<int> recipeServings, std::optional<int> chosen);
int fewer(int servings);
int more(int servings);
QString servingsText(int servings);

// The step shown for a remembered index: the last one when the recipe got shorter.
int shown(int step, int stepCount);
int forward(int step, int stepCount);
int back(int step);
bool isLast(int step, int stepCount);
bool usesDots(int stepCount);
QString position(int step, int stepCount);
bool isWide(double width);

// "10 min", "1 ½ min", "30 sec".
QString duration(double minutes);
// A countdown's remaining whole seconds as "2:05".
QString remaining(qint64 seconds);
QString stepTitle(int step, int stepCount);

} // namespace Cooking
