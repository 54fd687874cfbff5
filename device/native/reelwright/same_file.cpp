/*
 * Compares files by device and inode number, so links match too.
 */
#include "same_file.h"

#include <sys/stat.h>

bool names_same_file(const char *path, const char *other_path)
{
    struct stat file, other_file;
    // An output that does not exist yet matches nothing.
    if (stat(path, &file) != 0 || stat(other_path, &other_file) != 0)
        return false;
    return file.st_dev == other_file.st_dev && file.st_ino == other_file.st_ino;
}
