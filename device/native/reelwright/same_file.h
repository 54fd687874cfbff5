// Whether two paths, read the way FFmpeg's file protocol reads them, name one existing file.
#pragma once

bool names_same_file(const char *path, const char *other_path);
