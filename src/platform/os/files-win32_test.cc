// Whole-file reads and atomic replacement on Windows: the encodings of
// initialization files, CR LF for new files, the read-only attribute, the
// access rights of new and of replaced files.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "platform/error.h"
#include "platform/os/files.h"
#include "support/access_list-win32.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    directory_ = fs::temp_directory_path() / ("velmor_files_" + std::to_string(random()));
    fs::create_directories(directory_);
    path_ = (directory_ / "velmor.ini").string();
  }
  void TearDown() override {
    SetFileAttributesW(fs::path(path_).c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(directory_);
  }

  void Put(const std::string& octets) {
    std::ofstream(path_, std::ios::binary) << octets;
  }
  std::string Octets() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path directory_;
  std::string path_;
};

struct EncodingCase {
  const char* name;
  std::string before;  // the file's octets
  std::string after;   // its octets once "[A]\r\nK=ö€\r\n" replaced the text
};

TEST_F(WindowsFiles, ReplacementKeepsTheEncodingOfTheFile) {
  using namespace std::string_literals;
  const EncodingCase cases[] = {
      {"ANSI (Windows-1252)", "[A]\r\nK=\xE4\r\n", "[A]\r\nK=\xF6\x80\r\n"},
      {"UTF-8 with mark", "\xEF\xBB\xBF[A]\r\nK=\xC3\xA4\r\n",
       "\xEF\xBB\xBF[A]\r\nK=\xC3\xB6\xE2\x82\xAC\r\n"},
      {"UTF-16 little-endian", "\xFF\xFE[\0A\0]\0\r\0\n\0K\0=\0\xE4\0\r\0\n\0"s,
       "\xFF\xFE[\0A\0]\0\r\0\n\0K\0=\0\xF6\0\xAC\x20\r\0\n\0"s},
      {"UTF-16 big-endian", "\xFE\xFF\0[\0A\0]\0\r\0\n\0K\0=\0\xE4\0\r\0\n"s,
       "\xFE\xFF\0[\0A\0]\0\r\0\n\0K\0=\0\xF6\x20\xAC\0\r\0\n"s},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.before);
    std::string expected_text = c.before.substr(0, 3) == "\xEF\xBB\xBF" ? "\xEF\xBB\xBF" : "";
    EXPECT_EQ(ReadWholeFile(path_, 1 << 20), expected_text + "[A]\r\nK=\xC3\xA4\r\n");

    WriteWholeFile(path_, expected_text + "[A]\r\nK=\xC3\xB6\xE2\x82\xAC\r\n");
    EXPECT_EQ(Octets(), c.after);
  }
}

TEST_F(WindowsFiles, NewFileIsAnsiWithCrLfAndSubstitutes) {
  WriteWholeFile(path_, "[A]\nK=\xE4\xB8\xAD\n");  // U+4E2D, not in Windows-1252
  EXPECT_EQ(Octets(), "[A]\r\nK=?\r\n");
  // Nothing but the file itself is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 1);
}

TEST_F(WindowsFiles, ReadOnlyFileIsNeverReplaced) {
  Put("[A]\r\nK=1\r\n");
  SetFileAttributesW(fs::path(path_).c_str(), FILE_ATTRIBUTE_READONLY);
  try {
    WriteWholeFile(path_, "[A]\r\nK=2\r\n");
    FAIL() << "a read-only file was replaced";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind::kIniFile);
    EXPECT_EQ(error.message(), "Unable to write to " + path_ + ": the file is read-only");
  }
  EXPECT_EQ(Octets(), "[A]\r\nK=1\r\n");
}

TEST_F(WindowsFiles, ReadsFailQuietly) {
  EXPECT_EQ(ReadWholeFile(path_, 1 << 20), std::nullopt);  // missing
  EXPECT_EQ(ReadWholeFile(directory_.string(), 1 << 20), std::nullopt);
  Put("12345");
  EXPECT_EQ(ReadWholeFile(path_, 4), std::nullopt);  // over the limit
  EXPECT_EQ(ReadWholeFile(path_, 5), "12345");
}

