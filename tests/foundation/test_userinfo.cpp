/*
 * Checks how UserInfo.xml is read into the global lists and options and written back. The usual
 * path is to write a file or set the globals, save, reset the globals, load, and compare, so that
 * whatever comes back must have come from disk. LoadUserInfo returns -1 when the file is missing
 * or broken and leaves a template there, which the next load reads with result 0; several tests
 * therefore load twice. The globals and the open log outlive a single test, so the fixture puts
 * them back before and after each one. Typed passwords stay as typed in memory and become MD5
 * digests in the file.
 */
#include "compat/CodePage.h"
#include "compat/ModuleDir.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "foundation/Registry.h"
#include "foundation/UserInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>
#include <sys/stat.h>

namespace {

// The digest the template is expected to hold for admin when no other initial password is set.
const std::string ADMIN_DIGEST = MD5HexUpper("907182");
const std::string CHINESE = "\xE7\x94\xA8\xE6\x88\xB7"; // "用户"

// Puts every global of the file back to the client's initial values.
void ResetGlobals()
{
    g_lstLoginInfo.clear();
    g_lstUserInfo.clear();
    g_lstUserGroupInfo.clear();
    g_lstRoleInfo.clear();
    g_strDispInfo.clear();
    // The title also names the log folder, so the first test finds its log under "VQ-Log".
    g_strTitle = "VQ";
    g_strVersion.clear();
    g_nAutoSwitchStream = 1;
    g_nShowLastFrame = 0;
    g_nCapturePicFmt = 1;
    g_nDefDisplayMode = 9;
    g_nKbConfigMode = 0;
    g_nMonitorMode = 1;
    g_nFullDisp = 0;
    g_nFilterAlarm = 0;
    g_nLoginType = 0;
    g_nExitConfirm = 1;
    g_nSyncTimeEnable = 0;
    // ReadingRulesOfTheWindowsFile expects this interval and the difference below when SyncTime
    // carries only its enable attribute.
    g_nSyncTimeInterval = 60;
    g_nSyncTimeDiff = 10;
    g_nBufferCount = 10;
    g_nBufferTick = 300;
    g_nAutoLogin = 0;
}

class UserInfoTest : public ::testing::Test {
protected:
    void SetUp() override { ResetGlobals(); }
    void TearDown() override
    {
        // TearDown runs before m_dir is destroyed, so the log is closed first. A log left open
        // would also make the IsLogOpen checks of a later test meaningless.
        CloseLogFile();
        ResetGlobals();
    }
    std::string File() const { return m_dir.ConfigFile("UserInfo.xml"); }
    void WriteFile(const std::string& strBody)
    {
        // Tests pass only the children of the root, in UTF-8. They are converted here because the
        // declaration promises gb2312, and the lines end in CR LF as in a Windows file.
        WriteFileText(File(), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<UserInfo>" + Utf8ToGb(strBody) +
                                  "</UserInfo>\r\n");
    }

    CTestProgramDir m_dir;
};

TEST_F(UserInfoTest, NoFileGivesAdminTemplateAndOpensTheLog)
{
    // The first load finds nothing and writes the template; the second, below, reads it.
    EXPECT_EQ(LoadUserInfo(), -1);
    struct stat st {};
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadUserInfo(), 0);
    ASSERT_EQ(g_lstUserInfo.size(), 1u);
    const _USER_INFO& admin = g_lstUserInfo.front();
    EXPECT_EQ(admin.UserName, "admin");
    EXPECT_EQ(admin.Password, ADMIN_DIGEST);
    EXPECT_EQ(admin.RoleName, "default");
    EXPECT_TRUE(CheckUserPassword(admin, "907182"));
    ASSERT_EQ(g_lstRoleInfo.size(), 1u);
    const _ROLE_INFO& role = g_lstRoleInfo.front();
    // For flags of 0 or 1, a sum of 5 means that all five rights are set.
    EXPECT_EQ(role.SurPTZ + role.Record + role.Alarm + role.PTZ + role.UserManager, 5);
    EXPECT_EQ(role.HighLeve, 0);
    EXPECT_EQ(g_lstUserGroupInfo.front().GroupName, "default");
    EXPECT_EQ(g_strTitle, "VQ");
    EXPECT_TRUE(IsLogOpen());
    EXPECT_TRUE(std::filesystem::exists(GetDataRoot() + "VQ-Log/clientlog.txt"));
}

