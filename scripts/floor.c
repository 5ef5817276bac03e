// The least work that a crash-safe switch cannot skip, for scripts/bench to time beside one:
//   floor copy SRC DST            SRC to DST.tmp, its flush, its rename over DST
//   floor switch DRIVE RECORDS    a Windows switch to 003 on the host folder DRIVE: the run's
//                                 record written to RECORDS and flushed with that folder (2
//                                 flushes), then each copy line in a process of its own (floor
//                                 copy: 10 starts, 10 flushes), each step's folder flushed after
//                                 its backups and after its switch (4): 16 flushes in all
//   floor image IMAGE OFFSET SIZE in the FAT file system at OFFSET: SIZE bytes of data and a
//                                 sector of each FAT, one flush, the root's first sector, one
//                                 flush (each written back as it was, so the image stays sound)
// Built static where the C library allows it: the cheapest process start there is.
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static void fail(const char* what) {
  perror(what);
  exit(1);
}

// A path too long for PATH_MAX fails the run rather than naming another file.
static void name(char* out, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(out, PATH_MAX, format, arguments);
  va_end(arguments);
  if (length < 0 || length >= PATH_MAX) fail("path too long");
}

static void same(int fd, off_t at, size_t size) {
  char* bytes = malloc(size);
  if (!bytes || pread(fd, bytes, size, at) != (ssize_t)size ||
      pwrite(fd, bytes, size, at) != (ssize_t)size)
    fail("image");
  free(bytes);
}

static void flush_folder(const char* path) {
  int folder = open(path, O_RDONLY | O_DIRECTORY);
  if (folder < 0 || fsync(folder) != 0 || close(folder) != 0) fail(path);
}

static void copy_line(const char* from, const char* to) {
  char* arguments[] = {"floor", "copy", (char*)from, (char*)to, NULL};
  pid_t child;
  int status;
  if (posix_spawn(&child, "/proc/self/exe", NULL, NULL, arguments, environ) != 0 ||
      waitpid(child, &status, 0) != child || status != 0)
    fail(to);
}

// Each line is three names: the live file, its backup, the configuration's file.
static void step(const char* drive, const char* folder, const char* const* lines) {
  char at[PATH_MAX], from[PATH_MAX], to[PATH_MAX];
  name(at, "%s%s", drive, folder);
  for (int half = 0; half < 2; ++half) {  // the backups, then the switch
    for (const char* const* line = lines; *line; line += 3) {
      if (half)
        name(from, "%s/VORLANE/%s", drive, line[2]);
      else
        name(from, "%s/%s", at, line[0]);
      name(to, "%s/%s", at, half ? line[0] : line[1]);
      copy_line(from, to);
    }
    flush_folder(at);
  }
}

static int copy(const char* source, const char* destination) {
  char temporary[PATH_MAX];
  name(temporary, "%s.tmp", destination);
  int from = open(source, O_RDONLY), to = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (from < 0 || to < 0) fail("open");
  ssize_t got;
  while ((got = copy_file_range(from, NULL, to, NULL, 1 << 24, 0)) > 0) {
  }
  if (got < 0 || fsync(to) != 0 || close(to) != 0 || close(from) != 0 ||
      rename(temporary, destination) != 0)
    fail("copy");
  return 0;
}

static int switch_drive(const char* drive, const char* records) {
  char record[PATH_MAX], temporary[PATH_MAX];
  name(record, "%s/%ld.run", records, (long)getpid());
  name(temporary, "%s.tmp", record);
  int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static const char line[] = "switch c:\\windows 003\n";
  if (fd < 0 || write(fd, line, sizeof line - 1) != sizeof line - 1 || fsync(fd) != 0 ||
      close(fd) != 0 || rename(temporary, record) != 0)
    fail("record");
  flush_folder(records);
  static const char* const root[] = {"CONFIG.SYS",   "CONFIG.00X",   "bootcfg.003", "AUTOEXEC.BAT",
                                     "AUTOEXEC.00X", "bootexec.003", NULL};
  static const char* const windows[] = {"WIN.INI",     "WIN.00X",    "winini.003",  "SYSTEM.INI",
                                        "SYSTEM.00X",  "sysini.003", "PROGMAN.INI", "PROGMAN.00X",
                                        "progini.003", NULL};
  step(drive, "", root);
  step(drive, "/WINDOWS", windows);
  return 0;
}

static int image(const char* path, off_t base, size_t size) {
  int fd = open(path, O_RDWR);
  unsigned char boot[512];
  if (fd < 0 || pread(fd, boot, 512, base) != 512) fail("image");
  unsigned bps = boot[11] | boot[12] << 8, reserved = boot[14] | boot[15] << 8;
  unsigned fats = boot[16], roots = boot[17] | boot[18] << 8;
  unsigned long fat = boot[22] | boot[23] << 8;
  if (fat == 0) fat = boot[36] | boot[37] << 8 | boot[38] << 16 | (unsigned long)boot[39] << 24;
  off_t table = base + (off_t)reserved * bps, root = table + (off_t)fats * fat * bps;
  off_t data = root + (off_t)roots * 32;
  same(fd, data + (1 << 20), size);
  for (unsigned copy = 0; copy < fats; ++copy) same(fd, table + (off_t)copy * fat * bps, bps);
  if (fdatasync(fd) != 0) fail("flush");
  same(fd, root, bps);
  if (fdatasync(fd) != 0) fail("flush");
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "copy") == 0) return copy(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "switch") == 0) return switch_drive(argv[2], argv[3]);
  if (argc == 5 && strcmp(argv[1], "image") == 0)
    return image(argv[2], atoll(argv[3]), (size_t)atol(argv[4]));
  fprintf(stderr,
          "usage: floor copy SRC DST | floor switch DRIVE RECORDS |"
          " floor image IMAGE OFFSET SIZE\n");
  return 2;
}
