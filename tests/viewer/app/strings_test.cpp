// The string tables and the reporter: every id in both languages, each result code's message, and a
// code shown once until the application is idle again.
#include <gtest/gtest.h>

#include <QStringList>

#include <set>

#include "platform/string_table.h"
#include "status_reporter.h"
#include "support/qt_helpers.h"

namespace zot::test {
namespace {

// The tests compare the English and Japanese tables of CIVStringTable, first as lists of ids and
// then text by text, and check CIVStatusReporter's messages and its rule for repeats. Most lookups
// name their language. Those that don't, such as MessageFor(), depend on the current language,
// which belongs to the class and not to an object. LanguageScope therefore switches it for one
// block and puts the former one back at the end, so that a test does not pass its language on to
// the next.
struct LanguageScope {
    // The initializer list reads the old language before the body changes it; read afterwards, the
    // destructor would only set the new one again.
    explicit LanguageScope(CIVLanguage language) : saved(CIVStringTable::language())
    {
        CIVStringTable::SetLanguage(language);
    }
    ~LanguageScope() { CIVStringTable::SetLanguage(saved); }
    CIVLanguage saved;
};

TEST(StringTable, EveryIdHasEnglishAndJapaneseText)
{
    const std::vector<uint32_t> english = CIVStringTable::Ids(CIVLanguage::english);
    const std::vector<uint32_t> japanese = CIVStringTable::Ids(CIVLanguage::japanese);
    EXPECT_EQ(std::set<uint32_t>(english.begin(), english.end()), std::set<uint32_t>(japanese.begin(), japanese.end()));
    // A set drops repeats, so the comparison of sets cannot see one. Fewer members in the set than
    // entries in the list means a repeated id.
    EXPECT_EQ(std::set<uint32_t>(english.begin(), english.end()).size(), english.size()) << "an id twice";
    // The ids the reporter and the document use, whatever else the table holds.
    std::vector<uint32_t> used = {1001, 1002, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1100, 1200, 1203, 1204,
                                  1210, 1300, 1303, 10001, 61443, 128, 129, 130, 231};
    // Fills the gap between 1002 and 1020 in the list above.
    for (uint32_t id = 1003; id <= 1019; ++id)
        used.push_back(id);
    for (uint32_t id : used) {
        EXPECT_FALSE(CIVStringTable::Load(id, CIVLanguage::english).isEmpty()) << id;
        EXPECT_FALSE(CIVStringTable::Load(id, CIVLanguage::japanese).isEmpty()) << id;
    }
    // Going through the English ids is enough for both languages, because the sets were compared
    // above.
    for (uint32_t id : english) {
        const QString en = CIVStringTable::Load(id, CIVLanguage::english);
        const QString ja = CIVStringTable::Load(id, CIVLanguage::japanese);
        EXPECT_FALSE(en.isEmpty() || ja.isEmpty()) << id;
        // Placeholders must survive translation, or formatting breaks in one language only.
        for (const char* mark : {"%1", "%2", "%s"})
            EXPECT_EQ(en.contains(QLatin1String(mark)), ja.contains(QLatin1String(mark))) << id << " " << mark;
    }
    EXPECT_TRUE(CIVStringTable::Load(20104).isEmpty()) << "an id the table does not hold";
}

TEST(StringTable, EveryMenuTextAndCommandPromptInBothLanguages)
{
    const std::vector<uint32_t> english = CIVStringTable::MenuIds(CIVLanguage::english);
    const std::vector<uint32_t> japanese = CIVStringTable::MenuIds(CIVLanguage::japanese);
    // The lists are compared as they come, not as sets, so a different order fails too.
    EXPECT_EQ(english, japanese) << "the same menu items in the same order";
    for (uint32_t id : english) {
        // The part after the first tab is empty when there is no tab, so a key given in only one
        // language also fails the comparison below.
        const QString en = CIVStringTable::LoadMenu(id, CIVLanguage::english);
        const QString ja = CIVStringTable::LoadMenu(id, CIVLanguage::japanese);
        EXPECT_FALSE(en.isEmpty() || ja.isEmpty()) << id;
        // A key shown after a tab is the same key in both.
        EXPECT_EQ(en.section(u'\t', 1), ja.section(u'\t', 1)) << id;
    }
    // Every command has a status prompt and, except the recent-file entry, a tooltip after a line feed.
    const uint32_t commands[] = {103,   104,   105,   106,   107,   32771, 32772, 32773, 32774, 32775, 32776,
                                 32779, 32780, 32781, 32783, 32784, 32785, 32786, 32787, 32789, 32790, 32791,
                                 32792, 57601, 57603, 57604, 57606, 57607, 57609, 57635, 57664, 57665, 57670,
                                 57680, 57681, 59392, 59393, 61445};
    for (uint32_t id : commands)
        for (CIVLanguage language : {CIVLanguage::english, CIVLanguage::japanese}) {
            // The text before the first line feed is the prompt and the rest is the tooltip. Both
            // "text" without a line feed and "text\n" with nothing after it fail.
            const QString prompt = CIVStringTable::Load(id, language);
            EXPECT_TRUE(prompt.contains(u'\n') && !prompt.section(u'\n', 1).isEmpty()) << id;
        }
    EXPECT_EQ(CIVStringTable::Load(32779, CIVLanguage::japanese).section(u'\n', 1),
              QStringLiteral("サムネールの表示/非表示"));
    EXPECT_EQ(CIVStringTable::Load(207, CIVLanguage::english), QStringLiteral("133%"));
}

TEST(StringTable, EveryDialogTextInBothLanguages)
{
    const std::vector<uint32_t> english = CIVStringTable::DialogKeys(CIVLanguage::english);
    EXPECT_EQ(english, CIVStringTable::DialogKeys(CIVLanguage::japanese)) << "the same items in the same order";
    for (uint32_t key : english) {
        // A key holds the dialog in its upper 16 bits and the item in its lower 16: dialog 102
        // with item 2009 is 102 * 65536 + 2009 = 6686681.
        const uint32_t dialog = key >> 16;
        const uint32_t item = key & 0xFFFFu;
        // Titles and controls always have a text; a label of one language's word order may be empty.
        if (item >= 65001)
            continue;
        for (CIVLanguage language : {CIVLanguage::english, CIVLanguage::japanese}) {
            EXPECT_FALSE(CIVStringTable::LoadDialog(dialog, item, language).isEmpty()) << dialog << " " << item;
        }
    }
    // The loop above sees only keys that the table lists. Naming the dialogs here also catches one
    // that is absent from both languages.
    for (uint32_t dialog : {102u, 103u, 105u, 106u, 107u, 133u, 10012u})
        EXPECT_FALSE(CIVStringTable::LoadDialog(dialog, 0).isEmpty()) << dialog;
    EXPECT_EQ(CIVStringTable::LoadDialog(102, 2009, CIVLanguage::japanese), QStringLiteral("ページ全体を表示(&0)"));
    EXPECT_EQ(CIVStringTable::StaticText(CIVStringTable::Load(300, CIVLanguage::english)), QStringLiteral("Black & White"));
    // Texts the dialogs load from the string table.
    for (uint32_t id : {200u, 201u, 210u, 211u, 213u, 240u, 241u, 300u, 306u, 310u, 317u, 1201u, 1202u, 1205u, 1206u,
                        1301u, 10009u, 20111u, 61446u})
        EXPECT_FALSE(CIVStringTable::Load(id, CIVLanguage::japanese).isEmpty()) << id;
}

TEST(StringTable, LanguageFromOptionThenEnvironmentThenLocale)
{
    EXPECT_EQ(CIVStringTable::FromLocale(QLocale(QLocale::Japanese, QLocale::Japan)), CIVLanguage::japanese);
    // A locale that is neither Japanese nor English falls back to English.
    EXPECT_EQ(CIVStringTable::FromLocale(QLocale(QLocale::German)), CIVLanguage::english);
    qputenv("QUILLON_LANG", "ja");
    EXPECT_EQ(CIVStringTable::Choose({}), CIVLanguage::japanese);
    // The variable still says "ja", so English can only come from the option. The last check turns
    // the two round and puts a file name first, which must not stop the search for the option.
    EXPECT_EQ(CIVStringTable::Choose({QStringLiteral("--lang=en")}), CIVLanguage::english);
    qputenv("QUILLON_LANG", "en");
    EXPECT_EQ(CIVStringTable::Choose({QStringLiteral("a.tif"), QStringLiteral("--lang=ja")}), CIVLanguage::japanese);
}

TEST(StatusReporter, EachCodeMapsToItsMessage)
{
    LanguageScope english(CIVLanguage::english);
    const struct {
        ZOTIFResult code;
        const char* message;
    } cases[] = {
        {2, "Unknown error. (ID)"},
        {3, "Unknown error."},
        {4, "Unknown error. (Parameter)"},
        {5, "This application cannot open the selected file."},
        {6, "The selected file does not exist."},
        {7, "This application cannot open the selected file. Cause: Invalid image attributes."},
        {9, "This application cannot open the selected file. Cause: Invalid compressed data."},
        {12, "This application cannot open the selected file. Cause: Invalid image size."},
        {23, "This application cannot open the selected file. Cause: The file size has exceeded the limit."},
        {24, "Cannot save the file due to sharing violation."},
        {25, "Error occurred while reading or saving the file."},
        {26, "Invalid image resolution."},
        {1, "Unknown error."},
        {99, "Unknown error."},
    };
    // Codes 1 and 99 have no message of their own and get the general text, the same as code 3.
    for (const auto& c : cases)
        EXPECT_EQ(CIVStatusReporter::MessageFor(c.code).toStdString(), c.message) << c.code;
    // The scopes nest: this one ends first and restores English, then the outer one restores the
    // language from before the test.
    LanguageScope japanese(CIVLanguage::japanese);
    EXPECT_EQ(CIVStatusReporter::MessageFor(12).toStdString(),
              "選択されたファイルを開くことができません。原因: 画像サイズが正しくありません。");
}

TEST(StatusReporter, SameCodeIsShownOnceUntilReset)
{
    ScriptedPrompter prompter;
    CIVStatusReporter reporter(&prompter);
    int after = 0;
    // The callback runs only for a report that was shown, so the five reports below count four.
    reporter.after_report = [&] { ++after; };
    reporter.Report(9);
    reporter.Report(9);
    EXPECT_EQ(prompter.shown.size(), 1);
    reporter.Report(5);
    // Only the latest code is remembered: 5 has taken the place of 9, so 9 counts as new.
    reporter.Report(9);
    EXPECT_EQ(prompter.shown.size(), 3) << "another code in between shows it again";
    reporter.Reset();
    reporter.Report(9);
    EXPECT_EQ(prompter.shown.size(), 4) << "after an idle moment the same code shows again";
    EXPECT_EQ(after, 4);
}

}  // namespace
}  // namespace zot::test