TEST_F(UserInfoTest, InitialAdminPasswordIsASetting)
{
    {
        // The setting must be in place before the first load, because that load writes the
        // template with the digest of the initial password. The block ends the life of reg before
        // the value is read back.
        CRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.Open(HKEY_LOCAL_MACHINE, REG_KEY_SETTINGS));
        reg.Write("InitialAdminPassword", "s3cret!");
    }
    EXPECT_EQ(GetInitialAdminPassword(), "s3cret!");
    // Returns -1 as there is no file yet, and creates the one that the next line loads.
    LoadUserInfo();
    ASSERT_EQ(LoadUserInfo(), 0);
    EXPECT_TRUE(CheckUserPassword(g_lstUserInfo.front(), "s3cret!"));
    EXPECT_FALSE(CheckUserPassword(g_lstUserInfo.front(), "907182"));
}

TEST_F(UserInfoTest, DigestTypedAsPasswordIsRefused)
{
    // The closing true goes with a Password that already holds a digest. Users with a typed
    // password start with false and get their text through SetUserPassword.
    _USER_INFO stored{"op", ADMIN_DIGEST, "default", "default", "", true};
    // A typed text counts only by its own digest. Typing the stored digest therefore gives the
    // digest of a digest, which differs from the stored one.
    struct Case {
        std::string strTyped;
        bool bAccepted;
    } cases[] = {
        {"907182", true},
        {ADMIN_DIGEST, false}, // the stored digest itself
        {"", false},
        {"907183", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckUserPassword(stored, c.strTyped), c.bAccepted) << c.strTyped;
    // A digest written in lower case by another tool still matches.
    _USER_INFO lower = stored;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& ch : lower.Password)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(CheckUserPassword(lower, "907182"));
}

TEST_F(UserInfoTest, TypedPasswordsAreHashedOnSaveWhateverTheirLength)
{
    // Loaded twice so that the template is first written and then read. Admin must be in the list,
    // because its unchanged digest is checked after the save.
    LoadUserInfo();
    LoadUserInfo();
    // A save that judged by length alone would take these 32 characters for a digest and write
    // them as they stand.
    const std::string strLong(32, 'x'); // as long as a digest, but typed
    _USER_INFO shortUser{"short", "", "default", "default", "", false};
    SetUserPassword(shortUser, "abc");
    _USER_INFO longUser{"long", "", "default", "default", "", false};
    SetUserPassword(longUser, strLong);
    g_lstUserInfo.push_back(shortUser);
    g_lstUserInfo.push_back(longUser);
    ASSERT_TRUE(SaveUserInfo());
    // Memory keeps the typed texts.
    EXPECT_EQ(FindUserInfo("short")->Password, "abc");
    EXPECT_EQ(FindUserInfo("long")->Password, strLong);
    std::string strBytes = ReadFileText(File());
    EXPECT_NE(strBytes.find("<Password>" + MD5HexUpper("abc") + "</Password>"), std::string::npos);
    EXPECT_NE(strBytes.find("<Password>" + MD5HexUpper(strLong) + "</Password>"), std::string::npos);
    // The typed text must not appear in any place of the file, not only outside the Password
    // element.
    EXPECT_EQ(strBytes.find(strLong), std::string::npos);
    // A loaded password is already a digest; hashing it again on save would lock the user out.
    EXPECT_NE(strBytes.find("<Password>" + ADMIN_DIGEST + "</Password>"), std::string::npos); // loaded, unchanged

    // Clears the typed texts from memory, so the checks below work on the digests read from the
    // file.
    ResetGlobals();
    ASSERT_EQ(LoadUserInfo(), 0);
    EXPECT_TRUE(CheckUserPassword(*FindUserInfo("long"), strLong));
    EXPECT_TRUE(CheckUserPassword(*FindUserInfo("short"), "abc"));
}

