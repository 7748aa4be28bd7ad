#pragma once
#include <set>
#include <string>
#include <string_view>

namespace vek::server {

// The administrators file, read anew at every sign-in, relative to the working directory.
inline constexpr std::string_view kAdminsFilePath = "./admins.txt";

// Whether a line of the file names the user: same length and equal with ASCII letters folded;
// lines are not trimmed, and a CR before the line feed is not part of the line. A file that is
// missing or cannot be read names nobody.
bool IsListedInAdminsFile(std::string_view path, std::string_view username);

// Every name the file lists, read as above, its ASCII letters lower-cased.
std::set<std::string> AdminsFileNames(std::string_view path);

}  // namespace vek::server
