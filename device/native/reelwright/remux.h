// remux(input, output, metadata, cover): stream-copies the audio and video of a local media
// file, with an optional JPEG or PNG cover, into an MP4 file whose index precedes its media
// data, and returns the number of input packets written.
#pragma once

#include <Python.h>

PyObject *python_remux(PyObject *module, PyObject *args);