TEST_F(UserInfoTest, FullRoundTripOfEveryListAndOption)
{
    // BufferCount, BufferTick and Custom are set only here and not changed before the save, so
    // finding them afterwards shows that a save keeps what was in the file. The lists start as
    // empty elements that the save has to fill.
    WriteFile("<DispInfoSetting><Title>" + CHINESE + "</Title></DispInfoSetting>"
              "<BufferCount>25</BufferCount><BufferTick>120</BufferTick><Custom a=\"1\">kept</Custom>"
              "<LoginSetting/><LoginList/><UserList/><GroupList/><RoleList/>");
    ASSERT_EQ(LoadUserInfo(), 0);
    EXPECT_EQ(g_nBufferCount, 25);
    EXPECT_EQ(g_nBufferTick, 120);

    // Each option from here on gets a value other than the one ResetGlobals sets, so an option
    // that is not saved or not loaded falls back to its initial value and fails the comparison.
    g_strDispInfo = "notice " + CHINESE;
    g_strVersion = "2.1";
    g_nAutoSwitchStream = 0;
    g_nShowLastFrame = 1;
    g_nCapturePicFmt = 2;
    g_nDefDisplayMode = 16;
    g_nKbConfigMode = 3;
    g_nMonitorMode = 0;
    g_nFullDisp = 1;
    g_nFilterAlarm = 1;
    g_nLoginType = 1;
    g_nExitConfirm = 0;
    g_nSyncTimeEnable = 1;
    g_nSyncTimeInterval = 300;
    g_nSyncTimeDiff = 5;
    g_nAutoLogin = 1;
    g_lstLoginInfo = {{CHINESE, ADMIN_DIGEST, "127.0.0.1", "8000", "/rec", 1, 1, 1},
                      {"op", "", "", "", "", 0, 0, 0}};
    g_lstUserInfo = {{CHINESE, ADMIN_DIGEST, "r1", "g1", "desc " + CHINESE, true}};
    g_lstUserGroupInfo = {{"g1", "r1", "group"}};
    // The two roles have opposite flags that alternate, so a pair of neighbouring flags exchanged
    // on the way out or in would show.
    g_lstRoleInfo = {{"r1", "role", 1, 0, 1, 0, 1, 0, 1}, {"r2", "", 0, 1, 0, 1, 0, 1, 0}};
    // Copies are needed because ResetGlobals empties the global lists before the comparison.
    const auto lstLogin = g_lstLoginInfo;
    const auto lstUser = g_lstUserInfo;
    const auto lstGroup = g_lstUserGroupInfo;
    const auto lstRole = g_lstRoleInfo;
    ASSERT_TRUE(SaveUserInfo());

    std::string strBytes = ReadFileText(File());
    EXPECT_NE(strBytes.find("<Custom a=\"1\">kept</Custom>"), std::string::npos);
    EXPECT_NE(strBytes.find("<BufferCount>25</BufferCount>"), std::string::npos);
    EXPECT_NE(strBytes.find("<SyncTime enable=\"1\" interval=\"300\" diff=\"5\" />"), std::string::npos);
    EXPECT_NE(strBytes.find(Utf8ToGb(CHINESE)), std::string::npos);
    EXPECT_NE(strBytes.find("<TVWallMap>1</TVWallMap>"), std::string::npos);
    // The options in the order of the element tree.
    const char* order[] = {"<DispInfo>", "<Title>", "<Version>", "<AutoSwitchStream>", "<ShowLastFrame>",
                           "<CapturePicFmt>", "<DefDisplayMode>", "<KbConfigMode>", "<MonitorMode>",
                           "<FilpMode>", "<FilterAlarm>", "<LoginType>", "<ExitConfirm>", "<SyncTime "};
    // Comparing each element with the one before it fixes the whole order. "<SyncTime " ends in a
    // blank because that element carries attributes.
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(strBytes.find(order[i - 1]), strBytes.find(order[i])) << order[i];

    ResetGlobals();
    ASSERT_EQ(LoadUserInfo(), 0);
    EXPECT_EQ(g_lstLoginInfo, lstLogin);
    EXPECT_EQ(g_lstUserInfo, lstUser);
    EXPECT_EQ(g_lstUserGroupInfo, lstGroup);
    EXPECT_EQ(g_lstRoleInfo, lstRole);
    EXPECT_EQ(g_strTitle, CHINESE);
    EXPECT_EQ(g_strDispInfo, "notice " + CHINESE);
    EXPECT_EQ(g_strVersion, "2.1");
    // Values and expected numbers pair up by position, and the index is printed on failure: index
    // 3 is g_nDefDisplayMode with 16. The last two, 25 and 120, come from the file written at the
    // start.
    int values[] = {g_nAutoSwitchStream, g_nShowLastFrame, g_nCapturePicFmt, g_nDefDisplayMode, g_nKbConfigMode,
                    g_nMonitorMode, g_nFullDisp, g_nFilterAlarm, g_nLoginType, g_nExitConfirm, g_nSyncTimeEnable,
                    g_nSyncTimeInterval, g_nSyncTimeDiff, g_nAutoLogin, g_nBufferCount, g_nBufferTick};
    int expected[] = {0, 1, 2, 16, 3, 0, 1, 1, 1, 0, 1, 300, 5, 1, 25, 120};
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
}

