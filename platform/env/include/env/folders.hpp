#pragma once
// Folders of the user's own data: made owner-only, as the XDG layout asks.

#include <filesystem>
#include <system_error>

namespace env {

// Makes every missing folder down to `folder`, each 0700. Folders that exist are left as they are;
// a file in the way is ENOTDIR.
std::error_code create_private_folders(const std::filesystem::path& folder);

}  // namespace env
