/*
 * Names a stat mode by testing the non-regular kinds in turn; a regular file also falls through to
 * "special file".
 */
#include "core/FileKind.h"

#include <sys/stat.h>

namespace vek {

const char* FileKindName(mode_t mode) {
  if (S_ISFIFO(mode)) return "named pipe";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISLNK(mode)) return "symbolic link";
  if (S_ISDIR(mode)) return "folder";
  return "special file";
}

}  // namespace vek
