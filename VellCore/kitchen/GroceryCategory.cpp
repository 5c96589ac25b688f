/*
 * Guesses the shop aisle of a grocery item from its text and holds the aisles' names and symbols.
 * guess() folds and pads the text, then tries one sorted list of keywords against it, longest
 * first, and the first acceptable hit decides. That list is built once from keywordRows() with the
 * same folding and padding, so both sides are spelled alike. The names, symbols and the order of
 * allCases() come from the separate table `aisles`, which is indexed by the category's own value.
 */
#include "kitchen/GroceryCategory.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <initializer_list>

#include "kitchen/KitchenText.h"

namespace {

// What is fixed about one category. The texts are UTF-16 literals, which need no allocation and so
// let the whole table be constexpr; the accessors turn them into QString on each call.
struct Aisle
{
    GroceryCategory category;
    // fromRaw() finds a category by this exact text, so no two entries may share it.
    const char16_t *raw;
    const char16_t *title;
    const char16_t *symbol;
};
// aisle() uses the category's value as the index, so each entry has to stand at the position equal
// to its enumerator's value; swapping two entries would swap their titles and symbols. A new
// category needs its entry here and a larger array size. The order is also the one allCases()
// returns.
constexpr std::array<Aisle, 12> aisles{{
    {GroceryCategory::produce, u"produce", u"Fruit & Vegetables", u"carrot"},
    {GroceryCategory::bakery, u"bakery", u"Bakery", u"birthday.cake"},
    {GroceryCategory::meat, u"meat", u"Meat & Fish", u"fish"},
    {GroceryCategory::dairy, u"dairy", u"Dairy & Eggs", u"drop"},
    {GroceryCategory::frozen, u"frozen", u"Frozen", u"snowflake"},
    {GroceryCategory::pantry, u"pantry", u"Pantry", u"takeoutbag.and.cup.and.straw"},
    {GroceryCategory::spices, u"spices", u"Spices & Condiments", u"leaf"},
    {GroceryCategory::snacks, u"snacks", u"Snacks & Sweets", u"popcorn"},
    {GroceryCategory::drinks, u"drinks", u"Drinks", u"wineglass"},
    {GroceryCategory::household, u"household", u"Household", u"house"},
    {GroceryCategory::personal, u"personal", u"Personal Care", u"hands.and.sparkles"},
    {GroceryCategory::other, u"other", u"Other", u"basket"},
}};

// One category with the words that point to it. The initializer_list only views an array it does
// not own, which works because the rows are built in place in a static table.
struct Row
{
    GroceryCategory category;
    std::initializer_list<const char16_t *> words;
};

// Lower case, without accents; stems cover families of words ("berr", "cherr").
const std::array<Row, 11> &keywordRows()
{
    // There is no row for `other`, since guess() gives none when no word fits. A word may be
    // overruled by a longer phrase in another row: "pepper" is produce but "black pepper" is
    // spices, and "pan" is bakery but "pan rallado" is pantry. When adding a short word, look for
    // items of other aisles that begin with it and give those a longer entry. The order of the
    // rows decides between words of equal length.
    static const std::array<Row, 11> rows{{
        {GroceryCategory::produce,
         {u"apple",     u"banana",      u"orange",    u"lemon",        u"lime",          u"grape",
          u"strawberr", u"berr",        u"blueberr",  u"raspberr",     u"pear",          u"peach",
          u"plum",      u"cherr",       u"melon",     u"watermelon",   u"pineapple",     u"mango",
          u"kiwi",      u"avocado",     u"tomato",    u"potato",       u"sweet potato",  u"onion",
          u"garlic",    u"shallot",     u"leek",      u"carrot",       u"celery",        u"cucumber",
          u"zucchini",  u"courgette",   u"eggplant",  u"aubergine",    u"pepper",        u"bell pepper",
          u"chili",     u"lettuce",     u"salad",     u"spinach",      u"kale",          u"arugula",
          u"rocket",    u"cabbage",     u"broccoli",  u"cauliflower",  u"mushroom",      u"corn",
          u"pea",       u"green bean",  u"asparagus", u"beet",         u"radish",        u"pumpkin",
          u"squash",    u"ginger",      u"herb",      u"parsley",      u"cilantro",      u"coriander",
          u"basil",     u"mint",        u"dill",      u"chive",        u"rosemary",      u"thyme",
          u"fruit",     u"vegetable",   u"veggie",    u"manzana",      u"platano",       u"banano",
          u"naranja",   u"limon",       u"uva",       u"fresa",        u"pera",          u"durazno",
          u"melocoton", u"cereza",      u"pina",      u"aguacate",     u"palta",         u"tomate",
          u"papa",      u"patata",      u"cebolla",   u"ajo",          u"zanahoria",     u"pepino",
          u"calabacin", u"berenjena",   u"pimiento",  u"aji",          u"lechuga",       u"espinaca",
          u"repollo",   u"col",         u"brocoli",   u"coliflor",     u"champinon",     u"hongo",
          u"seta",      u"maiz",        u"choclo",    u"guisante",     u"arveja",        u"judia verde",
          u"esparrago", u"remolacha",   u"calabaza",  u"jengibre",     u"perejil",       u"albahaca",
          u"menta",     u"hierbabuena", u"fruta",     u"verdura",      u"platano macho", u"yuca",
          u"apfel",     u"banane",      u"zitrone",   u"traube",       u"erdbeere",      u"birne",
          u"pfirsich",  u"kirsche",     u"ananas",    u"kartoffel",    u"zwiebel",       u"knoblauch",
          u"karotte",   u"mohre",       u"mohrrube",  u"gurke",        u"paprika",       u"salat",
          u"spinat",    u"kohl",        u"brokkoli",  u"blumenkohl",   u"pilz",          u"champignon",
          u"mais",      u"erbse",       u"bohne",     u"spargel",      u"rote bete",     u"kurbis",
          u"ingwer",    u"petersilie",  u"basilikum", u"schnittlauch", u"obst",          u"gemuse",
          u"lauch",     u"porree"}},
        {GroceryCategory::bakery,
         {u"bread", u"baguette", u"bagel",    u"bun",     u"roll",         u"croissant",    u"tortilla", u"pita",
          u"toast", u"cake",     u"muffin",   u"brioche", u"pan",          u"pan de molde", u"bolillo",  u"cachito",
          u"arepa", u"brot",     u"brotchen", u"semmel",  u"laugenbrezel", u"brezel",       u"kuchen",   u"toastbrot"}},
        {GroceryCategory::meat,
         {u"chicken",    u"beef",      u"pork",         u"lamb",        u"turkey",  u"ham",         u"bacon",
          u"sausage",    u"steak",     u"mince",        u"ground beef", u"meat",    u"fish",        u"salmon",
          u"tuna steak", u"cod",       u"shrimp",       u"prawn",       u"mussel",  u"clam",        u"chorizo",
          u"pollo",      u"carne",     u"res",          u"cerdo",       u"cordero", u"pavo",        u"jamon",
          u"tocino",     u"salchicha", u"pescado",      u"atun fresco", u"bacalao", u"camaron",     u"gamba",
          u"langostino", u"mejillon",  u"carne molida", u"hahnchen",    u"huhn",    u"rind",        u"schwein",
          u"lamm",       u"pute",      u"schinken",     u"speck",       u"wurst",   u"hackfleisch", u"fleisch",
          u"fisch",      u"lachs",     u"garnele",      u"aufschnitt",  u"salami"}},
        {GroceryCategory::dairy,
         {u"milk",         u"cheese",    u"butter",     u"yogurt",      u"yoghurt",  u"cream",   u"sour cream",
          u"cream cheese", u"egg",       u"mozzarella", u"parmesan",    u"feta",     u"ricotta", u"cheddar",
          u"mascarpone",   u"kefir",     u"oat milk",   u"almond milk", u"leche",    u"queso",   u"mantequilla",
          u"yogur",        u"nata",      u"crema",      u"huevo",       u"requeson", u"suero",   u"milch",
          u"kase",         u"joghurt",   u"sahne",      u"schmand",     u"quark",    u"ei",      u"eier",
          u"frischkase",   u"hafermilch"}},
        {GroceryCategory::frozen,
         {u"ice cream", u"frozen", u"ice", u"pizza", u"fries", u"frozen pea", u"helado", u"congelado", u"hielo", u"eis",
          u"tiefkuhl", u"pommes", u"tk"}},
        {GroceryCategory::pantry,
         {u"pasta",
          u"spaghetti",
          u"penne",
          u"rice",
          u"flour",
          u"sugar",
          u"oil",
          u"olive oil",
          u"vinegar",
          u"bean",
          u"lentil",
          u"chickpea",
          u"can",
          u"canned",
          u"tomato sauce",
          u"passata",
          u"stock",
          u"broth",
          u"cereal",
          u"oat",
          u"oatmeal",
          u"muesli",
          u"granola",
          u"honey",
          u"jam",
          u"peanut butter",
          u"nut",
          u"almond",
          u"walnut",
          u"coffee",
          u"tea",
          u"cocoa",
          u"baking powder",
          u"yeast",
          u"breadcrumb",
          u"noodle",
          u"gnocchi",
          u"lasagna sheet",
          u"tortellini",
          u"ravioli",
          u"quinoa",
          u"couscous",
          u"tuna",
          u"sardine",
          u"coconut milk",
          u"soy sauce",
          u"pesto",
          u"arroz",
          u"harina",
          u"azucar",
          u"aceite",
          u"aceite de oliva",
          u"vinagre",
          u"frijol",
          u"caraota",
          u"lenteja",
          u"garbanzo",
          u"lata",
          u"salsa de tomate",
          u"caldo",
          u"avena",
          u"miel",
          u"mermelada",
          u"nuez",
          u"almendra",
          u"cafe",
          u"te",
          u"levadura",
          u"pan rallado",
          u"fideo",
          u"atun",
          u"harina pan",
          u"harina de maiz",
          u"nudeln",
          u"reis",
          u"mehl",
          u"zucker",
          u"ol",
          u"olivenol",
          u"essig",
          u"linse",
          u"kichererbse",
          u"dose",
          u"bruhe",
          u"haferflocken",
          u"musli",
          u"honig",
          u"marmelade",
          u"nuss",
          u"mandel",
          u"kaffee",
          u"tee",
          u"backpulver",
          u"hefe",
          u"semmelbrosel",
          u"thunfisch"}},
        {GroceryCategory::spices,
         {u"salt",          u"black pepper", u"ground pepper", u"spice",        u"cumin",        u"paprika powder",
          u"oregano",       u"cinnamon",     u"nutmeg",        u"curry",        u"chili flakes", u"mustard",
          u"ketchup",       u"mayonnaise",   u"mayo",          u"hot sauce",    u"vanilla",      u"sal",
          u"pimienta",      u"comino",       u"canela",        u"nuez moscada", u"mostaza",      u"mayonesa",
          u"salsa picante", u"salz",         u"pfeffer",       u"gewurz",       u"kreuzkummel",  u"zimt",
          u"muskat",        u"senf",         u"vanille"}},
        {GroceryCategory::snacks,
         {u"chocolate", u"chip",       u"crisp",   u"cookie",        u"biscuit",   u"candy",  u"sweet",
          u"snack",     u"popcorn",    u"cracker", u"chocolate bar", u"galleta",   u"dulce",  u"golosina",
          u"papita",    u"schokolade", u"keks",    u"chips",         u"susigkeit", u"bonbon", u"gummibar"}},
        {GroceryCategory::drinks,
         {u"water",    u"sparkling water", u"juice",  u"soda", u"coke", u"beer",     u"wine",
          u"lemonade", u"sparkling",       u"agua",   u"jugo", u"zumo", u"refresco", u"cerveza",
          u"vino",     u"malta",           u"wasser", u"saft", u"bier", u"wein",     u"limonade",
          u"sprudel",  u"mineralwasser",   u"cola"}},
        {GroceryCategory::household,
         {u"toilet paper",    u"paper towel",     u"kitchen roll", u"detergent",       u"dish soap",
          u"dishwasher",      u"sponge",          u"trash bag",    u"bin bag",         u"foil",
          u"cling film",      u"battery",         u"light bulb",   u"cleaner",         u"bleach",
          u"papel higienico", u"toalla de papel", u"detergente",   u"jabon de platos", u"esponja",
          u"bolsa de basura", u"papel aluminio",  u"pila",         u"bombillo",        u"cloro",
          u"lejia",           u"toilettenpapier", u"klopapier",    u"kuchenrolle",     u"waschmittel",
          u"spulmittel",      u"schwamm",         u"mullbeutel",   u"alufolie",        u"batterie",
          u"gluhbirne",       u"reiniger"}},
        {GroceryCategory::personal, {u"shampoo",      u"conditioner",
                                     u"soap",         u"toothpaste",
                                     u"toothbrush",   u"deodorant",
                                     u"razor",        u"tissue",
                                     u"lotion",       u"sunscreen",
                                     u"floss",        u"plaster",
                                     u"band-aid",     u"ibuprofen",
                                     u"paracetamol",  u"champu",
                                     u"jabon",        u"pasta de dientes",
                                     u"crema dental", u"cepillo de dientes",
                                     u"desodorante",  u"afeitadora",
                                     u"panuelo",      u"protector solar",
                                     u"duschgel",     u"seife",
                                     u"zahnpasta",    u"zahnburste",
                                     u"deo",          u"rasierer",
                                     u"taschentuch",  u"sonnencreme",
                                     u"pflaster"}},
    }};
    return rows;
}

// A keyword may be followed by this many more letters in its word and still match, unless it is
// longer than `anyEndingAfter`.
constexpr int shortEnding = 4;
// The comparison is strict, so free endings begin at six characters, and a space inside a phrase
// counts as one. "tomato" has six and takes any ending; "onion" has five and takes only a short
// one.
constexpr int anyEndingAfter = 5;

// Lower-case letters a to z, digits and spaces; every other character becomes one space.
QString padded(const QString &folded)
{
    // The spaces at both ends make the first and last word look like those in the middle, so a
    // search for a space and a word finds the first one, and the last one has an end to measure
    // to. "band-aid" becomes "band aid" in the keyword and in the text alike. Runs of spaces are
    // not joined: "sour, cream" gets two between its words, so it misses "sour cream" and is found
    // by "cream".
    QString out;
    out.reserve(folded.size() + 2);
    out += u' ';
    for (const QChar c : folded)
        out += ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u' ') ? c : QChar(u' ');
    out += u' ';
    return out;
}