TEST_F(UserInfoTest, ReadingRulesOfTheWindowsFile)
{
    // Children in any order, CR LF, a role from a file without TVWallMap,
    // FullDisp of the last login decides, SyncTime with one attribute,
    // numbers read from their leading digits, over-long texts cut.
    WriteFile("\r\n<mlog>0</mlog>"
              "<RoleList><Role><HighLeve>1</HighLeve><RoleName>r</RoleName><SurPTZ>1</SurPTZ></Role></RoleList>"
              "<DispInfoSetting><SyncTime enable=\"1\"/><DefDisplayMode>16x</DefDisplayMode>"
              "<CapturePicFmt>abc</CapturePicFmt></DispInfoSetting>"
              "<LoginList><Login><FullDisp>0</FullDisp><UserName>a</UserName></Login>"
              "<Login><UserName>b</UserName><FullDisp>1</FullDisp><SvrPort>12345678901234</SvrPort></Login>"
              "</LoginList>"
              "<UserList><User><Password>" + ADMIN_DIGEST + "</Password><UserName>" + std::string(300, 'u') +
              "</UserName></User></UserList>");
    ASSERT_EQ(LoadUserInfo(), 0);
    // An mlog of 0 keeps the log closed, while the template and a value of 1 open it.
    EXPECT_FALSE(IsLogOpen());
    ASSERT_EQ(g_lstRoleInfo.size(), 1u);
    // Only SurPTZ and HighLeve are in the file. The other flags, TVWallMap among them, read as 0
    // and the description as empty.
    EXPECT_EQ(g_lstRoleInfo.front(), (_ROLE_INFO{"r", "", 1, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(g_nSyncTimeEnable, 1);
    EXPECT_EQ(g_nSyncTimeInterval, 60);
    EXPECT_EQ(g_nSyncTimeDiff, 10);
    EXPECT_EQ(g_nDefDisplayMode, 16);
    // "abc" has no leading digits and gives 0, not the initial value of 1, whereas "16x" above
    // gives 16.
    EXPECT_EQ(g_nCapturePicFmt, 0);
    // The first login says 0 and the second 1, so the later one wins.
    EXPECT_EQ(g_nFullDisp, 1);
    ASSERT_EQ(g_lstLoginInfo.size(), 2u);
    // The port is kept as text and cut to nine characters; the user name below is cut from 300 to
    // 255.
    EXPECT_EQ(g_lstLoginInfo.back().SvrPort, "123456789");
    ASSERT_EQ(g_lstUserInfo.size(), 1u);
    EXPECT_EQ(g_lstUserInfo.front().UserName.size(), 255u);
    EXPECT_TRUE(CheckUserPassword(g_lstUserInfo.front(), "907182"));
    // Both logins are saved with the one FullDisp value.
    ASSERT_TRUE(SaveUserInfo());
    std::string strBytes = ReadFileText(File());
    // The second search starts one position after the first hit, so it finds only another element.
    // The 0 of the first login must be gone.
    size_t nFirst = strBytes.find("<FullDisp>1</FullDisp>");
    EXPECT_NE(nFirst, std::string::npos);
    EXPECT_NE(strBytes.find("<FullDisp>1</FullDisp>", nFirst + 1), std::string::npos);
    EXPECT_EQ(strBytes.find("<FullDisp>0</FullDisp>"), std::string::npos);
}

TEST_F(UserInfoTest, TitleBeforeMlogNamesTheLogFolderAndIsMadeSafe)
{
    // Children are handled in file order. The log opens at mlog, when the title is still the first
    // one, and the later title changes g_strTitle but no longer the folder.
    WriteFile("<DispInfoSetting><Title>../../evil/x</Title></DispInfoSetting><mlog>1</mlog>"
              "<DispInfoSetting><Title>Later</Title></DispInfoSetting>");
    ASSERT_EQ(LoadUserInfo(), 0);
    ASSERT_TRUE(IsLogOpen());
    EXPECT_EQ(g_strTitle, "Later");
    // One folder directly under the data root, whatever the title held.
    int nLogFolders = 0;
    // Every entry under the data root is counted and must hold a log file. A title whose slashes
    // were taken as path separators would put the log deeper, or outside the root.
    for (const auto& e : std::filesystem::directory_iterator(GetDataRoot())) {
        ++nLogFolders;
        EXPECT_TRUE(std::filesystem::exists(e.path() / "clientlog.txt")) << e.path();
        EXPECT_EQ(e.path().filename().string().find('/'), std::string::npos);
    }
    EXPECT_EQ(nLogFolders, 1);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "evil"));
}

TEST_F(UserInfoTest, BrokenFileIsKeptAndMissingListsAreAddedOnSave)
{
    // The text ends inside an open User element, so it cannot be parsed.
    const std::string strBroken = "<?xml version=\"1.0\"?><UserInfo><UserList><User>";
    WriteFileText(File(), strBroken);
    // A broken file gives the same -1 as a missing one, but its bytes are first put aside under
    // ".bad". The load after it reads the template and finds only admin.
    EXPECT_EQ(LoadUserInfo(), -1);
    EXPECT_EQ(ReadFileText(File() + ".bad"), strBroken);
    EXPECT_EQ(LoadUserInfo(), 0);
    EXPECT_EQ(g_lstUserInfo.size(), 1u);
    // The log opened by the template carries the note about the kept file.
    EXPECT_NE(ReadFileText(GetLogFolder() + "clientlog.txt").find(".bad"), std::string::npos);

    // A file without the lists still gets them on save.
    WriteFile("<mlog>0</mlog>");
    // The file was just replaced without a load in between, so the lists in memory are still those
    // from the template, plus this login. The save must create the missing list elements for them.
    g_lstLoginInfo = {{"a", "", "", "", "", 0, 0, 1}};
    ASSERT_TRUE(SaveUserInfo());
    ResetGlobals();
    ASSERT_EQ(LoadUserInfo(), 0);
    EXPECT_EQ(g_lstLoginInfo.size(), 1u);
    // This is the admin from the template, which stayed in memory while the file was replaced.
    EXPECT_EQ(g_lstUserInfo.size(), 1u);
}

// A save starts from what the last load or save knew of the file, so it
// need not parse it again; whatever happened to the file on disk since must
// still win, and what this program does not write is kept.
TEST_F(UserInfoTest, SaveKeepsForeignElementsAndSeesEveryChangeOnDisk)
{
    struct Case {
        const char* pszName;
        std::function<void(const std::string&)> change;
        const char* pszExtra; // the foreign element the saved file holds, null: none
    };
    const std::vector<Case> cases = {
        {"left alone", [](const std::string&) {}, "hand edit"},
        {"rewritten in place, same size",
         [](const std::string& strPath) {
             // The new text is also nine characters long, so the file keeps its size and a size
             // check alone would miss the change.
             std::string s = ReadFileText(strPath);
             s.replace(s.find("hand edit"), 9, "hand EDIT");
             WriteFileText(strPath, s);
         },
         "hand EDIT"},
        {"deleted", [](const std::string& strPath) { std::filesystem::remove(strPath); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The cases share the globals and the directory, so each starts from initial values and a
        // fresh file.
        ResetGlobals();
        WriteFile("<Extra keep=\"yes\">hand edit</Extra><UserList><User><UserName>ann</UserName>"
                  "<Password>" + ADMIN_DIGEST + "</Password></User></UserList>");
        ASSERT_EQ(LoadUserInfo(), 0);
        // The change falls between load and save, when the program still knows the older content.
        c.change(File());
        // A real change in the lists, so the save has to combine its own update with what is now
        // on disk.
        g_lstUserInfo.push_back({"bob", MD5HexUpper("pw"), "default", "", "", true});
        ASSERT_TRUE(SaveUserInfo());
        std::string strText = ReadFileText(File());
        // After a deletion there is nothing to keep: the foreign element must not come back from
        // what the load remembered.
        if (c.pszExtra)
            EXPECT_NE(strText.find(std::string("<Extra keep=\"yes\">") + c.pszExtra + "</Extra>"),
                      std::string::npos);
        else
            EXPECT_EQ(strText.find("<Extra"), std::string::npos);
        EXPECT_NE(strText.find("<UserName>bob</UserName>"), std::string::npos);

        // The same between two saves: a hand edit after a save is kept by
        // the next one, and the lists are as they are now.
        if (c.pszExtra) {
            // Replaces nine characters with nine again, this time in a file that the program
            // itself wrote last.
            strText.replace(strText.find(c.pszExtra), 9, "hand SAVE");
            WriteFileText(File(), strText);
            // Takes bob out again, so the next save must drop an element as well as keep the hand
            // edit.
            g_lstUserInfo.pop_back();
            ASSERT_TRUE(SaveUserInfo());
            strText = ReadFileText(File());
            EXPECT_NE(strText.find("hand SAVE"), std::string::npos);
            EXPECT_EQ(strText.find("<UserName>bob</UserName>"), std::string::npos);
            EXPECT_NE(strText.find("<UserName>ann</UserName>"), std::string::npos);
            // The first and the last hit are the same place only when the element occurs once. A
            // save that added the kept element to those already there would fail here.
            EXPECT_EQ(strText.find("<Extra"), strText.rfind("<Extra")) << "kept once";
        }
    }
}

// A save over the kept document rewrites only the tail of a list that
// changed; whatever the change, the file must be byte for byte what a save
// that builds every list from nothing writes, and load back as the lists.
TEST_F(UserInfoTest, SavesOverTheKeptDocumentEqualAFreshSave)
{
    // Builds a user whose password is the digest of the name, so each user has a different one and
    // a mix-up shows.
    auto user = [](const char* pszName, const char* pszGroup) {
        return _USER_INFO{pszName, MD5HexUpper(pszName), "", pszGroup, "", true};
    };
    g_lstRoleInfo = {{"viewer", "", 1, 0, 1, 0, 0, 0, 0}, {"keeper", "night", 1, 1, 1, 1, 0, 0, 1}};
    g_lstUserGroupInfo = {{"day", "viewer", ""}, {"night", "keeper", ""}};
    g_lstUserInfo = {user("ann", "day"), user("bob", "day"), user("cy", "night")};
    g_lstLoginInfo = {{"ann", "", "", "", "", 0, 0, 1}};
    // Gives the later saves a document to work over; there is no file in the directory before it.
    ASSERT_TRUE(SaveUserInfo());

    struct Case {
        const char* pszName;
        std::function<void()> change;
    };
    // The cases build on each other, so their order matters. Ann, bob and cy become four with dee;
    // bob changes group; ann goes; the swap then leaves dee, cy, bob. The description therefore
    // goes to bob and the typed password to dee. The last case refills a list that the case before
    // it emptied.
    const std::vector<Case> cases = {
        {"user added at the end", [&] { g_lstUserInfo.push_back(user("dee", "night")); }},
        {"middle user's group changed", [] { std::next(g_lstUserInfo.begin())->GroupName = "night"; }},
        {"first user removed", [] { g_lstUserInfo.pop_front(); }},
        {"users swapped", [] { std::swap(g_lstUserInfo.front(), g_lstUserInfo.back()); }},
        {"description set, then a typed password",
         [] {
             g_lstUserInfo.back().Desc = CHINESE;
             // From here until the next load this user holds a typed text in memory, while the
             // file gets its digest.
             SetUserPassword(g_lstUserInfo.front(), "new pw");
         }},
        {"a right of the last role changed", [] { g_lstRoleInfo.back().TVWallMap = 0; }},
        {"group renamed", [] { g_lstUserGroupInfo.front().GroupName = "early"; }},
        {"login entry added", [] { g_lstLoginInfo.push_back({"bob", "", "10.0.0.1", "8000", "", 1, 1, 0}); }},
        {"every list emptied",
         [] {
             // Emptied lists must load back empty, with no admin put in as the template would do.
             g_lstUserInfo.clear();
             g_lstUserGroupInfo.clear();
             g_lstRoleInfo.clear();
             g_lstLoginInfo.clear();
         }},
        {"lists filled again", [&] { g_lstUserInfo = {user("eve", "day")}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        c.change();
        // Copied before the saves, because the load below replaces the global lists.
        const auto users = g_lstUserInfo;
        const auto groups = g_lstUserGroupInfo;
        const auto roles = g_lstRoleInfo;
        ASSERT_TRUE(SaveUserInfo());
        const std::string strKept = ReadFileText(File());
        // With the file gone, the next save cannot build on it and writes every list anew from the
        // same globals. That result is the measure for the bytes kept above.
        std::filesystem::remove(File());
        ASSERT_TRUE(SaveUserInfo());
        // This is also the only check of the login list here; users, groups and roles are compared
        // again after the load.
        EXPECT_EQ(strKept, ReadFileText(File()));
        // The next case goes on from these loaded lists, so its save follows a load and no longer
        // a save.
        ASSERT_EQ(LoadUserInfo(), 0);
        // Must stop the test on a difference: the loop below moves both iterators together and
        // would run past the end of a shorter copy.
        ASSERT_EQ(g_lstUserInfo.size(), users.size());
        auto b = users.begin();
        for (auto a = g_lstUserInfo.begin(); a != g_lstUserInfo.end(); ++a, ++b) {
            EXPECT_EQ(a->UserName, b->UserName);
            EXPECT_EQ(a->GroupName, b->GroupName);
            EXPECT_EQ(a->Desc, b->Desc);
            // The copy may still hold a typed password, while the loaded user has a digest.
            // StoredPasswordDigest brings the copy into the form that the file holds.
            EXPECT_EQ(a->Password, StoredPasswordDigest(*b));
        }
        EXPECT_EQ(g_lstUserGroupInfo.size(), groups.size());
        EXPECT_EQ(g_lstRoleInfo, roles);
    }
}

} // namespace
