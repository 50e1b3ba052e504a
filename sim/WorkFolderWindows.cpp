#include "sim/WorkFolder.h"

#include <windows.h>
#include <shlobj.h>

#include "files/WindowsPath.h"

namespace vurn::sim {

namespace {

// The work folder inside the shell folder `which` (CSIDL_...); empty
// without one.
std::wstring workFolderIn(int which) {
    wchar_t path[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, which, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK || path[0] == L'\0') return {};
    return std::wstring(path) + L"\\VURN Calibration";
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string workFolderStore(const std::string& name) {
    const std::wstring own = workFolderIn(CSIDL_PERSONAL);
    const std::wstring shared = workFolderIn(CSIDL_COMMON_DOCUMENTS);
    std::wstring folder;
    if (!own.empty() && isFolder(own))
        folder = own;
    else if (!shared.empty() && isFolder(shared))
        folder = shared;
    else if (!own.empty() && ::CreateDirectoryW(own.c_str(), nullptr))
        folder = own;
    // Without a work folder the store stays where it was asked for: the
    // start-up check says why if that cannot be written.
    return folder.empty() ? name : utf8Text(folder) + "\\" + name;
}

}  // namespace vurn::sim
