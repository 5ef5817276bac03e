#pragma once
// Why a file operation on a drive did not succeed, in DOS's terms.

namespace dos {

enum class FileError {
  None,
  BadName,          // not a well-formed DOS name
  NoSuchDrive,      // the drive or unit doesn't exist
  NoSuchDirectory,  // a directory on the path doesn't exist
  NoSuchFile,
  NoFreeHandle,
  AccessRefused,
  Locked,  // a sharing or lock conflict
  WriteProtected,
  NoSpace,
  NoMemory,
  NotReady,  // no medium in the drive
  UnknownMedium,
  DeviceFault,  // read fault, seek error, data error, general failure
};

FileError FileErrorFromHost(int hostErrorCode);

}  // namespace dos
