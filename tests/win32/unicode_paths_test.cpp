// Files in a folder whose name the ANSI code page may not hold: update files and settings.
#include <gtest/gtest.h>

#include <vector>

#include "settings/settings_file.h"
#include "update/file_open.h"
#include "update/image.h"
#include "wide_folder.h"

namespace talpir::test {
namespace {

// In the users' code page (1251) these letters have narrow forms; the CJK one has none.
const std::wstring kFileNames[] = {L"u.fwx", L"\u0444\u0430\u0439\u043B.fwx", L"\u66F4.fwx"};

TEST(UnicodePaths, UpdateFileInACyrillicFolderLoads) {
    WideFolder folder;
    ASSERT_TRUE(folder.exists());
    for (const std::wstring& name : kFileNames) {
        SCOPED_TRACE(utf8Of(name));
        const std::wstring path = folder.file(name);
        ASSERT_TRUE(WideFolder::write(path, "00 03 41 42 43\r\n00 01 FF\r\n"));
        const update::LoadResult loaded = update::loadImage(utf8Of(path));
        ASSERT_EQ(loaded.status, update::LoadStatus::Loaded) << loaded.error;
        const std::vector<std::uint8_t> want = {0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0x01, 0xFF};
        const auto bytes = loaded.image->bytes();
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), want);
    }
}

// What a log does: a file made, then added to, by its UTF-8 name.
TEST(UnicodePaths, FileInACyrillicFolderIsWrittenAndAppended) {
    WideFolder folder;
    const std::wstring path = folder.file(L"\u0436\u0443\u0440\u043D\u0430\u043B.log");
    for (const char* mode : {"wb", "ab"}) {
        std::FILE* file = update::openFile(utf8Of(path), mode);
        ASSERT_NE(file, nullptr) << mode;
        std::fputs("line\n", file);
        ASSERT_EQ(std::fclose(file), 0);
    }
    EXPECT_EQ(WideFolder::read(path), "line\nline\n");
}

TEST(UnicodePaths, MissingFileInACyrillicFolderIsNotOpened) {
    WideFolder folder;
    const update::LoadResult loaded = update::loadImage(utf8Of(folder.file(L"none.fwx")));
    EXPECT_EQ(loaded.status, update::LoadStatus::NotOpened);
    EXPECT_FALSE(loaded.error.empty());
}

std::string ansiOf(const std::wstring& wide) {
    const int length = static_cast<int>(wide.size());
    const int size =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), length, ansi.data(), size, nullptr, nullptr);
    return ansi;
}

// The INI lies in the Cyrillic folder; its texts stay in the ANSI code page.
TEST(UnicodePaths, SettingsFileInACyrillicFolderWritesAndReadsBack) {
    WideFolder folder;
    const std::wstring iniPath = folder.file(L"\u0442\u0430\u043B\u043F\u0438\u0440.INI");
    const std::wstring lastFile = L"C:\\users\\Public\\\u041D\u043E\u0432\u0430\u044F\\u.fwx";
    settings::WindowSettings values;
    values.left = 321;
    values.top = 45;
    values.comPortName = "COM12";
    values.fileName = utf8Of(lastFile);
    std::string error;
    ASSERT_TRUE(settings::writeSettings(utf8Of(iniPath), values, &error)) << error;

    const std::string bytes = WideFolder::read(iniPath);
    EXPECT_NE(bytes.find("FileName=" + ansiOf(lastFile) + "\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(settings::readSettings(utf8Of(iniPath)), values);

    // A second write replaces the file in place, in the same folder.
    values.comPortName = "COM3";
    ASSERT_TRUE(settings::writeSettings(utf8Of(iniPath), values, &error)) << error;
    EXPECT_EQ(settings::readSettings(utf8Of(iniPath)), values);
}

// A value the ANSI code page cannot hold (u with umlaut has only a best fit, "u", in 1251) turns
// the file into UTF-16 and comes back exactly, keeping the rest; a UTF-8 file with its mark is
// read too. (A file whose values fit stays in the code page: see above.)
TEST(UnicodePaths, SettingsValueOutsideTheCodePageComesBackExactly) {
    WideFolder folder;
    const std::wstring iniPath = folder.file(L"t.INI");
    ASSERT_TRUE(WideFolder::write(iniPath, "; \xC4\xE5\xEC\xEE\r\n[USER]\r\nFileName=a.fwx\r\n"));
    settings::WindowSettings values;
    values.fileName = utf8Of(L"C:\\temp\\new\\\u00FCber.fwx");
    std::string error;
    ASSERT_TRUE(settings::writeSettings(utf8Of(iniPath), values, &error)) << error;
    const std::string bytes = WideFolder::read(iniPath);
    const std::wstring comment = L"; \u0414\u0435\u043C\u043E\r\n";  // "; Демо", kept
    EXPECT_EQ(bytes.substr(0, 2 + 2 * comment.size()),
              "\xFF\xFE" +
                  std::string(reinterpret_cast<const char*>(comment.data()), 2 * comment.size()));
    EXPECT_EQ(settings::readSettings(utf8Of(iniPath)), values);

    const std::wstring utf8Path = folder.file(L"u.INI");
    ASSERT_TRUE(WideFolder::write(utf8Path, "\xEF\xBB\xBF[USER]\r\nFileName=" + values.fileName));
    EXPECT_EQ(settings::readSettings(utf8Of(utf8Path)).fileName, values.fileName);
}

// Beside the executable where its folder can be written (or the file is already there), else
// in %APPDATA%\talpir-programmer; a folder that cannot be made a file in stands for a read-only
// one (as root, permissions would not stop the test's writes).
TEST(SettingsPath, BesideTheExecutableOrInAppData) {
    WideFolder folder;
    const std::wstring appData =
        folder.file(L"\u0410\u043F\u043F\u0414\u0430\u0442\u0430");  // "АппДата"
    ASSERT_TRUE(CreateDirectoryW(appData.c_str(), nullptr));
    const std::wstring readOnly = folder.file(L"missing\\talpir-programmer.exe");
    const std::wstring writable = folder.file(L"talpir-programmer.exe");
    struct Case {
        std::wstring exe;
        const wchar_t* appData;
        std::wstring want;
    };
    const Case cases[] = {
        {writable, appData.c_str(), folder.file(L"talpir-programmer.INI")},
        {readOnly, appData.c_str(), appData + L"\\talpir-programmer\\talpir-programmer.INI"},
        {readOnly, nullptr, folder.file(L"missing\\talpir-programmer.INI")},
    };
    for (const Case& c : cases) {
        SetEnvironmentVariableW(L"APPDATA", c.appData);
        EXPECT_EQ(settings::settingsPath(utf8Of(c.exe)), utf8Of(c.want)) << utf8Of(c.exe);
    }
    // The folder under %APPDATA% is made by the first write.
    SetEnvironmentVariableW(L"APPDATA", appData.c_str());
    const std::string path = settings::settingsPath(utf8Of(readOnly));
    settings::WindowSettings values;
    values.comPortName = "COM7";
    std::string error;
    ASSERT_TRUE(settings::writeSettings(path, values, &error)) << error;
    EXPECT_EQ(settings::readSettings(path), values);
}

}  // namespace
}  // namespace talpir::test
