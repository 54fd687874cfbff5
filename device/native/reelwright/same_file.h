// Whether two paths name one existing file.
#pragma once

bool names_same_file(const char *path, const char *other_path);