// A keyword made ready for searching. The leading space ties it to the start of a word, so " ice"
// is not found in " rice "; the end is left open, and guess() judges what follows there.
struct Keyword
{
    QString needle; // a space, then the keyword
    // Counts the keyword without the leading space, so it is one less than the needle's size. Both
    // the sorting and the ending rule go by it.
    qsizetype length;
    GroceryCategory category;
};

// Longest first; equal lengths keep the rows' order, then the table's.
const std::vector<Keyword> &keywords()
{
    // Built by the first guess() and only read afterwards, so the folding and sorting are paid for
    // once.
    static const std::vector<Keyword> list = [] {
        std::vector<Keyword> out;
        for (const Row &row : keywordRows()) {
            for (const char16_t *word : row.words) {
                // The words go through the same two steps as the text in guess(). If only one side
                // were changed, keywords would quietly stop matching.
                const QString folded = padded(KitchenText::fold(QString::fromUtf16(word)));
                // Takes off both padding spaces. Only the leading one is put back in the needle;
                // with the trailing one kept, " onion " would miss "onions".
                const QString keyword = folded.mid(1, folded.size() - 2);
                out.push_back({u' ' + keyword, keyword.size(), row.category});
            }
        }
        // Longest first lets the more exact phrase win: "tomato sauce" (12) is tried before
        // "tomato" (6) and gives pantry, and "eggplant" (8) comes before "egg" (3) and gives
        // produce. The sort has to be stable, as ties are settled by the order of the rows: in
        // "pear wine" both words have four letters, and produce wins because its row comes first,
        // wherever the words stand in the text.
        std::stable_sort(out.begin(), out.end(),
                         [](const Keyword &a, const Keyword &b) { return a.length > b.length; });
        return out;
    }();
    return list;
}

