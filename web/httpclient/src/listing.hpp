// Folder listings of FTP and SFTP servers (the "ls -l" lines both give):
// entries, and the names that may become local paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::httpclient {

struct ListEntry {
  std::string name;
  std::string time;  // the listing's time columns as shown ("Dec 17 09:40")
  uint64_t size = 0;
  bool directory = false;
  bool file = false;  // a plain file
};

// The entries of a listing; lines that are not "ls -l" lines are left out.
std::vector<ListEntry> parse_listing(std::string_view text);

// A name a server gives that may be joined to a local folder: not empty,
// no "/" or "\", not "." or "..", no control character.
bool safe_name(std::string_view name);

// A relative path of the directory list ("/a/b") without an empty, "." or
// ".." segment and without "\".
bool safe_path(std::string_view path);

// The line of a file list: size left-aligned in 10 columns, "$$", time,
// "##", directory path, "/", name, LF.
std::string file_list_line(const ListEntry& e, std::string_view directory);

// Longest line the listing and synchronisation steps take (without LF).
constexpr std::size_t kMaxLine = 304;

}  // namespace vorn::httpclient
