/*
 * Folds the host's errno values into the coarser set of DOS errors.
 */
#include "dos/file_error.h"

#include <cerrno>

namespace dos {

FileError FileErrorFromHost(int hostErrorCode) {
  switch (hostErrorCode) {
    case 0:
      return FileError::None;
    // ENOENT alone can't tell a missing file from a missing folder on the path; both come out as
    // NoSuchFile.
    case ENOENT:
      return FileError::NoSuchFile;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FileError::NoSuchDirectory;
    case EACCES:
    case EPERM:
    case EISDIR:
      return FileError::AccessRefused;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
    case EDEADLK:
    case ENOLCK:
      return FileError::Locked;
    case EROFS:
      return FileError::WriteProtected;
    case EMFILE:
    case ENFILE:
      return FileError::NoFreeHandle;
    case ENOMEM:
      return FileError::NoMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileError::NoSpace;
    case ENXIO:
    case ENODEV:
      return FileError::NoSuchDrive;
    case ENOMEDIUM:
      return FileError::NotReady;
    case EMEDIUMTYPE:
      return FileError::UnknownMedium;
    // Whatever is not listed, EIO for example, becomes a general fault, so a nonzero code never
    // comes back as None.
    default:
      return FileError::DeviceFault;
  }
}

}  // namespace dos
