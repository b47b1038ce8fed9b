// A file system's faults, for the outputs' end-to-end tests: preloaded into a program, it
// makes the calls of the commit fail as some file systems do. FS_FAULT names the fault:
// folder_fsync_einval  fsync of a folder says EINVAL (some network and FUSE file systems)
// folder_fsync_eio     fsync of a folder says EIO
// file_fsync_eio       fsync of a regular file says EIO
// no_links             renameat2 says EINVAL and linkat EPERM (neither is supported)
// rename_eio           renameat2 says EIO

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace {

int fault(const char* name) {
    const char* f = getenv("FS_FAULT");
    return f && strcmp(f, name) == 0;
}

}  // namespace

extern "C" {

int fsync(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode) && fault("folder_fsync_einval")) return errno = EINVAL, -1;
        if (S_ISDIR(st.st_mode) && fault("folder_fsync_eio")) return errno = EIO, -1;
        if (S_ISREG(st.st_mode) && fault("file_fsync_eio")) return errno = EIO, -1;
    }
    int (*real)(int) = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
    if (fault("no_links")) return errno = EINVAL, -1;
    if (fault("rename_eio")) return errno = EIO, -1;
    int (*real)(int, const char*, int, const char*, unsigned int) =
        reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned int)>(dlsym(RTLD_NEXT, "renameat2"));
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
    if (fault("no_links")) return errno = EPERM, -1;
    int (*real)(int, const char*, int, const char*, int) =
        reinterpret_cast<int (*)(int, const char*, int, const char*, int)>(dlsym(RTLD_NEXT, "linkat"));
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

}  // extern "C"
