// Tests of reading and writing the settings file through real files.
#include <gtest/gtest.h>

#include <ostream>

#include "settings/settings_file.h"
#include "temp_folder.h"

namespace talpir::settings {

// Declaring PrintTo in WindowSettings' namespace lets gtest print a failing value field by field
// instead of as raw bytes.
void PrintTo(const WindowSettings& s, std::ostream* out) {
    *out << "{" << s.left << ", " << s.top << ", " << s.windowState << ", \"" << s.comPortName
         << "\", \"" << s.fileName << "\"}";
}

namespace {

using test::readBytes;
using test::TempFolder;
using test::writeBytes;

// readSettings returns these values for every setting the file lacks or cannot parse.
const WindowSettings kDefaults{200, 100, 0, "COM1", ""};

// For a unit such as "я", count characters take twice as many bytes in UTF-8.
std::string repeated(const std::string& unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

class SettingsFile : public ::testing::Test {
protected:
    // The file written from values, its old content given.
    std::string rewritten(const std::string& old, const WindowSettings& values) {
        // Seeding the file makes writeSettings merge into existing content rather than write a
        // fresh file.
        writeBytes(m_path, old);
        std::string error;
        EXPECT_TRUE(writeSettings(m_path, values, &error)) << error;
        return readBytes(m_path);
    }

    TempFolder m_folder;
    // m_path must be declared after m_folder, since members initialise in declaration order and it
    // needs the folder to exist.
    const std::string m_path = m_folder.file("prog.INI");
    // New files use the platform's line end, so the expected texts are built from it.
    const std::string m_eol{newFileLineEnd()};
};

TEST_F(SettingsFile, FirstStartWithoutFileGivesDefaults) {
    EXPECT_EQ(readSettings(m_path), kDefaults);
    // Reading a folder at the settings path falls back to defaults just like a missing file.
    EXPECT_EQ(readSettings(m_folder.path()), kDefaults);  // a folder where the file should be
    // Reading creates nothing, not even the file.
    EXPECT_TRUE(m_folder.names().empty());
}

TEST_F(SettingsFile, RoundTripInWriteOrder) {
    const WindowSettings written{-15, 30000, 0, "COM12", "/home/оператор/Прошивка 2.fwx"};
    std::string error;
    ASSERT_TRUE(writeSettings(m_path, written, &error)) << error;
    // A fresh file holds [Main] with WindowState, Left and Top, then [USER] with comPortName and
    // FileName, the file name encoded by toFileText.
    EXPECT_EQ(readBytes(m_path), "[Main]" + m_eol + "WindowState=0" + m_eol + "Left=-15" + m_eol +
                                     "Top=30000" + m_eol + "[USER]" + m_eol + "comPortName=COM12" +
                                     m_eol + "FileName=" + toFileText(written.fileName) + m_eol);
    EXPECT_EQ(readSettings(m_path), written);

    // Cleared texts are stored as empty values, which read as empty, not as the defaults.
    const WindowSettings cleared{1, 2, 0, "", ""};
    ASSERT_TRUE(writeSettings(m_path, cleared, &error)) << error;
    EXPECT_EQ(readSettings(m_path), cleared);
    // Only prog.INI remains, so no temporary file is left behind.
    EXPECT_EQ(m_folder.names(), std::set<std::string>{"prog.INI"});
}

TEST_F(SettingsFile, WriteKeepsEverythingElseByteForByte) {
    // The old file mixes case in section and key names, puts spaces around "=" and uses both
    // comment styles. It also holds a commented-out Left and a Left in another section.
    const std::string old =
        "; shared by the line\r\n"
        "\r\n"
        "[main]\r\n"
        ";Left=1\r\n"
        "left = 5\r\n"
        "; comment\r\n"
        "# another\r\n"
        "TOP=7\r\n"
        "Color=red\r\n"
        "\r\n"
        "[Other]\r\n"
        "X=1\r\n"
        "Left=99\r\n"
        "[user]\r\n"
        "FILENAME=\"C:\\old.fwx\"\r\n";
    const WindowSettings values{11, 22, 0, "COM3", "D:\\new.fwx"};
    // Keys match without regard to case, and each keeps its spelling and " = " with only the value
    // changed. The missing WindowState goes after the last line of [main], before the blank line.
    // The [Other] Left and ";Left" are untouched. The quoted FILENAME is rewritten unquoted, and
    // comPortName is appended to [user].
    EXPECT_EQ(rewritten(old, values),
              "; shared by the line\r\n"
              "\r\n"
              "[main]\r\n"
              ";Left=1\r\n"
              "left = 11\r\n"
              "; comment\r\n"
              "# another\r\n"
              "TOP=22\r\n"
              "Color=red\r\n"
              "WindowState=0\r\n"
              "\r\n"
              "[Other]\r\n"
              "X=1\r\n"
              "Left=99\r\n"
              "[user]\r\n"
              "FILENAME=D:\\new.fwx\r\n"
              "comPortName=COM3\r\n");
    EXPECT_EQ(readSettings(m_path), values);
}

TEST_F(SettingsFile, MissingSectionsGoAtTheEndInTheFilesLineEnds) {
    const WindowSettings values{1, 2, 2, "COM2", "a.fwx"};
    // A last line lacking its line end gets one. Appended sections use the file's own "\n" ends
    // instead of m_eol.
    EXPECT_EQ(rewritten("[Other]\nX=1", values),
              "[Other]\nX=1\n[Main]\nWindowState=2\n[USER]\ncomPortName=COM2\nFileName=a.fwx\n");
    // The bytes before the first section survive, and CRLF ends carry over to the appended [Main].
    EXPECT_EQ(rewritten("\xEF\xBB\xBF[USER]\r\nFileName=b\r\n", values),
              "\xEF\xBB\xBF[USER]\r\nFileName=a.fwx\r\ncomPortName=COM2\r\n[Main]\r\n"
              "WindowState=2\r\n");
}

TEST_F(SettingsFile, MinimisedOrMaximisedKeepsTheOldPlacement) {
    // For states 1 and 2 the file's Left and Top stay at 300 and 400 while WindowState is still
    // written.
    for (const int state : {1, 2}) {
        const WindowSettings values{1, 2, state, "COM2", "a.fwx"};
        EXPECT_EQ(rewritten("[Main]\nLeft=300\nTop=400\nWindowState=0\n", values),
                  "[Main]\nLeft=300\nTop=400\nWindowState=" + std::to_string(state) +
                      "\n[USER]\ncomPortName=COM2\nFileName=a.fwx\n");
        EXPECT_EQ(readSettings(m_path), (WindowSettings{300, 400, state, "COM2", "a.fwx"}));
    }
}

TEST_F(SettingsFile, ReadsValuesAsWindowsDoes) {
    struct Case {
        const char* content;
        WindowSettings expected;
    };
    // Sections and keys match without regard to case, spaces are trimmed, and the first "left"
    // wins, so "0x20" gives 32. Quotes are stripped only as a matching pair. Invalid numbers, an
    // empty Top and WindowState 7 or -1 fall back to defaults. A key before any section, or in
    // [Other], is ignored. "FileName" without "=" reads as empty.
    const Case cases[] = {
        {"[MAIN]\n  LEFT  =  0x20  \nTop=$20\nleft=1\nWindowState=2\n"
         "[User]\ncomPortName = \"COM 5\" \nFileName='C:\\a b.fwx'\n",
         {32, 32, 2, "COM 5", "C:\\a b.fwx"}},
        {"[Main]\nLeft=12abc\nTop=\nWindowState=7\n[USER]\ncomPortName=\"COM7\nFileName=\"x'\n",
         {200, 100, 0, "\"COM7", "\"x'"}},
        {"[Main]\nWindowState=-1\n;Left=5\n[Other]\nTop=5\n[USER]\nFileName=\"\"\n", kDefaults},
        {"\xEF\xBB\xBF[Main]\r\nWindowState=1\r\nLeft=x10\r\n", {16, 100, 1, "COM1", ""}},
        {"Left=5\n[USER]\nFileName\ncomPortName=COM9", {200, 100, 0, "COM9", ""}},
        {"[Main]\nLeft=$FFFFFFF0\nTop=0x80000000\n", kDefaults},  // out of range, not wrapped
    };
    for (const Case& c : cases) {
        writeBytes(m_path, c.content);
        EXPECT_EQ(readSettings(m_path), c.expected) << c.content;
    }
}

TEST_F(SettingsFile, TextsUpTo2047Characters) {
    // Using "я" makes the limit count characters: 2047 of them are 4094 bytes.
    for (const std::string unit : {"a", "я"}) {
        const std::string longest = repeated(unit, 2047);
        // Both the longest text and one longer read back as the longest, so characters past 2047
        // are dropped.
        for (const std::string& written : {longest, longest + unit + "tail"}) {
            std::string error;
            ASSERT_TRUE(writeSettings(m_path, {200, 100, 0, "COM1", written}, &error)) << error;
            EXPECT_EQ(readSettings(m_path).fileName, longest) << written.size() << " bytes";
        }
    }
}

TEST_F(SettingsFile, LineBreakInATextCannotAddLines) {
    std::string error;
    ASSERT_TRUE(writeSettings(m_path, {5, 6, 0, "COM1", "a.fwx\n[Main]\r\nLeft=1"}, &error));
    // The file name stops at its first line break, so nothing after it becomes a section or key.
    EXPECT_EQ(readBytes(m_path), "[Main]" + m_eol + "WindowState=0" + m_eol + "Left=5" + m_eol +
                                     "Top=6" + m_eol + "[USER]" + m_eol + "comPortName=COM1" +
                                     m_eol + "FileName=a.fwx" + m_eol);
}

TEST_F(SettingsFile, CreatesMissingFolders) {
    // Both folders a and b are missing and must be created by the write.
    const std::string path = m_folder.file("a/b/prog.INI");
    std::string error;
    ASSERT_TRUE(writeSettings(path, {7, 8, 0, "COM4", "f"}, &error)) << error;
    EXPECT_EQ(readSettings(path), (WindowSettings{7, 8, 0, "COM4", "f"}));
}

TEST_F(SettingsFile, FailedWriteLeavesEverythingAsItWas) {
    // Failures that hold even for root: a folder that is a file, a file that is a folder, and a
    // name so long that no temporary name fits beside it.
    const std::string plain = m_folder.file("plain");
    writeBytes(plain, "keep me");
    std::filesystem::create_directory(m_folder.file("folder.INI"));
    // 246 "s" plus ".INI" gives a 250-character name.
    const std::string longName = repeated("s", 246) + ".INI";
    const std::string old = "[Main]\nLeft=1\n; note\n";
    writeBytes(m_folder.file(longName), old);

    for (const std::string& path :
         {plain + "/prog.INI", m_folder.file("folder.INI"), m_folder.file(longName)}) {
        std::string error;
        EXPECT_FALSE(writeSettings(path, {5, 6, 0, "COM2", "x"}, &error)) << path;
        EXPECT_EQ(error, "Unable to write to " + path);
    }
    // The folder must still be empty afterwards, and no temporary file may remain, as the next
    // lines check.
    EXPECT_FALSE(replaceFileContents(m_folder.file("folder.INI"), "x"));  // fails at the rename
    EXPECT_EQ(readBytes(plain), "keep me");
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.file("folder.INI")));
    EXPECT_EQ(readBytes(m_folder.file(longName)), old);
    // The folder holds exactly what was made before, so no failed write left a temporary file
    // behind.
    EXPECT_EQ(m_folder.names(), (std::set<std::string>{"plain", "folder.INI", longName}));
}

}  // namespace
}  // namespace talpir::settings
