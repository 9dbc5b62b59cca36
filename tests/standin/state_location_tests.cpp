// Where a game's state folder is (state_location.*), and where the drop-in runtime keeps a game's
// state when the folder beside the game cannot be used (drop_in.cpp): the per-user folder stands
// in for one that cannot be made or written, and for nothing else. The game is drop_in_game,
// copied into a folder of its own and run as a process of its own, PNX_STATE unset and its user
// data folder (XDG_DATA_HOME) the test's.
#include "state_folder.h"
#include "state_folder_fixture.h"
#include "state_location.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace standin;

namespace {

class StateLocationTest : public TemporaryStateFolder {};

TEST_F(StateLocationTest, AGamesAppIdIsTheNumberOnTheFirstLineOfSteamAppIdTxt) {
    const struct {
        const char* contents = nullptr; // null: no file
        std::optional<uint32_t> appId;
    } cases[] = {
        {nullptr, std::nullopt},
        {"440", 440},
        {"440\n", 440},
        {"  570\r\n# comment\n", 570},
        {"\xEF\xBB\xBF"
         "480\n",
         480},
        {"", std::nullopt},
        {"abc\n", std::nullopt},
        {"0\n", std::nullopt},
        {"99999999999\n", std::nullopt},
        // The whole number, not its first ten digits.
        {"34437443744\n", std::nullopt},
        {"00000000440\n", 440},
        {"0000000000000000000000480", 480},
        {"\n440\n", std::nullopt},
    };
    const std::string file = root + "/steam_appid.txt";
    for (const auto& example : cases) {
        SCOPED_TRACE(example.contents != nullptr ? example.contents : "(no file)");
        std::filesystem::remove(file);
        if (example.contents != nullptr) {
            write(file, example.contents);
        }
        EXPECT_EQ(gameAppId(files::osFileSystem(), root), example.appId);
    }
}

// Where the game's state is: PNX_STATE, else a state folder beside the game, else one in the
// per-user folder, else beside the game (to be made).
TEST_F(StateLocationTest, AGamesStateIsFoundByOneRule) {
    const std::string game = root + "/Program Files/Tarvo";
    const std::string user = root + "/user";
    const std::string perUser = perUserStateFolder(user, game);
    EXPECT_EQ(perUser.rfind(user + "/pnx-state/Tarvo-", 0), 0U) << perUser;
    EXPECT_EQ(perUser.size(), (user + "/pnx-state/Tarvo-").size() + 16);
    // One game, one folder: the same whatever the path's case and separators, another for
    // another game of the same name.
    EXPECT_EQ(perUserStateFolder(user, "C:\\Games\\Tarvo"),
              perUserStateFolder(user, "c:/games/Tarvo/"));
    EXPECT_EQ(perUserStateFolder(user, "C:\\Games\\Tarvo").substr(user.size() + 17),
              perUserStateFolder(user, "c:\\GAMES\\TARVO").substr(user.size() + 17));
    EXPECT_NE(perUserStateFolder(user, "C:\\Games\\Tarvo"),
              perUserStateFolder(user, "D:\\Games\\Tarvo"));
    EXPECT_EQ(perUserStateFolder("", game), "");

    files::FileSystem& disk = files::osFileSystem();
    StateLocation found = locateState(disk, "", game, user);
    EXPECT_EQ(found.kind, StateLocation::Kind::BesideGame);
    EXPECT_EQ(found.folder, game + "/pnx-state");
    EXPECT_FALSE(found.exists);

    const auto makeState = [&](const std::string& at) {
        bool created = false;
        std::string message;
        ASSERT_NE(StateFolder::open(disk, at, created, message), nullptr) << message;
    };
    makeState(perUser);
    found = locateState(disk, "", game, user);
    EXPECT_EQ(found.kind, StateLocation::Kind::PerUser);
    EXPECT_EQ(found.folder, perUser);
    EXPECT_TRUE(found.exists);

    makeState(game + "/pnx-state");
    found = locateState(disk, "", game, user);
    EXPECT_EQ(found.kind, StateLocation::Kind::BesideGame);
    EXPECT_TRUE(found.exists);

    found = locateState(disk, folder, game, user);
    EXPECT_EQ(found.kind, StateLocation::Kind::Named);
    EXPECT_EQ(found.folder, folder);
    EXPECT_FALSE(found.exists);
}

// --- The drop-in runtime's folder, in a game process of its own ---

// The stand-in in each of its roles: the game that starts it as such, and the name it gives itself
// in what it tells the player.
struct Role {
    const char* game;
    const char* told; // the start of each line on standard error
};
constexpr Role kRoles[] = {
    {STANDIN_DROP_IN_GAME, "steam_api (stand-in): "},
    {STANDIN_DROP_IN_STEAMCLIENT_GAME, "steamclient (stand-in): "},
};

// A game whose own folder cannot be written is one another account owns: run as root, the game
// runs as this account, which owns nothing the test made until it is handed the test's folder.
constexpr uid_t kOtherAccount = 65534;
constexpr int kCannotChangeAccount = 125; // the game's exit status when it could not

// What is kept alive while the game runs (a lock another program holds).
using Held = std::shared_ptr<void>;

// The folders of one game: its own, pnx-state beside it, its per-user folder, all below `top`.
struct GameFolders {
    std::string top;
    std::string game;
    std::string besideGame;
    std::string user; // its XDG_DATA_HOME
    std::string perUser;
};

struct GameRun {
    int status = -1; // the exit status, -1 when it did not exit
    std::string out;
    std::string err;
};

// `text` with {beside}, {perUser} and {user} replaced by those folders.
std::string withFolders(std::string text, const GameFolders& folders) {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"{beside}", folders.besideGame},
          {"{perUser}", folders.perUser},
          {"{user}", folders.user}}) {
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + value.size())) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

