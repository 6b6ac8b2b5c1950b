// The plain words of an error, shared by every system; the system's own text comes from its file
// (`system_text`).
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace kestrin::platform {

namespace {

// What an error number means to someone who did not ask for a system call, in a sentence that
// fits any file or folder.
std::string_view plain_words(int err) {
  switch (err) {
    case ENOENT:
      return "It does not exist";
    case ENOTDIR:
      return "A part of its path is a file, not a folder";
    case EACCES:
    case EPERM:
      return "Your account is not allowed to open it";
    case EISDIR:
      return "It is a folder, not a file";
    case ENAMETOOLONG:
      return "Its path is too long";
    case ELOOP:
      return "Its path goes through too many symbolic links";
    case EINVAL:
      return "The system cannot use that path";
    case ENOSPC:
      return "The disk is full";
    case EROFS:
      return "The disk can only be read, not written";
    case EIO:
      return "The disk could not be read";
    case EBUSY:
      return "It is in use";
    case EEXIST:
      return "Something of that name is already there";
    case ENOMEM:
      return "There is not enough memory";
    case EMFILE:
    case ENFILE:
      return "Too many files are open";
    case EXDEV:
      return "It is on another disk";
    case ETIMEDOUT:
      return "The system took too long to answer";
    default:
      return "The system refused";
  }
}

}  // namespace

std::string error_text(std::string_view plain, int err) {
  return std::string(plain) + " (" + system_text(err) + ")";
}

std::string error_text(int err) { return error_text(plain_words(err), err); }

}  // namespace kestrin::platform
