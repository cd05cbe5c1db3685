// The programs' resources as Windows reads them: version information, manifest, icon.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "text/wide_text.h"

namespace {

// path comes from the build definition, name is the expected OriginalFilename, and icon tells
// whether the program must carry a group icon.
struct Program {
    const char* path;
    const wchar_t* name;
    bool icon;
};

const Program kPrograms[] = {
    {TALPIR_FLASH, L"talpir-flash.exe", false},
    {TALPIR_PROGRAMMER, L"talpir-programmer.exe", true},
};

// The build's path as Windows takes it (under Wine a host path lies on drive Z:).
std::wstring windowsPath(const char* path) {
    // "/build/talpir-flash.exe" becomes "Z:\build\talpir-flash.exe"; a path already starting with
    // a drive letter only gets its slashes turned.
    std::wstring wide = talpir::text::toWide(path);
    for (wchar_t& c : wide) {
        c = c == L'/' ? L'\\' : c;
    }
    return wide.rfind(L"\\", 0) == 0 ? L"Z:" + wide : wide;
}

std::wstring versionString(const std::vector<char>& block, const wchar_t* key) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) {
        return L"<none>";
    }
    return static_cast<const wchar_t*>(value);
}

TEST(Resources, VersionManifestAndIcon) {
    const std::wstring version = talpir::text::toWide(TALPIR_PROJECT_VERSION);
    for (const Program& program : kPrograms) {
        const std::wstring path = windowsPath(program.path);
        SCOPED_TRACE(talpir::text::fromWide(path));
        // A size of 0 means the file has no version information.
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
        ASSERT_GT(size, 0u);
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
        EXPECT_EQ(versionString(block, L"FileVersion"), version);
        EXPECT_EQ(versionString(block, L"ProductVersion"), version);
        EXPECT_EQ(versionString(block, L"ProductName"), L"TALPIR Programmer");
        EXPECT_EQ(versionString(block, L"OriginalFilename"), program.name);
        EXPECT_NE(versionString(block, L"FileDescription"), L"<none>");
        EXPECT_NE(versionString(block, L"LegalCopyright").find(L"Copyright"), std::wstring::npos);

        // Loaded as a data file, so the program's code is not run; resources are only read from
        // it.
        const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(found, nullptr) << "no manifest";
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        // The manifest bytes are not null-terminated, so the length comes from SizeofResource.
        const std::string manifest(bytes, SizeofResource(module, found));
        for (const char* part :
             {"Microsoft.Windows.Common-Controls", "PerMonitorV2", "<longPathAware",
              "level=\"asInvoker\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
            EXPECT_NE(manifest.find(part), std::string::npos) << part;
        }
        // The icon: every size from 16 to 256 pixels (256 is stored as 0).
        const HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
        // A group icon must be present exactly when program.icon is true.
        EXPECT_EQ(group != nullptr, program.icon);
        if (group != nullptr) {
            const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
            // The group icon directory keeps its entry count little-endian in bytes 4 and 5, then
            // 14-byte entries from byte 6, each starting with the width.
            const int count = dir[4] | dir[5] << 8;
            std::vector<int> sizes;
            for (int i = 0; i < count; ++i) {
                const int width = dir[6 + 14 * i];
                sizes.push_back(width == 0 ? 256 : width);
            }
            // The sizes must appear in this order, not just as a set.
            EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
        }
        FreeLibrary(module);
    }
}

}  // namespace