class DropInLocationTest : public TemporaryStateFolder {
protected:
    // Below `top` (in the test's folder), a game folder holding a copy of `game` (the stand-in
    // in one of its roles), and a user data folder.
    GameFolders makeGame(const std::string& top, const char* game = STANDIN_DROP_IN_GAME) {
        GameFolders folders;
        folders.top = std::filesystem::canonical(root).string() + "/" + top;
        folders.game = folders.top + "/Tarvo";
        folders.besideGame = folders.game + "/pnx-state";
        folders.user = folders.top + "/user";
        folders.perUser = perUserStateFolder(folders.user, folders.game);
        std::filesystem::create_directories(folders.game);
        std::filesystem::create_directories(folders.user);
        std::filesystem::copy_file(game, folders.game + "/drop_in_game");
        return folders;
    }

    // Runs the game once, PNX_STATE unset, `folders.user` its user data folder.
    GameRun runGame(const GameFolders& folders) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.rfind("PNX_STATE=", 0) != 0 && text.rfind("XDG_DATA_HOME=", 0) != 0 &&
                text.rfind("HOME=", 0) != 0) {
                environment.push_back(text);
            }
        }
        environment.push_back("XDG_DATA_HOME=" + folders.user);
        environment.push_back("HOME=" + folders.top);
        std::vector<char*> variables;
        variables.reserve(environment.size() + 1);
        for (std::string& variable : environment) {
            variables.push_back(variable.data());
        }
        variables.push_back(nullptr);
        std::string program = folders.game + "/drop_in_game";
        char* arguments[] = {program.data(), nullptr};
        const std::string outPath = folders.top + "/game.out";
        const std::string errPath = folders.top + "/game.err";

        const bool asOtherAccount = geteuid() == 0;
        if (asOtherAccount) {
            changeTree(root, [](const std::filesystem::path& path) {
                EXPECT_EQ(lchown(path.c_str(), kOtherAccount, kOtherAccount), 0) << path;
            });
        }
        const pid_t game = fork();
        if (game == 0) {
            const int out = creat(outPath.c_str(), 0644);
            const int err = creat(errPath.c_str(), 0644);
            if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 ||
                dup2(err, STDERR_FILENO) < 0) {
                _exit(126);
            }
            if (asOtherAccount && (setgroups(0, nullptr) != 0 || setgid(kOtherAccount) != 0 ||
                                   setuid(kOtherAccount) != 0)) {
                _exit(kCannotChangeAccount);
            }
            execve(program.c_str(), arguments, variables.data());
            _exit(127);
        }
        GameRun run;
        int status = 0;
        EXPECT_EQ(waitpid(game, &status, 0), game);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = read(outPath);
        run.err = read(errPath);
        return run;
    }
};

