// The string table in English and Japanese, looked up by id as LoadString did, and the choice of
// language: the system locale, unless QUILLON_LANG or a "--lang=" option names one.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace zot {

enum class CIVLanguage { english, japanese };

class CIVStringTable {
public:
    // The text of `id` in the current language; empty when the table has no such string.
    static QString Load(uint32_t id);
    static QString Load(uint32_t id, CIVLanguage language);
    // The text of menu item or pop-up `id` (the menu resource), with its mnemonic and, after a tab,
    // its key; empty when there is none.
    static QString LoadMenu(uint32_t id);
    static QString LoadMenu(uint32_t id, CIVLanguage language);
    // The text of item `item` of dialog `dialog` (item 0: its title); empty when there is none or the
    // language leaves it empty.
    static QString LoadDialog(uint32_t dialog, uint32_t item);
    static QString LoadDialog(uint32_t dialog, uint32_t item, CIVLanguage language);
    // A static text as shown: "&&" stands for one ampersand.
    static QString StaticText(const QString& text);
    static std::vector<uint32_t> Ids(CIVLanguage language);
    // Dialog keys: dialog id in the high 16 bits, item id in the low 16.
    static std::vector<uint32_t> DialogKeys(CIVLanguage language);
    static std::vector<uint32_t> MenuIds(CIVLanguage language);

    static CIVLanguage language();
    static void SetLanguage(CIVLanguage language);
    // Japanese for a Japanese locale, English otherwise.
    static CIVLanguage FromLocale(const QLocale& locale);
    // "--lang=ja|en" among `arguments`, else QUILLON_LANG, else the system locale.
    static CIVLanguage Choose(const QStringList& arguments);
    // The system locale when it is in the current language, else that language's own locale.
    static QLocale LanguageLocale();
    // Qt's own dialogs (file, print) in the current language, when its translation is installed, and
    // the default locale in it (LanguageLocale).
    static bool InstallFrameworkTexts();
};

}  // namespace zot
