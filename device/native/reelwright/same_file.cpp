#include "same_file.h"

#include <sys/stat.h>

extern "C" {
#include <libavutil/avstring.h>
}

// The file protocol opens "file:NAME" as NAME; every other form is the name itself.
static const char *file_name(const char *path)
{
    const char *name = path;
    av_strstart(path, "file:", &name);
    return name;
}

bool names_same_file(const char *path, const char *other_path)
{
    struct stat file, other_file;
    if (stat(file_name(path), &file) != 0 || stat(file_name(other_path), &other_file) != 0)
        return false;
    return file.st_dev == other_file.st_dev && file.st_ino == other_file.st_ino;
}
