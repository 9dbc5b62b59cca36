// Cloud names: which names are safe and why each other one is refused, which byte sequences are
// UTF-8 characters, how a name that holds others is stored on disk, and which names are one file
// (the letters Windows folds, at the ends of every folded range, and nothing else).
#include "cloud_disk_names.h"
#include "cloud_names.h"
#include "utf8_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

using standin::caseFoldedName;
using standin::cloudNameOfDisk;
using standin::cloudNameProblem;
using standin::diskNameOf;
using standin::utf8SequenceAt;

namespace {

struct NameCase {
    const char* name;
    const char* problem; // null: a safe name
};

// Every name either is safe or is refused with the first thing wrong with it: plain names,
// names with folders and names that merely resemble a device are safe; a device name in any
// form Windows takes it, "." and "..", an absolute name, an empty folder or file name, a
// backslash, a drive or stream colon, a control or refused character, a trailing dot or blank
// and more than 255 bytes are not.
TEST(CloudNames, EachNameIsSafeOrRefusedNamingWhy) {
    const char* device = "it names a device (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9)";
    const char* empty = "it has an empty folder or file name (a slash at the start or the end, "
                        "or two together)";
    const char* folder = "it names a folder ('.' or '..')";
    const char* absolute = "it is an absolute name (it starts with '/')";
    const char* backslash = "it contains a backslash (folders are separated by '/')";
    const char* colon = "it contains a colon (a drive or a stream)";
    const char* refused = "it contains a character Windows refuses in file names (* ? \" < > |)";
    const char* trailing = "it ends in a dot or a blank";
    const std::string longest(255, 'n');
    const std::string tooLong(256, 'n');
    const NameCase cases[] = {
        // Safe: plain names, names with folders, and names that only look like devices.
        {"save1.dat", nullptr},
        {"my save.dat", nullptr},
        {".hidden", nullptr},
        {"a..b", nullptr},
        {"x", nullptr},
        {"sub/file", nullptr},
        {"profiles/slot1.sav", nullptr},
        {"a/b/c/deep.sav", nullptr},
        {longest.c_str(), nullptr},
        {"COM0", nullptr},
        {"LPT10", nullptr},
        {"console.sav", nullptr},
        {"nul_.sav", nullptr},
        // No name at all, or nothing in it.
        {nullptr, "no name given"},
        {"", "it is empty"},
        {tooLong.c_str(), "it is longer than 255 bytes"},
        // Devices, with any extension, in any case, as a folder or as the file in one.
        {"CON", device},
        {"con", device},
        {"nul.txt", device},
        {"COM1", device},
        {"aux.sav", device},
        {"Lpt9.tar.gz", device},
        {"PRN .txt", device},
        {"nul. .dat", device},
        {"saves/con", device},
        {"com1/save.dat", device},
        // Names that leave the files folder, and empty folder or file names.
        {".", folder},
        {"..", folder},
        {"../up", folder},
        {"profiles/./slot1.sav", folder},
        {"profiles/../slot1.sav", folder},
        {"/abs", absolute},
        {"/abs.sav", absolute},
        {"profiles//slot1.sav", empty},
        {"profiles/", empty},
        // Windows' separators, drives and streams.
        {"..\\up", backslash},
        {"sub\\file", backslash},
        {"\\abs", backslash},
        {"profiles\\slot1.sav", backslash},
        {"C:", colon},
        {"C:file", colon},
        {"C:\\file", colon},
        {"C:/slot1.sav", colon},
        {"file:stream", colon},
        // Characters Windows refuses in a file name.
        {"a*b", refused},
        {"a?b", refused},
        {"a\"b", refused},
        {"a<b", refused},
        {"a>b", refused},
        {"a|b", refused},
        {"tab\there", "it contains a control character"},
        // A trailing dot or blank, which Windows drops.
        {"trailing.", trailing},
        {"trailing ", trailing},
        {"profiles./slot1.sav", "a folder name in it ends in a dot or a blank"},
    };
    for (const NameCase& test : cases) {
        EXPECT_STREQ(cloudNameProblem(test.name), test.problem)
            << (test.name != nullptr ? test.name : "(null)");
    }
}

// Each byte of `bytes` as the disk spells a byte that is not part of a character: U+F700 + the
// byte, in UTF-8 (EF 9C|9D|9E|9F xx), written out here by hand.
std::string byteCharacters(std::string_view bytes) {
    std::string disk;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        disk += '\xEF';
        disk += static_cast<char>(0x9C | (value >> 6));
        disk += static_cast<char>(0x80 | (value & 0x3F));
    }
    return disk;
}

struct SequenceCase {
    const char* bytes;
    std::size_t length; // 0: not a character
    char32_t codePoint;
};

// Only the shortest form of a code point that is not a surrogate and not above U+10FFFF is a
// character; the ends of each length's range are.
TEST(Utf8Sequences, OnlyShortestFormsOfScalarValuesAreCharacters) {
    const SequenceCase cases[] = {
        // Overlong: a character spelt with more bytes than it needs.
        {"\xC0\x81", 0, 0},
        {"\xC1\xBF", 0, 0},
        {"\xE0\x81\x81", 0, 0},
        {"\xE0\x9F\xBF", 0, 0},
        {"\xF0\x80\x81\x81", 0, 0},
        {"\xF0\x8F\xBF\xBF", 0, 0},
        // Surrogates, the first and the last.
        {"\xED\xA0\x80", 0, 0},
        {"\xED\xBF\xBF", 0, 0},
        // Above U+10FFFF.
        {"\xF4\x90\x80\x80", 0, 0},
        {"\xF5\x80\x80\x80", 0, 0},
        // Cut short, or a continuation byte where a lead belongs.
        {"\xE3\x81", 0, 0},
        {"\x80", 0, 0},
        // The smallest and largest of each length, and around the surrogates.
        {"\x7F", 1, 0x7F},
        {"\xC2\x80", 2, 0x80},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xED\x9F\xBF", 3, 0xD7FF},
        {"\xEE\x80\x80", 3, 0xE000},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    };
    for (const SequenceCase& test : cases) {
        char32_t codePoint = 0;
        EXPECT_EQ(utf8SequenceAt(test.bytes, 0, codePoint), test.length) << test.bytes;
        if (test.length != 0) {
            EXPECT_EQ(codePoint, test.codePoint) << test.bytes;
        }
    }
}

