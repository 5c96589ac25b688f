/*
 * Supplies the text of the acknowledgements: the components the program uses, the licenses they
 * come under and the credits for the themes. Two fixed tables hold the data. A component names its
 * license only by its enum value, and rawValue() and text() turn that value into the license's
 * title and wording through info(), so components under the same license share one text.
 * licenseFromRawValue() goes the other way, from title to value. Nothing changes after it is
 * built, so the functions can be called in any order.
 */
#include "theme/Acknowledgements.h"

namespace Acknowledgements {

namespace {
// One row of the license table. The rows are filled by position, and `raw` and `text` have the
// same type, so a compiler wouldn't notice the two swapped. Both point to string literals, which
// last as long as the program; nothing has to be freed.
struct LicenseInfo
{
    // The key of the row. It should appear once: the searches stop at the first match, so a second
    // row for the same license would never be reached by its value.
    License license;
    // Serves both as the title that rawValue() gives out and as the key that licenseFromRawValue()
    // looks for. Rewording it means that a string kept from before is no longer recognised.
    const char *raw;
    // Line breaks are only where "\n" is written: "\n\n" between paragraphs, a single "\n" between
    // numbered points. The breaks in the source vanish when the compiler joins the pieces, so a
    // piece that ends in mid-sentence needs its final space. For the Apache and LGPL rows this is
    // the short notice that links to the license, not its full wording.
    const char *text;
};

// clang-format off
const LicenseInfo kLicenses[] = {
    {License::mit, "MIT License",
     "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated "
     "documentation files (the \"Software\"), to deal in the Software without restriction, including without "
     "limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the "
     "Software, and to permit persons to whom the Software is furnished to do so, subject to the following "
     "conditions:\n\n"
     "The above copyright notice and this permission notice shall be included in all copies or substantial portions "
     "of the Software.\n\n"
     "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED "
     "TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL "
     "THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF "
     "CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
     "DEALINGS IN THE SOFTWARE."},
    {License::apache2, "Apache License 2.0",
     "Licensed under the Apache License, Version 2.0 (the \"License\"); you may not use this file except in "
     "compliance with the License. You may obtain a copy of the License at "
     "https://www.apache.org/licenses/LICENSE-2.0\n\n"
     "Unless required by applicable law or agreed to in writing, software distributed under the License is "
     "distributed on an \"AS IS\" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. "
     "See the License for the specific language governing permissions and limitations under the License."},
    {License::lgpl3, "GNU Lesser General Public License v3",
     "This library is free software: you can redistribute it and/or modify it under the terms of the GNU Lesser "
     "General Public License as published by the Free Software Foundation, version 3.\n\n"
     "This library is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the "
     "implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU Lesser General Public "
     "License for more details.\n\n"
     "You should have received a copy of the GNU Lesser General Public License along with this library. If not, see "
     "https://www.gnu.org/licenses/."},
    {License::bsd2, "BSD 2-Clause License",
     "Redistribution and use in source and binary forms, with or without modification, are permitted provided that "
     "the following conditions are met:\n\n"
     "1. Redistributions of source code must retain the above copyright notice, this list of conditions and the "
     "following disclaimer.\n"
     "2. Redistributions in binary form must reproduce the above copyright notice, this list of conditions and the "
     "following disclaimer in the documentation and/or other materials provided with the distribution.\n\n"
     "THIS SOFTWARE IS PROVIDED BY THE AUTHOR ``AS IS'' AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT "
     "LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN "
     "NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL "
     "DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR "
     "PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT "
     "LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN "
     "IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE."},
    {License::bsd3, "BSD 3-Clause License",
     "Redistribution and use in source and binary forms, with or without modification, are permitted provided that "
     "the following conditions are met:\n\n"
     "1. Redistributions of source code must retain any existing copyright notice, and this entire permission "
     "notice in its entirety, including the disclaimer of warranties.\n"
     "2. Redistributions in binary form must reproduce all prior and current copyright notices, this list of "
     "conditions, and the following disclaimer in the documentation and/or other materials provided with the "
     "distribution.\n"
     "3. The name of any author may not be used to endorse or promote products derived from this software without "
     "their specific prior written permission.\n\n"
     "ALTERNATIVELY, this product may be distributed under the terms of the GNU General Public License, in which "
     "case the provisions of the GNU GPL are required INSTEAD OF the above restrictions.\n\n"
     "THIS SOFTWARE IS PROVIDED ``AS IS'' AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE "
     "IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL "
     "THE AUTHOR(S) BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES "
     "(INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR "
     "BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, "
     "OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF "
     "ADVISED OF THE POSSIBILITY OF SUCH DAMAGE."},
    {License::unicode, "Unicode License",
     "Permission is hereby granted, free of charge, to any person obtaining a copy of the Unicode data files and any "
     "associated documentation (the \"Data Files\") or Unicode software and any associated documentation (the "
     "\"Software\") to deal in the Data Files or Software without restriction, including without limitation the "
     "rights to use, copy, modify, merge, publish, distribute, and/or sell copies of the Data Files or Software, and "
     "to permit persons to whom the Data Files or Software are furnished to do so, provided that either (a) this "
     "copyright and permission notice appear with all copies of the Data Files or Software, or (b) this copyright "
     "and permission notice appear in associated Documentation.\n\n"
     "THE DATA FILES AND SOFTWARE ARE PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
     "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND "
     "NONINFRINGEMENT OF THIRD PARTY RIGHTS. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR HOLDERS INCLUDED IN THIS "
     "NOTICE BE LIABLE FOR ANY CLAIM, OR ANY SPECIAL INDIRECT OR CONSEQUENTIAL DAMAGES, OR ANY DAMAGES WHATSOEVER "
     "RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS "
     "ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THE DATA FILES OR SOFTWARE.\n\n"
     "Except as contained in this notice, the name of a copyright holder shall not be used in advertising or "
     "otherwise to promote the sale, use or other dealings in these Data Files or Software without prior written "
     "authorization of the copyright holder."},
    {License::publicDomain, "Public Domain",
     "The author disclaims copyright to this source code. In place of a legal notice, here is a blessing:\n\n"
     "May you do good and not evil.\n"
     "May you find forgiveness for yourself and forgive others.\n"
     "May you share freely, never taking more than you give."},
};
// clang-format on

const LicenseInfo &info(License license)
{
    // A plain search is enough for seven rows. The reference returned points into the static table
    // and so stays valid.
    for (const LicenseInfo &i : kLicenses)
        if (i.license == license)
            return i;
    // Reached only by a value that has no row, such as an enumerator added without one. It then
    // yields the first row, the MIT License, with no sign that the search failed, so a new License
    // value needs its row here at the same time. It also means that the order of the table matters
    // for its first row.
    return kLicenses[0];
}
} // namespace

// The exact string that licenseFromRawValue() accepts: License::bsd2 gives "BSD 2-Clause License",
// and that string gives License::bsd2 again.
QString rawValue(License license)
{
    return QString::fromLatin1(info(license).raw);
}

// Unlike info(), this doesn't fall back to the first row: an unknown string gives no value, and
// the caller decides what that means.
std::optional<License> licenseFromRawValue(const QString &raw)
{
    // Compares the whole string, with case and spaces: "MIT License" is found, "MIT" and "mit
    // license" are not. QLatin1String only wraps the row's pointer, so no string is allocated for
    // each comparison.
    for (const LicenseInfo &i : kLicenses)
        if (raw == QLatin1String(i.raw))
            return i.license;
    // An empty string ends here too, since every row has a title.
    return std::nullopt;
}

QString text(License license)
{
    return QString::fromLatin1(info(license).text);
}

const QList<Item> &items()
{
    // What the built application links at run time; the test and benchmark frameworks are used
    // only to build it and are not shipped.
    static const QList<Item> list{
        {QStringLiteral("Qt 6"),
         QStringLiteral("Windows, text layout, settings, D-Bus, sound playback and the JavaScript engine"),
         QString::fromUtf8("© 2016–2022 The Qt Company Ltd. and other contributors"), License::lgpl3,
         QStringLiteral("https://www.qt.io")},
        {QStringLiteral("SQLite"), QStringLiteral("The sync database and the full-text search index"),
         QString::fromUtf8("Dedicated to the public domain by D. Richard Hipp and the SQLite developers"),
         License::publicDomain, QStringLiteral("https://www.sqlite.org")},
        {QStringLiteral("OpenSSL 3"), QStringLiteral("Encryption of locked notes"),
         QString::fromUtf8("© 1998–2023 The OpenSSL Project Authors"), License::apache2,
         QStringLiteral("https://www.openssl.org")},
        {QStringLiteral("ICU"), QStringLiteral("Dates, numbers and text boundaries in every language"),
         QString::fromUtf8(
             "© 2016–2022 Unicode, Inc.; © 1995–2016 International Business Machines Corporation and others"),
         License::unicode, QStringLiteral("https://icu.unicode.org")},
        {QStringLiteral("QtKeychain"), QStringLiteral("Keeps the locked-note key in the desktop's keyring"),
         QString::fromUtf8("© 2011–2015 Frank Osterfeld; © 2016 Mathias Hasselmann; © 2018 François Revol"),
         License::bsd2, QStringLiteral("https://github.com/frankosterfeld/qtkeychain")},
        {QStringLiteral("Linux-PAM"), QStringLiteral("Checks your login password before a note is locked or unlocked"),
         QString::fromUtf8("© 1996–2023 Andrew G. Morgan, Thorsten Kukuk, Dmitry V. Levin and other contributors"),
         License::bsd3, QStringLiteral("https://github.com/linux-pam/linux-pam")},
        {QStringLiteral("Tobu sounds"),
         QStringLiteral(
             "The alarm, completion and beep sounds, synthesised for Tobu by resources/sounds/make-sounds.py"),
         QStringLiteral("Made for Tobu and dedicated to the public domain"), License::publicDomain, QString()},
    };
    // A reference to the one list, in the order written above; it stays valid until the program
    // shuts down.
    return list;
}

// The same list as items(), not a copy or a selection, so a change there shows here at once.
const QList<Item> &forThisApp()
{
    return items();
}

// One ready sentence rather than a list, so it can be shown as it is but not matched to single
// themes. Nothing ties it to the themes themselves: adding or removing one means editing this text
// as well.
QString themes()
{
    // fromUtf8 is needed for the accented letter in "Rosé", which Latin-1 decoding would split in
    // two. The string is built anew at each call.
    return QString::fromUtf8("Solarized (Ethan Schoonover), Nord (Arctic Ice Studio), Dracula (Zeno Rocha), Gruvbox "
                             "(Pavel Pertsev), Gruvbox Material and Everforest (Sainnhe Park), Catppuccin, Rosé Pine, "
                             "Tokyo Night (Folke Lemaitre), Kanagawa (Tommaso Laurenzi), Atom One and Primer (GitHub), "
                             "Ayu (Ike Ku), Tomorrow (Chris Kempson), Night Owl (Sarah Drasner), Flexoki (Steph Ango), "
                             "Nightfox (EdenEast), Vitesse (Anthony Fu), Melange (savq), Alabaster (Nikita Prokopov).");
}

} // namespace Acknowledgements
