// Tests of the settings file on POSIX systems: where it lies (beside the executable or in
// ~/.config), which links it follows, and the modes it keeps.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "settings/settings_file.h"
#include "temp_folder.h"

namespace talpir::settings {
namespace {

using test::readBytes;
using test::TempFolder;
using test::writeBytes;

constexpr char kMissingFolderExe[] = "/nonexistent-talpir-folder/bin/prog";  // no one writes there

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) {
            m_old = value;
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    void set(const char* value) const { setenv(m_name, value, 1); }
    void unset() const { unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class SettingsPathPosix : public ::testing::Test {
protected:
    void SetUp() override {
        m_xdg.set(m_config.path().c_str());
        m_home.set(m_homeFolder.path().c_str());
    }

    TempFolder m_folder;
    TempFolder m_config;
    TempFolder m_homeFolder;
    ScopedEnv m_xdg{"XDG_CONFIG_HOME"};
    ScopedEnv m_home{"HOME"};
};

TEST_F(SettingsPathPosix, InTheConfigFolderOtherwiseCreatedOnWrite) {
    const std::string path = settingsPath(kMissingFolderExe);
    EXPECT_EQ(path, m_config.path() + "/talpir-programmer/prog.INI");
    std::string error;
    ASSERT_TRUE(writeSettings(path, {3, 4, 0, "COM2", ""}, &error)) << error;
    EXPECT_EQ(readSettings(path).left, 3);
}

TEST_F(SettingsPathPosix, ConfigHomeFallsBackToDotConfig) {
    const std::string expected = m_homeFolder.path() + "/.config/talpir-programmer/prog.INI";
    m_xdg.unset();
    EXPECT_EQ(settingsPath(kMissingFolderExe), expected);
    m_xdg.set("");
    EXPECT_EQ(settingsPath(kMissingFolderExe), expected);
    m_xdg.set("relative/config");  // only absolute paths count
    EXPECT_EQ(settingsPath(kMissingFolderExe), expected);
    m_home.unset();  // the password database knows the home folder
    m_xdg.unset();
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(settingsPath(kMissingFolderExe),
              std::string(entry->pw_dir) + "/.config/talpir-programmer/prog.INI");
}

enum class Owner { none, me, other };  // other: nobody, so set up only as root

constexpr uid_t kNobody = 65534;

bool chownTo(const std::string& path, Owner owner) {
    return owner != Owner::other || lchown(path.c_str(), kNobody, kNobody) == 0;
}

// Portable (beside the executable) only by what the user placed there, never in a folder of
// installed programs nor in one anyone may write.
TEST_F(SettingsPathPosix, BesideTheExecutableOnlyWhereTheUserPlacedIt) {
    enum class Runs { anyone, asRoot, asUser };
    struct Case {
        const char* folder;
        mode_t mode;
        Owner folderOwner;
        Owner file;
        Runs runs;
        bool beside;
    };
    const Case cases[] = {
        {"tools", 0755, Owner::me, Owner::none, Runs::anyone, true},
        {"tools", 0555, Owner::me, Owner::none, Runs::asUser, false},  // no file can be made
        {"tools", 0555, Owner::me, Owner::none, Runs::asRoot, true},   // root makes it anyway
        {"tools", 0555, Owner::me, Owner::me, Runs::anyone, true},     // read-only, the user's file
        {"tools", 0755, Owner::other, Owner::none, Runs::asRoot, false},  // writable, not its own
        {"tools", 0755, Owner::other, Owner::me, Runs::asRoot, true},
        {"tools", 0755, Owner::other, Owner::other, Runs::asRoot, false},
        {"bin", 0755, Owner::me, Owner::none, Runs::anyone, false},  // where packages put programs
        {"bin", 0755, Owner::me, Owner::me, Runs::anyone, false},    // a file left there earlier
        {"sbin", 0755, Owner::me, Owner::none, Runs::anyone, false},
        {"tools", 01777, Owner::me, Owner::none, Runs::anyone, false},  // shared, as /tmp
        {"tools", 01777, Owner::me, Owner::me, Runs::anyone, false},
    };
    const std::string fresh = m_config.path() + "/talpir-programmer/prog.INI";
    const Runs skipped = geteuid() == 0 ? Runs::asUser : Runs::asRoot;
    int index = 0;
    for (const Case& c : cases) {
        if (c.runs == skipped) {
            continue;
        }
        const std::string folder = m_folder.file(std::to_string(index++)) + "/" + c.folder;
        const std::string exe = folder + "/prog";
        std::filesystem::create_directories(folder);
        if (c.file != Owner::none) {
            writeBytes(exe + ".INI", "[Main]\n");
            ASSERT_TRUE(chownTo(exe + ".INI", c.file));
        }
        ASSERT_TRUE(chownTo(folder, c.folderOwner) && chmod(folder.c_str(), c.mode) == 0);
        EXPECT_EQ(settingsPath(exe), c.beside ? exe + ".INI" : fresh)
            << folder << " " << std::oct << c.mode;
        chmod(folder.c_str(), 0755);
    }
    // Real folders of the system; as root each is root's own and writable.
    for (const char* folder : {"/usr/bin", "/usr/lib", "/bin", "/opt", "/usr/local/sbin"}) {
        EXPECT_EQ(settingsPath(std::string(folder) + "/prog"), fresh) << folder;
    }
}

// A link another user planted at the settings path, where the tests run as root: the window
// reads defaults through it and refuses to write, and the file behind it stays as it was.
TEST_F(SettingsPathPosix, LinksAreFollowedOnlyWhenTheirsOrRoots) {
    struct Case {
        const char* name;
        std::vector<Owner> chain;  // the links from the settings path to the file, in order
        bool followed;
    };
    const Case cases[] = {
        {"own link", {Owner::me}, true},
        {"own links", {Owner::me, Owner::me}, true},
        {"planted link", {Owner::other}, false},
        {"own link to a planted one", {Owner::me, Owner::other}, false},
    };
    const std::string secret = "[Main]\nLeft=7\nTop=8\n; root's own\n";
    for (const Case& c : cases) {
        const bool needsRoot = std::ranges::find(c.chain, Owner::other) != c.chain.end();
        if (needsRoot && geteuid() != 0) {
            continue;
        }
        SCOPED_TRACE(c.name);
        TempFolder shared;
        const std::string target = shared.file("secret");
        writeBytes(target, secret);
        chmod(target.c_str(), 0600);
        std::string next = "secret";  // relative, as links often are
        for (std::size_t i = c.chain.size(); i-- > 0;) {
            const std::string link = shared.file("link" + std::to_string(i));
            ASSERT_EQ(symlink(next.c_str(), link.c_str()), 0);
            ASSERT_TRUE(chownTo(link, c.chain[i]));
            next = link;
        }
        const std::string path = shared.file("link0");
        EXPECT_EQ(readSettings(path).left, c.followed ? 7 : 200);
        std::string error;
        EXPECT_EQ(writeSettings(path, {1, 2, 0, "COM3", ""}, &error), c.followed);
        EXPECT_EQ(error, c.followed ? "" : "Unable to write to " + path);
        EXPECT_EQ(readBytes(target).find("Left=1") != std::string::npos, c.followed);
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(shared.names().size(), c.chain.size() + 1);  // no temporary file left
    }
    TempFolder folder;  // a loop leads to no file
    const std::string loop = folder.file("loop.INI");
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    std::string error;
    EXPECT_FALSE(writeSettings(loop, {}, &error));
    EXPECT_EQ(readSettings(loop).left, 200);
}

TEST_F(SettingsPathPosix, WriteKeepsTheFilesPermissions) {
    const auto modeOf = [](const std::string& path) {
        struct stat info {};
        stat(path.c_str(), &info);
        return info.st_mode & 07777;
    };
    const mode_t oldMask = umask(022);
    const std::string fresh = m_folder.file("fresh.INI");
    const std::string shared = m_folder.file("shared.INI");
    writeBytes(shared, "[Main]\n");
    chmod(shared.c_str(), 0604);
    std::string error;
    EXPECT_TRUE(writeSettings(fresh, {}, &error)) << error;
    EXPECT_TRUE(writeSettings(shared, {}, &error)) << error;
    umask(oldMask);
    EXPECT_EQ(modeOf(fresh), 0644u);  // as any new file under the umask
    EXPECT_EQ(modeOf(shared), 0604u);
}

}  // namespace
}  // namespace talpir::settings
