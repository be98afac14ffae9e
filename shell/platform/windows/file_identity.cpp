#include "shell/file_identity.h"

#include <cstddef>
#include <memory>

#include "platform/windows/win32.h"

namespace shell {

namespace {

// Room for many directory entries per call; the listing asks again until it has all.
constexpr DWORD kListingBytes = 64 * 1024;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Opened for its attributes only, so that no file is held against other programs.
// FILE_FLAG_BACKUP_SEMANTICS opens folders too.
UniqueHandle open_for_attributes(const std::filesystem::path& path, DWORD access, DWORD flags) {
  HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return UniqueHandle(handle);
}

std::optional<BY_HANDLE_FILE_INFORMATION> information_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return info;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// The listing carries each entry's file index, which is the one GetFileInformationByHandle
// gives, so no entry is opened. A reparse point below is counted but never entered.
void collect_below(const std::filesystem::path& folder, HANDLE listing, DWORD volume,
                   std::vector<FileIdentity>& found) {
  auto buffer = std::make_unique<std::byte[]>(kListingBytes);
  auto kind = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(listing, kind, buffer.get(), kListingBytes)) {
    kind = FileIdBothDirectoryInfo;
    for (std::size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.get() + offset);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        found.push_back({volume, static_cast<std::uint64_t>(entry->FileId.QuadPart)});
        const DWORD attributes = entry->FileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          const std::filesystem::path child = folder / std::filesystem::path(std::wstring(name));
          if (auto child_listing = open_for_attributes(child, FILE_LIST_DIRECTORY, FILE_FLAG_OPEN_REPARSE_POINT)) {
            collect_below(child, child_listing.get(), volume, found);
          }
        }
      }
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  auto handle = open_for_attributes(path, FILE_READ_ATTRIBUTES, 0);
  if (!handle) return std::nullopt;
  auto info = information_of(handle.get());
  if (!info) return std::nullopt;
  return identity_of(*info);
}

std::vector<FileIdentity> identities_below(const std::filesystem::path& folder) {
  std::vector<FileIdentity> found;
  auto listing = open_for_attributes(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, 0);
  if (!listing) return found;
  auto info = information_of(listing.get());
  if (!info) return found;
  found.push_back(identity_of(*info));
  collect_below(folder, listing.get(), info->dwVolumeSerialNumber, found);
  return found;
}

bool is_link(const std::filesystem::path& path) {
  auto handle = open_for_attributes(path, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!handle) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) return false;
  // Symbolic links and junctions stand for another name; other reparse points (cloud
  // placeholders, deduplicated files) are the file itself.
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
}

Status remove_link(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(platform::last_win32_error_text());
  // Like unlink on Linux: a real folder is never removed here, even an empty one.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return fail(platform::win32_error_text(ERROR_NOT_A_REPARSE_POINT));
  // A link to a folder is removed as a folder; that removes the link, never its target.
  const BOOL removed =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  if (!removed) return fail(platform::last_win32_error_text());
  return success();
}

}  // namespace shell
