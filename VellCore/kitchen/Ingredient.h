#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// One line of a recipe or one item of a shopping list, read into an optional amount, an optional
// unit and a name. Reading never fails: at worst the whole trimmed line is the name. A plain
// value; every operation is pure and safe on any thread.
struct Ingredient
{
    std::optional<double> amount;
    // As written, without leading and trailing "."; only with an amount read from the line's start.
    std::optional<QString> unit;
    QString name;

    Ingredient() = default;
    Ingredient(std::optional<double> amount, std::optional<QString> unit, QString name)
        : amount(amount)
        , unit(std::move(unit))
        , name(std::move(name))
    { }
    // "1 1/2 cups flour", "2,5 kg Kartoffeln", "Eggs x 3", "200 g de harina".
    static Ingredient parsing(QStringView line);

    Ingredient scaled(double factor) const;
    // The printed amount: fraction glyphs where they fit ("1 ½"), whole numbers from 10 up.
    static QString format(double amount);
    // The value of an amount text ("1 1/2", "2,5", "1½"); none when no part reads.
    static std::optional<double> value(QStringView text);

    // The printed amount and the unit.
    std::optional<QString> quantity() const;
    // The whole ingredient as one line.
    QString text() const;
    // The folded name under which the same item matches across recipes, lists and the history:
    // a matching key, not a readable singular ("grapes" gives "grap").
    QString key() const;
    static QString key(const QString &name);

    friend bool operator==(const Ingredient &, const Ingredient &) = default;
};