// A name holding such a sequence keeps its bytes: on disk each is a byte character, it comes
// back from its disk name, and it is no other name's spelling (an overlong 'A' is not "a").
TEST(Utf8Sequences, ANameWithBytesThatAreNotCharactersKeepsThem) {
    for (const char* bytes : {"\xC0\x81", "\xE0\x81\x81", "\xF0\x80\x81\x81", "\xED\xA0\x80",
                              "\xED\xBF\xBF", "\xF4\x90\x80\x80"}) {
        const std::string name = std::string("x") + bytes + ".sav";
        EXPECT_EQ(diskNameOf(name), "x" + byteCharacters(bytes) + ".sav") << bytes;
        EXPECT_EQ(cloudNameOfDisk(diskNameOf(name)), name) << bytes;
        EXPECT_EQ(caseFoldedName(name), name) << bytes;
    }
    EXPECT_NE(caseFoldedName("\xE0\x81\x81"), caseFoldedName("a"));
    EXPECT_NE(caseFoldedName("\xF0\x80\x81\x81"), caseFoldedName("A"));
}

// The letters Windows folds, each range by its first and last letter, with characters beside it
// that have no upper-case form to fold (or no case at all) and stay as they are.
TEST(CloudNameFolding, EachFoldedRangeFromItsFirstToItsLastLetter) {
    const std::pair<const char*, const char*> folds[] = {
        // ASCII, and its neighbours.
        {"AZ", "az"},
        {"@[`{", "@[`{"},
        // Latin-1: À..Þ without ×; ¿ and ß beside the range.
        {"À", "à"},
        {"Þ", "þ"},
        {"Ö", "ö"},
        {"Ø", "ø"},
        {"×", "×"},
        {"¿", "¿"},
        {"ß", "ß"},
        // Greek: Α..Ϋ without the unassigned U+03A2; ΐ and ά beside the range.
        {"Α", "α"},
        {"Ρ", "ρ"},
        {"Σ", "σ"},
        {"Ϊ.sav", "ϊ.sav"},
        {"Ϋ", "ϋ"},
        {"\xCE\xA2", "\xCE\xA2"},
        {"ΐ", "ΐ"},
        {"ά", "ά"},
        {"ϊ", "ϊ"},
        // Cyrillic: Ѐ..Џ to ѐ..џ, А..Я to а..я; а and ѐ, lower case already.
        {"Ѐ", "ѐ"},
        {"Џ", "џ"},
        {"А", "а"},
        {"Я", "я"},
        {"а", "а"},
        {"ѐ", "ѐ"},
        // Fullwidth Latin: Ａ..Ｚ; ＠ and ［ beside it.
        {"Ａ", "ａ"},
        {"Ｚ", "ｚ"},
        {"＠", "＠"},
        {"［", "［"},
        // Latin Extended-A: pairs upper first from Ā, upper second in Ĺ..ň and Ź..ž; İ, ĸ and ŉ
        // alone; Ÿ to ÿ.
        {"Ā", "ā"},
        {"ā", "ā"},
        {"Ķ", "ķ"},
        {"ĸ", "ĸ"},
        {"Ĺ", "ĺ"},
        {"ĺ", "ĺ"},
        {"Ň", "ň"},
        {"ň", "ň"},
        {"ŉ", "ŉ"},
        {"Ŋ", "ŋ"},
        {"Ŷ", "ŷ"},
        {"ŷ", "ŷ"},
        {"Ÿ", "ÿ"},
        {"Ź", "ź"},
        {"Ž", "ž"},
        {"ž", "ž"},
        {"İ", "İ"},
    };
    for (const auto& [name, folded] : folds) {
        EXPECT_EQ(caseFoldedName(name), folded) << name;
    }
}

// Names that differ only in letters Windows folds are one file; any other difference, a letter
// beside a folded range, a byte that is not UTF-8 or a trailing blank, keeps them apart.
TEST(CloudNameCase, LettersFoldAsWindowsComparesThemAndNothingElseDoes) {
    const std::pair<const char*, const char*> same[] = {
        {"SAVE.DAT", "save.dat"}, {"ÀÉÎÕÜÝÞ", "àéîõüýþ"}, {"ĀĹŁŸŽ", "āĺłÿž"},
        {"ΑΒΓΩ", "αβγω"},         {"ЖЁЯ", "жёя"},         {"ＡＢ", "ａｂ"},
    };
    for (const auto& [upper, lower] : same) {
        EXPECT_EQ(caseFoldedName(upper), caseFoldedName(lower)) << upper;
    }
    const std::pair<const char*, const char*> different[] = {
        {"a", "b"}, {"ß", "ss"}, {"×", "÷"}, {"\xC4", "\xE4"}, {"1", "!"}, {"save", "save "},
    };
    for (const auto& [one, other] : different) {
        EXPECT_NE(caseFoldedName(one), caseFoldedName(other)) << one;
    }
}

} // namespace