const Aisle &aisle(GroceryCategory category)
{
    // There is no range check: the category must be one of the enumerators listed in `aisles`.
    return aisles[size_t(category)];
}

} // namespace

const QList<GroceryCategory> &Grocery::allCases()
{
    // Taken from `aisles`, so this list can't drift from the names and symbols.
    static const QList<GroceryCategory> cases = [] {
        QList<GroceryCategory> out;
        for (const Aisle &a : aisles)
            out.append(a.category);
        return out;
    }();
    return cases;
}

QString Grocery::rawValue(GroceryCategory category)
{
    return QString::fromUtf16(aisle(category).raw);
}

QString Grocery::title(GroceryCategory category)
{
    return QString::fromUtf16(aisle(category).title);
}

QString Grocery::symbol(GroceryCategory category)
{
    return QString::fromUtf16(aisle(category).symbol);
}

// The reverse of rawValue(). The comparison is exact, so "Produce" or a title gives none, as does
// an empty text.
std::optional<GroceryCategory> Grocery::fromRaw(const QString &raw)
{
    for (const Aisle &a : aisles)
        if (raw == QStringView(a.raw))
            return a.category;
    return std::nullopt;
}

// Tries every keyword in turn until one begins a word of the text and its ending is accepted. For
// "500 g tomatoes" the padded text has " tomato" at 6, so `after` is 13, the next space is at 15,
// and the two letters left over are fine: produce.
std::optional<GroceryCategory> Grocery::guess(const QString &text)
{
    const QString haystack = padded(KitchenText::fold(text));
    for (const Keyword &k : keywords()) {
        const qsizetype at = haystack.indexOf(k.needle);
        if (at < 0)
            continue;
        // `after` is the first character behind the keyword and `space` the end of the word it
        // stands in, so their difference is the number of letters the word has beyond the keyword.
        // It is 0 for an exact word. For a phrase this concerns its last word only.
        const qsizetype after = at + k.needle.size();
        qsizetype space = haystack.indexOf(u' ', after);
        // padded() ends the text with a space, so the search above finds one; this covers a text
        // without it.
        if (space < 0)
            space = haystack.size();
        // A short keyword takes at most three more letters, enough for plurals: "onions" leaves 1
        // after "onion". "cannelloni" leaves 7 after "can" and is turned down, and the search goes
        // on with the next keyword. Longer keywords are distinct enough for any ending, which
        // German compounds need: "schokoladenpudding" leaves 8 after "schokolade" and still gives
        // snacks.
        if (space - after < shortEnding || k.length > anyEndingAfter)
            return k.category;
    }
    // None, and not `other`, so the caller can tell an unknown item from one sorted there on
    // purpose. An empty text ends here too, as its padding holds no word.
    return std::nullopt;
}
