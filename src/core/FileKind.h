#pragma once
// What a path holds when it is not a regular file, named as the messages that refuse it name it.
#include <sys/types.h>

namespace vek {

// "named pipe", "socket", "character device", "block device", "symbolic link", "folder", or
// "special file" for anything else; mode as stat or lstat gives it.
const char* FileKindName(mode_t mode);

}  // namespace vek