struct FolderCase {
    const char* what;
    // Makes the game's own folder what the case is about; what it returns is held while the game
    // runs.
    Held (*prepare)(const GameFolders& folders);
    bool started;
    // The runtime's one line on standard error, without its name ("steam_api (stand-in): ").
    const char* told;
};

// A new state folder at `at`, made for `appId` (refusing other apps, as new folders do).
void makeStateFolder(const std::string& at, std::optional<uint32_t> appId = std::nullopt) {
    StateFolder::Options options;
    options.gameAppId = appId;
    bool created = false;
    std::string message;
    ASSERT_NE(StateFolder::open(files::osFileSystem(), at, created, message, options), nullptr)
        << message;
}

void writeFile(const std::string& path, const std::string& contents) {
    std::string error;
    ASSERT_TRUE(replaceFile(files::osFileSystem(), path, path + ".tmp", contents.data(),
                            contents.size(), error))
        << error;
}

// An earlier release's session: settings.txt held alone, at the byte it held.
struct EarlierRelease {
    std::unique_ptr<files::LockFile> settings;
    std::unique_ptr<files::RangeLock> held;
};

constexpr FolderCase kFolderCases[] = {
    {"the game's folder cannot be written",
     [](const GameFolders& folders) {
         std::filesystem::permissions(folders.game, std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_exec);
         return Held();
     },
     true,
     "cannot create the state folder {beside}: Permission denied; this game's state "
     "is kept in {perUser} instead (set PNX_STATE to choose another folder)"},
    {"its folder is another app's",
     [](const GameFolders& folders) {
         makeStateFolder(folders.besideGame, 440);
         writeFile(folders.game + "/steam_appid.txt", "570\n");
         return Held();
     },
     false,
     "the state folder {beside} is app 440's, but this game's steam_appid.txt names app 570: give "
     "each game a state folder of its own (PNX_STATE names one game's)"},
    {"its folder is held alone by an earlier release",
     [](const GameFolders& folders) {
         makeStateFolder(folders.besideGame);
         auto earlier = std::make_shared<EarlierRelease>();
         std::string error;
         earlier->settings =
             files::osFileSystem().openLockFile(folders.besideGame + "/settings.txt", false, error);
         EXPECT_NE(earlier->settings, nullptr) << error;
         bool conflict = false;
         if (earlier->settings) {
             earlier->held = earlier->settings->tryLock(
                 uint64_t{0x7FFFFFFF} << 32, files::LockMode::Exclusive, conflict, error);
             EXPECT_NE(earlier->held, nullptr) << error;
         }
         return Held(earlier);
     },
     false,
     "the state folder {beside} is held alone by another program (pnx-host resetting it, or a game "
     "on an earlier release of the runtime): still held after 3.0 s"},
    {"its settings.txt is malformed",
     [](const GameFolders& folders) {
         makeStateFolder(folders.besideGame);
         writeFile(folders.besideGame + "/settings.txt", "quota_bytes = lots\n");
         return Held();
     },
     false,
     "{beside}/settings.txt:1: \"quota_bytes = lots\": expected a whole number from 0 to "
     "2147483647 for quota_bytes, found 'lots'"},
    {"its folder holds what the runtime did not write",
     [](const GameFolders& folders) {
         std::filesystem::create_directory(folders.besideGame);
         writeFile(folders.besideGame + "/notes.txt", "mine\n");
         return Held();
     },
     false,
     "{beside} is not a state folder: it has no readable settings.txt (name a new or empty folder "
     "to start one)"},
    {"a file has its folder's name",
     [](const GameFolders& folders) {
         writeFile(folders.besideGame, "mine\n");
         return Held();
     },
     false, "{beside} is a file, not a state folder"},
};

