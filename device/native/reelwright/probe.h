#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// apple_probe(path): a JSON report of what the platform's media framework finds in the local
// file at PATH (its tracks, duration, whether it plays and reads, whether its first video and
// audio samples decode), as a str.
PyObject* ios_media_probe(PyObject* module, PyObject* args);
