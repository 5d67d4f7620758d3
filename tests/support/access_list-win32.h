// Reading a file's access-control list in tests of the Windows file layer.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

/// The file's access-control list in the security descriptor string form
/// (SDDL); "unreadable" when it cannot be read.
std::wstring DaclOf(const std::filesystem::path& path);

}  // namespace test_support
