// The SAT device stand-in's folder: where a maker's state lives and the few
// file operations on it. The stand-in, its test-side helper and test
// adapters share this code; the state itself lives only in files, so it
// survives the library's unload and the process.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::sim::satsim {

// The folder of one maker's device: $SATSIM_DIR/<maker> when SATSIM_DIR is
// set and not empty, else <working folder>/satsim/<maker>.
std::string folder(std::string_view maker);

// Makes the folder and its parents; true when it exists afterwards.
bool make_folders(const std::string& path);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// How a file is replaced: durably (temporary file, commit, rename), or
// quickly (temporary file and rename, no commit: a killed process still
// leaves the old or the new file whole; only a power cut may lose it).
enum class Write { kDurable, kQuick };

// Replaces the file whole: 0 or -errno.
int replace(const std::string& path, std::string_view bytes, Write how = Write::kDurable);

// Adds one line and its line feed in one write at the end of the file
// (O_APPEND; the file is never rewritten): 0 or -errno.
int append_plain(const std::string& path, std::string_view line);

// Adds one line (a line feed is appended) by replacing the file whole.
int append_line(const std::string& path, std::string_view line);

// Takes the first line of a queue file and writes the rest back; nothing
// when the file is missing or empty. Blank lines are skipped.
std::optional<std::string> pop_line(const std::string& path, Write how = Write::kDurable);

// A key=value file, one pair a line (the first '=' splits, no trimming).
std::map<std::string, std::string> read_settings(const std::string& path);
int write_settings(const std::string& path, const std::map<std::string, std::string>& values,
                   Write how = Write::kDurable);

// The lines of a text without their line feeds (a last line without one included).
std::vector<std::string> split_lines(std::string_view text);

// The file names in a folder, sorted; empty when it is missing.
std::vector<std::string> list_folder(const std::string& path);

}  // namespace vorn::sim::satsim