// The user this process runs as, in the string form of security identifiers.
std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  std::vector<DWORD_PTR> buffer(256);
  DWORD size = 0;
  BOOL read = GetTokenInformation(token, TokenUser, buffer.data(),
                                  static_cast<DWORD>(buffer.size() * sizeof(DWORD_PTR)), &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  if (!read || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                                       &text)) {
    return L"";
  }
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

using test_support::DaclOf;

// The accounts that the file's access-control list lets in.
std::set<std::wstring> AllowedAccountsOf(const std::string& path) {
  std::set<std::wstring> accounts;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(fs::path(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {L"unreadable"};
  }
  if (dacl == nullptr) accounts.insert(L"everyone (no list at all)");
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid)) {
      accounts.insert(sid);
      LocalFree(sid);
    }
  }
  LocalFree(descriptor);
  return accounts;
}

bool SetDacl(const std::string& path, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  BOOL set = SetFileSecurityW(fs::path(path).c_str(), DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  return set;
}

constexpr wchar_t kLocalSystem[] = L"S-1-5-18";

bool RunsUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(WindowsFiles, NewFileIsForItsOwnerAlone) {
  std::wstring user = CurrentUserSid();
  ASSERT_FALSE(user.empty());
  WriteWholeFile(path_, "[A]\nK=1\n");
  // Windows shows the one entry that velmor wrote. Wine keeps no access lists
  // of files: it derives one from the Unix mode bits and always lets SYSTEM in.
  std::set<std::wstring> allowed = AllowedAccountsOf(path_);
  allowed.erase(kLocalSystem);
  EXPECT_EQ(allowed, std::set<std::wstring>{user});
}

// A file that holds no password (the state file) takes the folder's inherited
// entries as any new file there does, so that the account granted the folder
// (the scheduled task's) may replace one that another account's run created.
TEST_F(WindowsFiles, NewFileAsFolderTakesTheFoldersAccessList) {
  WriteWholeFile(path_, "[A]\nK=1\n", NewFileAccess::kAsFolder);
  fs::path plain = directory_ / "plain.txt";
  CloseHandle(CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_EQ(DaclOf(path_), DaclOf(plain));
}

TEST_F(WindowsFiles, ReplacementKeepsAccessRightsAndAttributes) {
  if (RunsUnderWine()) {
    GTEST_SKIP() << "Wine's ReplaceFileW is a plain rename: the replaced file's access list "
                    "and attributes are not given to the new one";
  }
  std::wstring user = CurrentUserSid();
  ASSERT_FALSE(user.empty());
  const struct {
    const char* name;
    std::wstring dacl;
  } cases[] = {
      {"the user alone", L"D:P(A;;FA;;;" + user + L")"},
      {"the user, and everyone else may read", L"D:P(A;;FA;;;" + user + L")(A;;FR;;;WD)"},
      // As the README's Task Scheduler steps leave it (icacls ... /grant *S-1-5-19:M).
      {"the user, and LOCAL SERVICE may modify",
       L"D:P(A;;FA;;;" + user + L")(A;;0x1301bf;;;LS)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetFileAttributesW(fs::path(path_).c_str(), FILE_ATTRIBUTE_NORMAL);
    Put("[A]\r\nK=1\r\n");
    ASSERT_TRUE(SetDacl(path_, c.dacl));
    ASSERT_TRUE(SetFileAttributesW(fs::path(path_).c_str(), FILE_ATTRIBUTE_HIDDEN));
    std::wstring before = DaclOf(path_);  // as the system (or Wine) keeps it

    WriteWholeFile(path_, "[A]\r\nK=2\r\n");
    EXPECT_EQ(Octets(), "[A]\r\nK=2\r\n");
    EXPECT_EQ(DaclOf(path_), before);
    EXPECT_EQ(GetFileAttributesW(fs::path(path_).c_str()) & ~FILE_ATTRIBUTE_ARCHIVE,
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    // Neither the new text's temporary file nor the old text is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 1);
  }
}

TEST(WindowsProgramDirectory, NamesTheFolderOfTheRunningProgram) {
  std::string directory = ProgramDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '\\');
  EXPECT_TRUE(IsExistingFile(directory + "velmor_unit.exe"));
  EXPECT_FALSE(IsExistingFile(directory.substr(0, directory.size() - 1)));
}

}  // namespace
}  // namespace platform
