// The folder every user of the PC records in: made with its parents, left
// as it is when there, a reason when it cannot be made, and on Windows
// rights that let users add to it but delete nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../support/TempDir.h"
#include "platform/SharedFolder.h"

#ifdef _WIN32
#include <windows.h>
//
#include <aclapi.h>
#include <sddl.h>
#endif

namespace {

TEST(SharedFolderTest, IsMadeWithItsParentsOrSaysWhyNot) {
  support::TTempDir dir;
  // Neither level exists in the new temporary folder, so one call has to make both.
  const std::string folder = dir.File("Pellory5/Station");
  // An empty string means success; anything else is the reason for the failure.
  EXPECT_EQ(station::MakeSharedFolder(folder), "");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(station::MakeSharedFolder(folder), "") << "already there";

  // A plain file where a parent folder should be makes the call fail whatever the user's rights.
  // The unnamed stream closes at the end of the statement, so the file is there before the next
  // call.
  std::ofstream(dir.File("a-file")) << "x";
  EXPECT_NE(station::MakeSharedFolder(dir.File("a-file/below")), "");
}

#ifdef _WIN32
// Wine's ntdll exports this function and Windows' own does not.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(SharedFolderTest, UsersMayWriteButNotDelete) {
  support::TTempDir dir;
  const std::string folder = dir.File("shared");
  ASSERT_EQ(station::MakeSharedFolder(folder), "");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  std::wstring name = std::filesystem::path(folder).wstring();
  // The list returned points into the descriptor, so only the descriptor is freed, once its text
  // has been made.
  ASSERT_EQ(GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            ERROR_SUCCESS);
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                   DACL_SECURITY_INFORMATION, &text, nullptr));
  const std::wstring sddl(text);
  LocalFree(text);
  LocalFree(descriptor);
  // Wine is excused only when the users' entry is missing; where it does keep the rights, the
  // checks below still apply.
  if (UnderWine() && sddl.find(L";;;BU)") == std::wstring::npos)
    GTEST_SKIP() << "Wine keeps no rights on a folder of the Unix file system (it reads back "
                 << std::string(sddl.begin(), sddl.end()) << ")";
  EXPECT_NE(sddl.find(L"D:P"), std::wstring::npos) << "not inherited from above";
  EXPECT_NE(sddl.find(L";;;BU)"), std::wstring::npos);
  // An entry's rights come just before two empty object fields and the account, so this text would
  // mean full access (FA) for the built-in users (BU).
  EXPECT_EQ(sddl.find(L"FA;;;BU"), std::wstring::npos);
  EXPECT_EQ(sddl.find(L"SD"), std::wstring::npos) << "no one is granted DELETE alone";
}
#endif

}  // namespace
