#include "support/access_list-win32.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace test_support {

std::wstring DaclOf(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"unreadable";
  }
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                       DACL_SECURITY_INFORMATION, &text, nullptr);
  LocalFree(descriptor);
  std::wstring dacl = text != nullptr ? text : L"unconvertible";
  LocalFree(text);
  return dacl;
}

}  // namespace test_support