// The per-user folder stands in for a folder beside the game that cannot be made or written,
// and says so; any other reason the folder beside the game cannot be used refuses the start
// with that reason, and no per-user folder is made. The same in both roles, each telling the
// player under its own name.
TEST_F(DropInLocationTest, OnlyAFolderThatCannotBeMadeSendsTheStateToThePerUserFolder) {
    int number = 0;
    for (const Role& role : kRoles) {
        for (const FolderCase& example : kFolderCases) {
            SCOPED_TRACE(std::string(role.told) + example.what);
            const GameFolders folders = makeGame("game" + std::to_string(++number), role.game);
            const Held held = example.prepare(folders);
            const GameRun run = runGame(folders);
            if (run.status == kCannotChangeAccount) {
                GTEST_SKIP() << "the test runs as root and cannot run the game as another account";
            }
            EXPECT_EQ(run.status, 0) << run.err;
            const std::string told = role.told + withFolders(example.told, folders);
            EXPECT_EQ(run.err, told + "\n");
            if (example.started) {
                EXPECT_EQ(run.out.rfind("started: created the state folder " + folders.perUser, 0),
                          0U)
                    << run.out;
                EXPECT_TRUE(std::filesystem::exists(folders.perUser + "/settings.txt"));
                EXPECT_FALSE(std::filesystem::exists(folders.besideGame));
            } else {
                EXPECT_EQ(run.out, "refused\n");
                EXPECT_FALSE(std::filesystem::exists(folders.user + "/pnx-state"))
                    << "a per-user folder was made for a game whose own folder is refused";
            }
        }
    }
}

// When the per-user folder cannot be used either, the start is refused with both reasons: the
// one the game's own folder was not used for comes first.
TEST_F(DropInLocationTest, AStartRefusedInBothFoldersNamesBothReasons) {
    int number = 0;
    for (const Role& role : kRoles) {
        SCOPED_TRACE(role.told);
        const GameFolders folders = makeGame("both" + std::to_string(++number), role.game);
        writeFile(folders.user + "/pnx-state", "mine\n");
        std::filesystem::permissions(folders.game, std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_exec);
        const GameRun run = runGame(folders);
        if (run.status == kCannotChangeAccount) {
            GTEST_SKIP() << "the test runs as root and cannot run the game as another account";
        }
        EXPECT_EQ(run.out, "refused\n");
        EXPECT_EQ(run.err,
                  role.told + withFolders("cannot create the state folder {beside}: Permission "
                                          "denied; nor could its per-user folder be used: cannot "
                                          "create the state folder {perUser}: {user}/pnx-state is "
                                          "a file, not a folder\n",
                                          folders));
    }
}

// Saves carried into the game's folder over its quota: the start goes on, and the player is told
// once, under the name of the DLL the stand-in is.
TEST_F(DropInLocationTest, SavesOverTheQuotaAreToldUnderTheRolesName) {
    int number = 0;
    for (const Role& role : kRoles) {
        SCOPED_TRACE(role.told);
        const GameFolders folders = makeGame("quota" + std::to_string(++number), role.game);
        makeStateFolder(folders.besideGame);
        std::string settings = read(folders.besideGame + "/settings.txt");
        settings.replace(settings.find("quota_bytes = "), std::string::npos,
                         "quota_bytes = 1000\n");
        writeFile(folders.besideGame + "/settings.txt", settings);
        std::filesystem::create_directories(folders.besideGame + "/files");
        writeFile(folders.besideGame + "/files/a.dat", std::string(600, 'a'));
        writeFile(folders.besideGame + "/files/b.dat", std::string(800, 'b'));
        const GameRun run = runGame(folders);
        if (run.status == kCannotChangeAccount) {
            GTEST_SKIP() << "the test runs as root and cannot run the game as another account";
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind("started: ", 0), 0U) << run.out;
        EXPECT_EQ(run.err, role.told + withFolders("the cloud files in {beside} spend 1400 bytes, "
                                                   "more than its quota_bytes of 1000 in "
                                                   "settings.txt: new files and growing ones are "
                                                   "refused until files are deleted or "
                                                   "quota_bytes is raised\n",
                                                   folders));
    }
}

} // namespace
