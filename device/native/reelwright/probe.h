// apple_probe(path): a JSON report, as a str, of what the platform's media framework finds in
// the local file at PATH: its tracks, its duration, whether it is playable and readable, and
// whether its first video and audio samples decode.
#pragma once

#include <Python.h>

PyObject *ios_media_probe(PyObject *module, PyObject *args);
